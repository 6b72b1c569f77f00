import { test as base, expect } from '@playwright/test';
import { Devhost, DevhostOptions, startDevhost } from './devhost';

interface TestFixtures {
  /** Starts an extra development host for this test (custom environment, restarts); stopped after it. */
  launchDevhost: (options?: DevhostOptions) => Promise<Devhost>;
}

interface WorkerFixtures {
  /** One development host shared by the tests of a worker. */
  devhost: Devhost;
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
  baseURL: async ({ devhost }, use) => use(devhost.url),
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

export { expect };
