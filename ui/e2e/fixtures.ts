import { BrowserContext, Page, test as base, expect } from '@playwright/test';
import { Devhost, DevhostOptions, harnessDist, startDevhost, withToken } from './devhost';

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
  // Every test's browser may use the bridge of the hosts it talks to, as the person who started
  // them would: each host is opened once with its token, which leaves the session cookie.
  context: async ({ context, devhost, harnessHost, onboarded }, use) => {
    if (onboarded) {
      await context.addInitScript(() => {
        if (localStorage.getItem('hasCompletedWelcome') === null) {
          localStorage.setItem('hasCompletedWelcome', 'true');
        }
      });
    }
    await openWithToken(context, devhost);
    await openWithToken(context, harnessHost);
    await use(context);
  },
  launchDevhost: async ({ context }, use) => {
    const started: Devhost[] = [];
    await use(async (options) => {
      const host = await startDevhost(options);
      started.push(host);
      await openWithToken(context, host);
      return host;
    });
    for (const host of started) await host.stop();
  },
});

/** Opens the host with its token in `context`, which from then on carries the session cookie. */
export async function openWithToken(context: BrowserContext, host: Devhost): Promise<void> {
  // The context's request API shares the pages' cookies.
  const response = await context.request.get(withToken(host, ''), { maxRedirects: 0 });
  if (response.status() !== 303) {
    throw new Error(`opening ${host.url} with its token answered ${response.status()}`);
  }
}

/** Opens the harness page of `host` and waits until it has put the services on `window.quelt`. */
export async function openHarness(page: Page, host: Devhost): Promise<void> {
  await page.goto(`${host.url}__harness`);
  await page.waitForFunction(() => window.quelt !== undefined);
}

export { expect };
