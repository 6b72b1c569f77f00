// The real application in a test session, and what the tests look at from outside: its X11
// window, screenshots of the display, its back-end log, and the window manager's close request.

import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { appPath, repoRoot, screenshotDir, waitForExit, type Session } from './session.ts';

const run = promisify(execFile);

export const closeToolPath = path.resolve(
  repoRoot,
  process.env.QUELT_X11_CLOSE ?? path.join(repoRoot, 'build/native/quelt-x11-close'),
);

export interface RunningApp {
  process: ChildProcess;
  output(): string;
  exited(timeoutMs: number): Promise<number | null>;
  kill(): Promise<void>;
}

/** Starts the application (by default the build's stand-in copy, or `program`). */
export function launchApp(
  session: Session,
  extraEnv: NodeJS.ProcessEnv = {},
  program: string = appPath,
): RunningApp {
  if (!existsSync(program))
    throw new Error(`${program} does not exist: build quelt-app first (or set QUELT_APP)`);
  const child = spawn(program, [], {
    env: { ...session.env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout!.on('data', (chunk) => (output += chunk));
  child.stderr!.on('data', (chunk) => (output += chunk));
  return {
    process: child,
    output: () => output,
    exited: (timeoutMs) => waitForExit(child, timeoutMs),
    async kill() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await waitForExit(child, 10_000);
      }
    },
  };
}

export async function until<T>(
  what: string,
  timeoutMs: number,
  probe: () => Promise<T | undefined> | T | undefined,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > deadline)
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Ids of the mapped top-level windows with exactly this title (not the tooltips GTK names alike). */
export async function findWindows(session: Session, title: string): Promise<string[]> {
  let ids: string[];
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
      env: session.env,
    });
    ids = stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  const normal: string[] = [];
  for (const id of ids) {
    try {
      const { stdout } = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], {
        env: session.env,
      });
      if (stdout.includes('_NET_WM_WINDOW_TYPE_NORMAL')) normal.push(id);
    } catch {
      // gone in the meantime
    }
  }
  return normal;
}

export async function windowGeometry(
  session: Session,
  id: string,
): Promise<{ width: number; height: number }> {
  const { stdout } = await run('xwininfo', ['-id', id], { env: session.env });
  const width = Number(/Width: (\d+)/.exec(stdout)?.[1]);
  const height = Number(/Height: (\d+)/.exec(stdout)?.[1]);
  return { width, height };
}

/** Saves a screenshot of the whole display under build/screenshots/ and returns its path. */
export async function screenshot(session: Session, name: string): Promise<string> {
  mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}.png`);
  await run('import', ['-window', 'root', file], { env: session.env });
  return file;
}

/** How many distinct colours a window shows: a blank or unpainted window has one or two. */
export async function windowColours(session: Session, id: string): Promise<number> {
  const { stdout } = await run(
    'sh',
    ['-c', `import -window "${id}" png:- | convert png:- -format '%k' info:`],
    {
      env: session.env,
      maxBuffer: 64 * 1024 * 1024,
    },
  );
  return Number(stdout.trim());
}

/** The window manager's close button: a WM_DELETE_WINDOW client message. */
export async function requestClose(session: Session, id: string): Promise<void> {
  await run(closeToolPath, [id], { env: session.env });
}

export function readLog(session: Session): string {
  return existsSync(session.backendLog) ? readFileSync(session.backendLog, 'utf8') : '';
}

/** The messages of the back-end log, without time stamps and levels. */
export function logMessages(session: Session): string[] {
  return readLog(session)
    .split('\n')
    .filter(Boolean)
    .map((line) => line.replace(/^\S+ \[[A-Z]+\] (\(\d+\) \S+: )?/, ''));
}

/** Starts the application and waits until its window is mapped and the page has painted. */
export async function launchAndWaitForWindow(
  session: Session,
  program: string = appPath,
): Promise<{ app: RunningApp; window: string; startedMs: number }> {
  const started = Date.now();
  const app = launchApp(session, {}, program);
  const [window] = await until('the Quelt window', 30_000, async () => {
    if (app.process.exitCode !== null)
      throw new Error(`quelt-app ended early (${app.process.exitCode}):\n${app.output()}`);
    const found = await findWindows(session, 'Quelt');
    return found.length > 0 ? found : undefined;
  });
  await until('the page to paint', 30_000, async () =>
    (await windowColours(session, window)) > 50 ? true : undefined,
  );
  return { app, window, startedMs: Date.now() - started };
}
