import { ChildProcess, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

// Environment: QUELT_DEVHOST (the host binary; by default the copy beside the stand-in detector), QUELT_UI_DIST and QUELT_HARNESS_DIST (the built
// interfaces it serves). Everything else in the environment, QUELT_DETECTOR_* included, reaches the
// host and through it the stand-in detector; a test adds its own variables with `env`.
const uiRoot = path.resolve(__dirname, '..');

export const devhostBinary =
  process.env['QUELT_DEVHOST'] ?? path.resolve(uiRoot, '../build/native/standin/quelt-devhost');
export const uiDist =
  process.env['QUELT_UI_DIST'] ?? path.resolve(uiRoot, '../dist/quelt-app/browser');
/** The harness build: the application plus a test page for building blocks and services. */
export const harnessDist =
  process.env['QUELT_HARNESS_DIST'] ?? path.resolve(uiRoot, '../dist/quelt-harness/browser');

export interface DevhostOptions {
  /** The built interface to serve; the release build by default. */
  ui?: string;
  /** Extra environment, e.g. QUELT_DETECTOR_* settings for the stand-in detector. */
  env?: Record<string, string>;
  /** Reuse an existing home folder instead of a fresh one (a restart with the same data). */
  home?: string;
}

export interface Devhost {
  url: string;
  token: string;
  /** The temporary folder used as HOME; XDG_DATA_HOME and XDG_CONFIG_HOME live below it. */
  home: string;
  /** The data directory the back end and the detector share. */
  dataDir: string;
  stop(): Promise<void>;
}

/**
 * The address of a page of `host` that hands the browser the host's session cookie: only the
 * person who started the host knows the token, and only a browser with the cookie (or a tool
 * with the X-Quelt-Token header) may use the bridge.
 */
export function withToken(host: Devhost, page: string): string {
  return `${host.url}${page}?token=${encodeURIComponent(host.token)}`;
}

const READY = /^QUELT_DEVHOST (http:\/\/127\.0\.0\.1:\d+\/) (\S+)$/;
const START_TIMEOUT_MS = 20_000;

/**
 * Starts the development host on a free port with every per-user folder pointed into a fresh
 * temporary folder, so nothing a test does touches the real user's files.
 */
export async function startDevhost(options: DevhostOptions = {}): Promise<Devhost> {
  const ownsHome = options.home === undefined;
  const home = options.home ?? mkdtempSync(path.join(tmpdir(), 'quelt-e2e-'));
  const ui = options.ui ?? uiDist;
  if (!existsSync(path.join(ui, 'index.html'))) {
    throw new Error(
      `No built interface in ${ui}: run "npm run build" (and "npm run build:harness") first`,
    );
  }
  const child = spawn(devhostBinary, ['--ui', ui, '--port', '0'], {
    env: {
      ...process.env,
      HOME: home,
      USERPROFILE: home,
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });

  const stderr: string[] = [];
  child.stderr!.setEncoding('utf8').on('data', (chunk: string) => stderr.push(chunk));

  let ready: { url: string; token: string };
  try {
    ready = await waitForReadyLine(child, () => stderr.join(''));
  } catch (error) {
    await terminate(child);
    if (ownsHome) rmSync(home, { recursive: true, force: true });
    throw error;
  }

  return {
    ...ready,
    home,
    dataDir: path.join(home, 'AppData/Local/Quelt'),
    async stop() {
      await terminate(child);
      if (ownsHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

function waitForReadyLine(
  child: ChildProcess,
  stderr: () => string,
): Promise<{ url: string; token: string }> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(
      () => fail(`no ready line within ${START_TIMEOUT_MS} ms`),
      START_TIMEOUT_MS,
    );
    function fail(reason: string) {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`quelt-devhost (${devhostBinary}): ${reason}\n${stderr()}`));
    }
    lines.on('line', (line) => {
      const match = READY.exec(line.trim());
      if (!match) return;
      clearTimeout(timer);
      // Keep draining stdout so the host never blocks on a full pipe.
      lines.removeAllListeners('line');
      resolve({ url: match[1], token: match[2] });
    });
    child.once('error', (error) => fail(error.message));
    child.once('exit', (code, signal) => fail(`exited early (code ${code}, signal ${signal})`));
  });
}

function terminate(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5_000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}
