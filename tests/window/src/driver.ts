// The real application driven through WebKitWebDriver: the harness every real-window test of a
// screen uses. `startDrivenApp()` starts (or reuses) a private desktop, the driver, and the
// application in automation mode, and hands back a selenium WebDriver for its main window.

import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';

import { until } from './app.ts';
import { appPath, startSession, waitForExit, type Session } from './session.ts';

export interface DrivenApp {
  session: Session;
  driver: WebDriver;
  /** Everything the driver (and the application it started) wrote to its output. */
  output(): string;
  /** Ends the WebDriver session (which closes the window and the application) and the driver. */
  quit(): Promise<void>;
  /** quit(), then the private desktop unless it was handed in. */
  stop(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

async function driverReady(url: string, driver: ChildProcess): Promise<void> {
  await until('WebKitWebDriver to listen', 20_000, async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}`);
    try {
      const response = await fetch(`${url}/status`);
      return response.ok ? true : undefined;
    } catch {
      return undefined;
    }
  });
}

/**
 * Starts the application under WebKitWebDriver. Pass a session to start it again in the same
 * desktop and profile (for example to check what survives a restart), and a program to drive
 * another copy than the build's stand-in one (the installed application, say).
 */
export async function startDrivenApp(
  options: { session?: Session; env?: NodeJS.ProcessEnv; program?: string } = {},
): Promise<DrivenApp> {
  const program = options.program ?? appPath;
  const ownSession = options.session === undefined;
  const session = options.session ?? (await startSession());
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;

  // The driver passes its environment on to the application it launches.
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...session.env, ...options.env, QUELT_AUTOMATION: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  driverProcess.stdout!.on('data', (chunk) => (output += chunk));
  driverProcess.stderr!.on('data', (chunk) => (output += chunk));

  let driver: WebDriver;
  try {
    await driverReady(url, driverProcess);
    const capabilities = new Capabilities({
      'webkitgtk:browserOptions': { binary: program, args: [] },
    });
    driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
  } catch (error) {
    driverProcess.kill('SIGKILL');
    if (ownSession) await session.stop();
    throw new Error(`cannot drive ${program}: ${(error as Error).message}\n${output}`);
  }

  let quitted = false;
  const quit = async () => {
    if (quitted) return;
    quitted = true;
    try {
      await driver.quit();
    } catch {
      // the application may already be gone
    }
    driverProcess.kill('SIGTERM');
    await waitForExit(driverProcess, 10_000).catch(() => driverProcess.kill('SIGKILL'));
  };
  return {
    session,
    driver,
    output: () => output,
    quit,
    async stop() {
      await quit();
      if (ownSession) await session.stop();
    },
  };
}

/** Calls the command bridge from the page and returns how the promise settled. */
export async function invokeFromPage(
  driver: WebDriver,
  name: string,
  args?: unknown,
): Promise<{ ok: unknown } | { err: unknown }> {
  return driver.executeAsyncScript(
    `const [name, args, done] = arguments;
     window.__QUELT_BRIDGE__.invoke(name, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    name,
    args,
  );
}

/**
 * Runs a script that reloads or leaves the page, then waits until the new document is `ready`.
 * The old document is marked first, so nothing is read from it while it is being replaced, and an
 * element or script call that the replacement invalidates midway is simply tried again.
 */
export async function replacePage(
  driver: WebDriver,
  script: string,
  what: string,
  ready: () => Promise<boolean>,
): Promise<void> {
  await driver.executeScript(`window.__replacedDocument = true; ${script}`);
  await until(what, 30_000, async () => {
    try {
      if (await driver.executeScript('return window.__replacedDocument === true')) return undefined;
      return (await ready()) ? true : undefined;
    } catch {
      return undefined;
    }
  });
}

/** The element's text, also while it is still fading in (WebDriver's own text is only the visible). */
export async function elementText(driver: WebDriver, css: string): Promise<string | undefined> {
  const content = (await driver.executeScript(
    'return document.querySelector(arguments[0])?.textContent?.trim()',
    css,
  )) as string | null;
  return content || undefined;
}

/** The path of the page the window shows. */
export async function currentPath(driver: WebDriver): Promise<string> {
  return (await driver.executeScript('return location.pathname')) as string;
}
