// One application's life in a private desktop: the window opens with the interface painted, a
// second launch hands over to it, and the window manager's close request ends it.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import {
  findWindows,
  launchAndWaitForWindow,
  launchApp,
  logMessages,
  requestClose,
  screenshot,
  until,
  windowGeometry,
  type RunningApp,
} from './app.ts';
import { startSession, type Session } from './session.ts';

const run = promisify(execFile);

describe('the application window', () => {
  let session: Session;
  let app: RunningApp;
  let window: string;

  before(async () => {
    session = await startSession();
  });
  after(async () => {
    await app?.kill();
    await session?.stop();
  });

  test('opens titled "Quelt" at 1600 x 1000 with the embedded interface painted', async (t) => {
    ({ app, window } = await launchAndWaitForWindow(session).then((started) => {
      t.diagnostic(`window painted ${started.startedMs} ms after launch`);
      return started;
    }));
    assert.deepEqual(await windowGeometry(session, window), { width: 1600, height: 1000 });
    const { stdout: icon } = await run('xprop', ['-id', window, '-notype', '32c', '_NET_WM_ICON'], {
      env: session.env,
    });
    assert.match(
      icon,
      /_NET_WM_ICON = [1-9]\d*, [1-9]/,
      'the window carries the interface logo as its icon',
    );
    t.diagnostic(`screenshot: ${await screenshot(session, 'window-opened')}`);

    const messages = logMessages(session);
    const start = messages.indexOf('Starting Quelt application');
    assert.ok(start >= 0, 'start-up records are in the back-end log');
    assert.deepEqual(messages.slice(messages.indexOf('Application setup complete')).slice(0, 3), [
      'Application setup complete',
      'App name: Quelt',
      'App version: 0.3.0',
    ]);
  });

  test('a right click opens no context menu', async () => {
    // Tooltips may come and go under the pointer; a context menu is a popup-menu window.
    const popupMenus = async () => {
      const { stdout } = await run(
        'xdotool',
        ['search', '--onlyvisible', '--maxdepth', '1', '--name', ''],
        { env: session.env },
      );
      const menus: string[] = [];
      for (const id of stdout.split('\n').filter(Boolean)) {
        const { stdout: type } = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], {
          env: session.env,
        });
        if (type.includes('_NET_WM_WINDOW_TYPE_POPUP_MENU')) menus.push(id);
      }
      return menus;
    };
    assert.deepEqual(await popupMenus(), []);
    await run('xdotool', ['mousemove', '--window', window, '800', '500', 'click', '3'], {
      env: session.env,
    });
    await new Promise((resolve) => setTimeout(resolve, 1500)); // a menu maps well within this
    const menus = await popupMenus();
    await run('xdotool', ['key', 'Escape', 'mousemove', '1900', '1190'], { env: session.env });
    assert.deepEqual(menus, [], 'no context menu appeared');
  });

  test('a second launch hands over to the running copy and ends without a window', async () => {
    const second = launchApp(session);
    assert.equal(await second.exited(20_000), 0, second.output());

    const messages = await until('the hand-over record', 10_000, () => {
      const lines = logMessages(session);
      return lines.includes('Single instance detected, focusing existing window')
        ? lines
        : undefined;
    });
    const starts = messages.flatMap((line, index) =>
      line === 'Starting Quelt application' ? [index] : [],
    );
    assert.equal(
      starts.length,
      2,
      "the second copy's banner and start-up records are in the same log",
    );
    assert.ok(messages.indexOf('Single instance detected, focusing existing window') > starts[1]);
    assert.equal(
      messages.filter((line) => line === 'Application setup complete').length,
      1,
      'no second setup',
    );
    assert.ok(!messages.includes('Application shutting down'), 'the running copy goes on');
    assert.deepEqual(await findWindows(session, 'Quelt'), [window], 'still exactly one window');
    assert.equal(app.process.exitCode, null);
  });

  test('the close request ends the application with "Application shutting down" last', async () => {
    await requestClose(session, window);
    assert.equal(await app.exited(20_000), 0, app.output());
    assert.equal(logMessages(session).at(-1), 'Application shutting down');
    assert.deepEqual(await findWindows(session, 'Quelt'), []);
  });
});
