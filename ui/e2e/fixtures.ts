import { Page, test as base, expect } from '@playwright/test';
import { Devhost, DevhostOptions, harnessDist, startDevhost } from './devhost';

interface TestFixtures {
  /** Starts an extra development host for this test (custom environment, restarts); stopped after it. */
  launchDevhost: (options?: DevhostOptions) => Promise<Devhost>;
  /**
   * Whether pages start as after onboarding (the default), so tests of screens and services meet
   * no welcome overlay. Onboarding's own tests set it to false for a first start.
   */
  onboarded: boolean;
}

interface WorkerFixtures {
  /** The development host serving the release build, shared by the tests of a worker. */
  devhost: Devhost;
  /** The development host serving the harness build. */
  harnessHost: Devhost;
}

export const test = base.extend<TestFixtures, WorkerFixtures>({
  devhost: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const host = await startDevhost();
      await use(host);
      await host.stop();
    },
    { scope: 'worker' },
  ],
  harnessHost: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const host = await startDevhost({ ui: harnessDist });
      await use(host);
      await host.stop();
    },
    { scope: 'worker' },
  ],
  baseURL: async ({ devhost }, use) => use(devhost.url),
  onboarded: [true, { option: true }],
  context: async ({ context, onboarded }, use) => {
    if (onboarded) {
      await context.addInitScript(() => {
        if (localStorage.getItem('hasCompletedWelcome') === null) {
          localStorage.setItem('hasCompletedWelcome', 'true');
        }
      });
    }
    await use(context);
  },
  // eslint-disable-next-line no-empty-pattern
  launchDevhost: async ({}, use) => {
    const started: Devhost[] = [];
    await use(async (options) => {
      const host = await startDevhost(options);
      started.push(host);
      return host;
    });
    for (const host of started) await host.stop();
  },
});

/** Opens the harness page of `host` and waits until it has put the services on `window.quelt`. */
export async function openHarness(page: Page, host: Devhost): Promise<void> {
  await page.goto(`${host.url}__harness`);
  await page.waitForFunction(() => window.quelt !== undefined);
}

export { expect };
