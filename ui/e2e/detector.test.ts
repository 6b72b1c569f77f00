import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { harnessDist } from './devhost';
import { expect, openHarness, test } from './fixtures';

test.describe('DetectorService with the stand-in detector', () => {
  test('start, ready, a detection reaches a listener, stop', async ({ page, launchDevhost }) => {
    test.setTimeout(90_000);
    const trigger = path.join(mkdtempSync(path.join(tmpdir(), 'quelt-trigger-')), 'detect');
    const host = await launchDevhost({
      ui: harnessDist,
      env: { QUELT_DETECTOR_READY_MS: '300', QUELT_DETECTOR_TRIGGER: trigger },
    });
    await openHarness(page, host);

    const probe = await page.evaluate(() =>
      window.__QUELT_BRIDGE__!.invoke('get_detector_status').then(
        () => '',
        (error: unknown) => String(error),
      ),
    );
    test.skip(
      /not found/i.test(probe),
      `the development host has no detector commands yet (${probe})`,
    );

    // Silent mode keeps the stand-in from trying to play a sound.
    await page.evaluate(() => localStorage.setItem('silentMode', 'true'));
    await page.evaluate(() => {
      const state = ((
        window as unknown as { detectorState: Record<string, unknown> }
      ).detectorState = {
        running: [] as boolean[],
        ready: [] as boolean[],
        detections: 0,
      });
      const detector = window.quelt!.detector;
      detector.isRunning$.subscribe((value) => (state['running'] as boolean[]).push(value));
      detector.isReady$.subscribe((value) => (state['ready'] as boolean[]).push(value));
      detector.onDetection(() => (state['detections'] as number)++);
    });
    const state = () =>
      page.evaluate(
        () =>
          (
            window as unknown as {
              detectorState: { running: boolean[]; ready: boolean[]; detections: number };
            }
          ).detectorState,
      );

    await page.evaluate(() => window.quelt!.detector.startDetector());
    await expect.poll(async () => (await state()).running.at(-1)).toBe(true);
    await expect.poll(async () => (await state()).ready.at(-1), { timeout: 15_000 }).toBe(true);

    writeFileSync(trigger, '');
    await expect.poll(() => existsSync(trigger), { timeout: 5_000 }).toBe(false);
    const logFile = path.join(host.dataDir, 'quelt_detections.log');
    expect(readFileSync(logFile, 'utf8').trim().split('\n').at(-1)).toMatch(
      /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d /,
    );
    // Listeners check every 3 s.
    await expect.poll(async () => (await state()).detections, { timeout: 10_000 }).toBe(1);
    expect(await page.evaluate(() => window.quelt!.detector.getLogs())).not.toEqual([]);

    await page.evaluate(() => window.quelt!.detector.stopDetector());
    expect((await state()).running.at(-1)).toBe(false);
    expect((await state()).ready.at(-1)).toBe(false);
    expect(await page.evaluate(() => window.__QUELT_BRIDGE__!.invoke('get_detector_status'))).toBe(
      false,
    );
  });

  test('a second start is refused with the back end text and the detector keeps running', async ({
    page,
    launchDevhost,
  }) => {
    const host = await launchDevhost({ ui: harnessDist, env: { QUELT_DETECTOR_READY_MS: '300' } });
    await openHarness(page, host);
    const probe = await page.evaluate(() =>
      window.__QUELT_BRIDGE__!.invoke('get_detector_status').then(
        () => '',
        (error: unknown) => String(error),
      ),
    );
    test.skip(
      /not found/i.test(probe),
      `the development host has no detector commands yet (${probe})`,
    );

    await page.evaluate(() => localStorage.setItem('silentMode', 'true'));
    await page.evaluate(() => window.quelt!.detector.startDetector());
    const second = await page.evaluate(() =>
      window.quelt!.detector.startDetector().then(
        () => null,
        (error: unknown) => error,
      ),
    );
    expect(second).toBe('Detector is already running');
    expect(await page.evaluate(() => window.__QUELT_BRIDGE__!.invoke('get_detector_status'))).toBe(
      true,
    );
    await page.evaluate(() => window.quelt!.detector.stopDetector());
  });
});
