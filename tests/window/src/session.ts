// A private desktop for one test file: an Xvfb display and a D-Bus session bus (started with
// xvfb-run and dbus-run-session), plus temporary HOME, XDG_DATA_HOME and XDG_CONFIG_HOME folders.
// Everything a test starts runs with `session.env`, so copies of the application share the
// display and the bus the way they would on a desktop, and nothing touches the real user's files.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export const repoRoot = path.resolve(import.meta.dirname, '..', '..', '..');
export const appPath = path.resolve(
  repoRoot,
  process.env.QUELT_APP ?? 'build/native/standin/quelt-app',
);
export const screenshotDir = path.resolve(repoRoot, 'build', 'screenshots');

export interface Session {
  env: NodeJS.ProcessEnv;
  home: string;
  dataHome: string;
  configHome: string;
  /** The back-end log of every copy started in this session. */
  backendLog: string;
  stop(): Promise<void>;
}

// WebKit can leave an empty /.flatpak-info behind (root, sandbox, no bus); every GTK program then
// waits 25 s at start. Only an empty one is ours to remove.
function removeStrayFlatpakInfo(): void {
  try {
    if (existsSync('/.flatpak-info') && statSync('/.flatpak-info').size === 0)
      rmSync('/.flatpak-info');
  } catch {
    // not ours to fix when we may not remove it
  }
}

export function waitForExit(child: ChildProcess, timeoutMs: number): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`process ${child.pid} still runs after ${timeoutMs} ms`)),
      timeoutMs,
    );
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

/** A helper program on the session's display and bus (a window manager, a notification server). */
export function startBackground(session: Session, command: string, args: string[]): ChildProcess {
  return spawn(command, args, { env: session.env, stdio: ['ignore', 'pipe', 'ignore'] });
}

export async function stopBackground(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await waitForExit(child, 5_000).catch(() => child.kill('SIGKILL'));
}

/** The Notify calls in a `dbus-monitor` transcript of the session bus. */
export function notifyCallsIn(bus: string): string[] {
  return bus.split('\nmethod call').filter((call) => call.includes('member=Notify'));
}

/** Whether the session's notification server (dunst) says it shows any notification now. */
export function notificationShown(session: Session): boolean {
  return (
    spawnSync('dunstctl', ['count', 'displayed'], {
      env: session.env,
      encoding: 'utf8',
    }).stdout.trim() !== '0'
  );
}

export async function startSession(): Promise<Session> {
  removeStrayFlatpakInfo();
  const root = mkdtempSync(path.join(tmpdir(), 'quelt-window-'));
  const home = path.join(root, 'home');
  const dataHome = path.join(root, 'data');
  const configHome = path.join(root, 'config');
  for (const dir of [home, dataHome, configHome]) mkdirSync(dir, { recursive: true });

  const baseEnv: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: configHome,
    XDG_CACHE_HOME: path.join(root, 'cache'),
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  };
  delete baseEnv.QUELT_AUTOMATION;
  delete baseEnv.DBUS_SESSION_BUS_ADDRESS;
  delete baseEnv.WAYLAND_DISPLAY;

  // The holder prints the display and the bus address, then waits for its standard input to close.
  const holder = spawn(
    'xvfb-run',
    [
      '-a',
      '-s',
      '-screen 0 1920x1200x24',
      'dbus-run-session',
      '--',
      'sh',
      '-c',
      'echo "QUELT_SESSION $DISPLAY $XAUTHORITY $DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null',
    ],
    { env: baseEnv, stdio: ['pipe', 'pipe', 'ignore'], detached: true },
  );
  const line = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error('Xvfb and the session bus did not start in 30 s')),
      30_000,
    );
    const lines = createInterface({ input: holder.stdout! });
    lines.on('line', (text) => {
      if (!text.startsWith('QUELT_SESSION ')) return;
      clearTimeout(timer);
      resolve(text);
    });
    holder.once('exit', (code) => reject(new Error(`xvfb-run ended early with ${code}`)));
  });
  const [, display, xauthority, bus] = line.split(' ');

  const env: NodeJS.ProcessEnv = {
    ...baseEnv,
    DISPLAY: display,
    XAUTHORITY: xauthority,
    DBUS_SESSION_BUS_ADDRESS: bus,
  };
  return {
    env,
    home,
    dataHome,
    configHome,
    backendLog: path.join(home, 'AppData', 'Local', 'Quelt', 'quelt_backend.log'),
    async stop() {
      holder.stdin!.end();
      try {
        await waitForExit(holder, 10_000);
      } catch {
        try {
          process.kill(-holder.pid!, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
