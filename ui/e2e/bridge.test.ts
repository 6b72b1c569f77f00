import { withToken } from './devhost';
import { expect, test } from './fixtures';

test.describe('command bridge through the development host', () => {
  test('greet round-trips through the page', async ({ page }) => {
    await page.goto('/');
    const result = await page.evaluate(() =>
      window.__QUELT_BRIDGE__!.invoke('greet', { name: 'Ada' }),
    );
    expect(result).toMatch(/^Hello, Ada! \S/);
  });

  test('an unknown command rejects with the bridge text', async ({ page }) => {
    await page.goto('/');
    const outcome = await page.evaluate(() =>
      window.__QUELT_BRIDGE__!.invoke('no_such_command').then(
        (value) => ({ resolved: value }),
        (error: unknown) => ({ rejected: error }),
      ),
    );
    expect(outcome).not.toHaveProperty('resolved');
    expect(typeof (outcome as { rejected: unknown }).rejected).toBe('string');
    expect((outcome as { rejected: string }).rejected.length).toBeGreaterThan(0);
  });

  test('a command name differing only in case is unknown too', async ({ page }) => {
    await page.goto('/');
    const rejected = await page.evaluate(() =>
      window.__QUELT_BRIDGE__!.invoke('Greet', { name: 'x' }).then(
        () => null,
        (error: unknown) => error,
      ),
    );
    expect(typeof rejected).toBe('string');
  });

  test('only a browser that opened the host with its token gets the bridge', async ({
    browser,
    devhost,
  }) => {
    const stranger = await browser.newContext();
    const page = await stranger.newPage();
    await page.goto(`${devhost.url}home`);
    expect(await page.evaluate(() => typeof window.__QUELT_BRIDGE__)).toBe('undefined');
    expect((await stranger.request.get(`${devhost.url}__quelt/bridge.js`)).status()).toBe(403);

    await page.goto(withToken(devhost, 'home'));
    // The token leaves the address; the cookie that replaces it is out of the page's reach.
    expect(new URL(page.url()).search).toBe('');
    expect(new URL(page.url()).pathname).toBe('/home');
    expect(await page.evaluate(() => document.cookie)).toBe('');
    const [cookie] = await stranger.cookies(devhost.url);
    expect(cookie).toMatchObject({ httpOnly: true, sameSite: 'Strict' });
    await expect
      .poll(() => page.evaluate(() => window.__QUELT_BRIDGE__?.invoke('greet', { name: 'Ada' })))
      .toMatch(/^Hello, Ada! /);
    await stranger.close();
  });

  test('invoke without the token or with a wrong one is refused', async ({ request, devhost }) => {
    const body = { cmd: 'greet', args: { name: 'x' } };
    const missing = await request.post(`${devhost.url}__quelt/invoke`, { data: body });
    expect(missing.status()).toBe(403);
    const wrong = await request.post(`${devhost.url}__quelt/invoke`, {
      data: body,
      headers: { 'X-Quelt-Token': `${devhost.token}x` },
    });
    expect(wrong.status()).toBe(403);
    const right = await request.post(`${devhost.url}__quelt/invoke`, {
      data: body,
      headers: { 'X-Quelt-Token': devhost.token },
    });
    expect(right.status()).toBe(200);
    expect(await right.json()).toEqual({ ok: expect.stringMatching(/^Hello, x! /) });
  });
});
