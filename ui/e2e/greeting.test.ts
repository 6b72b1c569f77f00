import { expect, test } from './fixtures';

test('the root view shows the back end greeting and asks again on request', async ({ page }) => {
  await page.goto('/');
  await expect(page.getByTestId('greeting')).toHaveText(/^Hello, Quelt! \S/);
  await page.getByTestId('name').fill('Grace');
  await page.getByTestId('greet').click();
  await expect(page.getByTestId('greeting')).toHaveText(/^Hello, Grace! \S/);
});
