import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { preparePage } from './screens-support';

interface Shown {
  title: string;
  body?: string;
  icon?: string;
  badge?: string;
  tag?: string;
  requireInteraction?: boolean;
}

/**
 * Notifications switched on and granted, and the page's notification object wrapped so the test
 * sees what the page shows; the browser's own notification is still created.
 */
async function recordNotifications(page: Page): Promise<void> {
  await page.addInitScript(() => {
    localStorage.setItem('silentMode', 'true');
    localStorage.setItem(
      'notificationSettings',
      JSON.stringify({ enabled: true, permission: 'granted' }),
    );
    const shown: unknown[] = [];
    const Original = window.Notification;
    class Recording extends Original {
      constructor(title: string, options: NotificationOptions = {}) {
        super(title, options);
        const { body, icon, badge, tag, requireInteraction } = options;
        shown.push({ title, body, icon, badge, tag, requireInteraction });
      }
    }
    window.Notification = Recording;
    (window as unknown as { shownNotifications: unknown[] }).shownNotifications = shown;
  });
}

const shownNotifications = (page: Page) =>
  page.evaluate(
    () => (window as unknown as { shownNotifications: Shown[] }).shownNotifications,
  ) as Promise<Shown[]>;

test.describe('detection notifications with the stand-in detector', () => {
  test('a detection raises one notification, and the next focus opens the journal once', async ({
    page,
    context,
    launchDevhost,
  }) => {
    test.setTimeout(90_000);
    const trigger = path.join(mkdtempSync(path.join(tmpdir(), 'quelt-trigger-')), 'detect');
    const host = await launchDevhost({
      env: { QUELT_DETECTOR_READY_MS: '300', QUELT_DETECTOR_TRIGGER: trigger },
    });
    await context.grantPermissions(['notifications'], { origin: new URL(host.url).origin });
    const messages: string[] = [];
    page.on('console', (message) => messages.push(message.text()));
    const count = (text: string) => messages.filter((message) => message.startsWith(text)).length;

    await preparePage(page);
    await recordNotifications(page);
    await page.goto(`${host.url}home`);
    await expect
      .poll(() => count('[NotificationService] Notification handlers setup complete'))
      .toBe(1);
    expect(messages).toContain('Browser notification permission: granted');
    // Launch at login is switched on at the first start, or its failure only logged.
    await expect
      .poll(
        () =>
          count('Autostart enabled on first launch') +
          count('Failed to enable autostart on first launch:'),
      )
      .toBe(1);

    await page.evaluate(() =>
      window.__QUELT_BRIDGE__!.invoke('start_detector', { alert: 'silent', volume: 75 }),
    );
    await expect
      .poll(() => page.evaluate(() => window.__QUELT_BRIDGE__!.invoke('get_detector_ready')), {
        timeout: 15_000,
      })
      .toBe(true);

    const detect = async () => {
      writeFileSync(trigger, '');
      await expect.poll(() => existsSync(trigger), { timeout: 5_000 }).toBe(false);
    };

    // The root view's listener checks every 3 s once the status poll has seen the detector run.
    await detect();
    await expect.poll(() => shownNotifications(page), { timeout: 10_000 }).toHaveLength(1);
    expect((await shownNotifications(page))[0]).toEqual({
      title: 'Nail Biting Detected',
      body: "I'm detecting you're biting your nails, let's talk about it",
      icon: '/assets/logo.png',
      badge: '/assets/logo.png',
      tag: 'nail-biting-detection',
      requireInteraction: true,
    });

    // A second detection within the 12 s active period reaches the root view but sends nothing.
    await detect();
    await expect
      .poll(() => count('[AppComponent] Detection callback triggered!'), { timeout: 10_000 })
      .toBe(2);
    expect(count('[NotificationService] Skipping notification: one is already active')).toBe(1);
    expect(await shownNotifications(page)).toHaveLength(1);
    const log = readFileSync(path.join(host.dataDir, 'quelt_detections.log'), 'utf8');
    expect(log.split('\n').filter((line) => /^\d{4}-/.test(line))).toHaveLength(2);

    await expect(page).toHaveURL(/\/home$/);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect(page).toHaveURL(/\/journal$/);
    await expect(page.getByRole('heading', { level: 1 })).toHaveText('Journal');
    expect(count('[NotificationService] Window focused after notification')).toBe(1);

    // The next focus is an ordinary one.
    await page.getByTestId('nav-home').click();
    const focusEvents = count('[NotificationService] Window focus event, expectingClick:');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect
      .poll(() => count('[NotificationService] Window focus event, expectingClick:'))
      .toBe(focusEvents + 1);
    await expect(page).toHaveURL(/\/home$/);
    expect(count('[NotificationService] Window focused after notification')).toBe(1);

    await page.evaluate(() => window.__QUELT_BRIDGE__!.invoke('stop_detector'));
  });
});
