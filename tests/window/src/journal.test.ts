// The journal in the real window: its screen and the confetti arrive as separate chunks over the
// application's own scheme, a reflection is saved in the web view's storage, and the export lands
// on the Desktop through the back end.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, type WebDriver } from 'selenium-webdriver';

import { until } from './app.ts';
import { elementText, replacePage, startDrivenApp, type DrivenApp } from './driver.ts';
import { screenshotDir } from './session.ts';

async function saveScreenshot(driver: WebDriver, name: string): Promise<void> {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

describe('the journal in the main window', () => {
  let app: DrivenApp;
  let driver: WebDriver;

  before(async () => {
    app = await startDrivenApp();
    driver = app.driver;
    await until('the interface to start', 30_000, async () =>
      (await driver.executeScript('return document.readyState')) === 'complete' ? true : undefined,
    );
    // Past onboarding: the flag is read at start, so the page starts again with it.
    await replacePage(
      driver,
      'localStorage.setItem("hasCompletedWelcome", "true"); location.reload();',
      'the interface to start again',
      async () => {
        const [nav] = await driver.findElements(By.css('[data-testid=nav-journal]'));
        return nav !== undefined && (await nav.isDisplayed());
      },
    );
  });
  after(async () => {
    await app?.stop();
  });

  test("a reflection is saved and shown as today's", async () => {
    await driver.findElement(By.css('[data-testid=nav-journal]')).click();
    await until(
      'the entry form',
      20_000,
      async () => (await elementText(driver, 'app-mood-picker .label')) || undefined,
    );
    await driver.findElement(By.css('[data-testid=mood-happy]')).click();
    await driver.findElement(By.css('[data-testid=tag-Proud]')).click();
    await driver.findElement(By.css('#note')).sendKeys('Written in the real window');
    await driver.findElement(By.css('[data-testid=save-reflection]')).click();

    const banner = await until('the celebration banner', 10_000, () =>
      elementText(driver, '.app-journal-banner'),
    );
    assert.equal(banner, 'Reflection saved \u2728');
    const today = await until("today's reflection", 10_000, () =>
      elementText(driver, '[data-testid=today-entry]'),
    );
    assert.match(today, /You've reflected today!/);
    assert.match(today, /Written in the real window/);
    const stored = JSON.parse(
      (await driver.executeScript(
        'return localStorage.getItem("quelt_journal_entries")',
      )) as string,
    ) as Array<{ mood: string; tags: string[]; note: string }>;
    assert.deepEqual(
      stored.map(({ mood, tags, note }) => ({ mood, tags, note })),
      [{ mood: 'happy', tags: ['Proud'], note: 'Written in the real window' }],
    );
    await saveScreenshot(driver, 'window-journal');
  });

  test('the export is written to the Desktop and its path shown', async () => {
    await driver.findElement(By.css('[data-testid=export-button]')).click();
    const toast = await until('the export toast', 10_000, () =>
      elementText(driver, '.app-toast--success'),
    );
    const desktop = path.join(app.session.home, 'Desktop');
    assert.ok(existsSync(desktop), `${desktop} exists`);
    const [file] = readdirSync(desktop);
    assert.match(file, /^quelt-reflections-\d{4}-\d\d-\d\d_\d\d-\d\d\.html$/);
    assert.equal(toast, `Reflections saved to ${path.join(desktop, file)}`);
    const html = readFileSync(path.join(desktop, file), 'utf8');
    assert.match(html, /<strong>Description:<\/strong> Written in the real window/);
  });
});
