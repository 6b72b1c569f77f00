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
