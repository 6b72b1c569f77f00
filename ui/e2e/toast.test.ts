import { Page } from '@playwright/test';
import { expect, openHarness, test } from './fixtures';

type ToastOptions = { message: string; type?: string; duration?: number; position?: string };

/** Shows a toast and reports when it started to leave and when it was removed, in ms after showing. */
function timeToast(page: Page, options: ToastOptions) {
  return page.evaluate(
    (options) =>
      new Promise<{ leaving: number; removed: number }>((resolve) => {
        const shownAt = performance.now();
        let leaving = -1;
        window.quelt!.toast.show(options);
        const toast = document.body.lastElementChild!;
        const watch = new MutationObserver(() => {
          if (leaving < 0 && toast.classList.contains('app-toast--leaving'))
            leaving = performance.now() - shownAt;
          if (!toast.isConnected) {
            watch.disconnect();
            resolve({ leaving, removed: performance.now() - shownAt });
          }
        });
        watch.observe(document.body, { childList: true, attributes: true, subtree: true });
      }),
    options,
  );
}

test.describe('toasts', () => {
  test.beforeEach(async ({ page, harnessHost }) => openHarness(page, harnessHost));

  test('stay for the default 3000 ms, then leave over 200 ms', async ({ page }) => {
    const { leaving, removed } = await timeToast(page, { message: 'Saved' });
    expect(leaving).toBeGreaterThanOrEqual(3000);
    expect(leaving).toBeLessThan(3150);
    expect(removed - leaving).toBeGreaterThanOrEqual(150);
    expect(removed - leaving).toBeLessThan(350);
  });

  test('start to leave after an explicit duration', async ({ page }) => {
    const { leaving, removed } = await timeToast(page, { message: 'Quick', duration: 800 });
    expect(leaving).toBeGreaterThanOrEqual(800);
    expect(leaving).toBeLessThan(950);
    expect(removed - leaving).toBeLessThan(350);
  });

  test('sit 16 px from the edges of their corner', async ({ page }) => {
    const viewport = page.viewportSize()!;
    for (const position of ['top-right', 'top-center', 'bottom-right', 'bottom-center']) {
      await page.evaluate(
        (position) => window.quelt!.toast.show({ message: position, position, duration: 60_000 }),
        position,
      );
      const toast = page.locator('.app-toast', { hasText: position });
      await page.waitForTimeout(350); // let the entry animation finish
      const box = (await toast.boundingBox())!;
      expect(box.width).toBeGreaterThanOrEqual(300);
      if (position.startsWith('top')) expect(Math.round(box.y)).toBe(16);
      else expect(Math.round(viewport.height - box.y - box.height)).toBe(16);
      if (position.endsWith('right'))
        expect(Math.round(viewport.width - box.x - box.width)).toBe(16);
      else expect(Math.abs(box.x + box.width / 2 - viewport.width / 2)).toBeLessThan(1);
    }
  });

  test('are coloured by type with an icon and the message', async ({ page }) => {
    const expected: Record<string, string> = {
      success: 'rgb(22, 163, 74)',
      error: 'rgb(220, 38, 38)',
      warning: 'rgb(202, 138, 4)',
    };
    // A type the service does not know takes the info look, icon and colours alike.
    for (const type of ['success', 'error', 'warning', 'info', 'notice']) {
      await page.evaluate(
        (type) => window.quelt!.toast.show({ message: `A ${type} toast`, type, duration: 60_000 }),
        type,
      );
      const toast = page.locator('.app-toast', { hasText: `A ${type} toast` });
      await expect(toast.locator('svg')).toHaveCount(1);
      const { background, color } = await toast.evaluate((element) => ({
        background: getComputedStyle(element).backgroundColor,
        color: getComputedStyle(element).color,
      }));
      if (type === 'info' || type === 'notice') {
        expect(background).toMatch(/^oklch\(0\.75 0\.17 10/);
      } else {
        expect(background).toBe(expected[type]);
        expect(color).toBe('rgb(255, 255, 255)');
      }
    }
  });

  test('shown close together share the same corner, the later on top', async ({ page }) => {
    await page.evaluate(() => {
      window.quelt!.toast.success('First', 60_000);
      window.quelt!.toast.show({ message: 'Second', type: 'error', duration: 60_000 });
    });
    await page.waitForTimeout(350);
    const first = (await page.locator('.app-toast', { hasText: 'First' }).boundingBox())!;
    const second = (await page.locator('.app-toast', { hasText: 'Second' }).boundingBox())!;
    expect(Math.round(second.x + second.width)).toBe(Math.round(first.x + first.width));
    expect(Math.round(second.y)).toBe(Math.round(first.y));
    const topmost = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('.app-toast')?.textContent,
      [second.x + second.width - 20, second.y + second.height / 2],
    );
    expect(topmost).toBe('Second');
  });
});
