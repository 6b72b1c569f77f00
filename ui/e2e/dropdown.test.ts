import { expect, openHarness, test } from './fixtures';

test.describe('dropdown', () => {
  test.beforeEach(async ({ page, harnessHost }) => openHarness(page, harnessHost));

  test('shows the selected label, or "Select an option" when nothing matches', async ({ page }) => {
    await expect(page.getByTestId('dropdown').locator('button')).toHaveText('Bravo');
    await expect(page.getByTestId('unmatched').locator('button')).toHaveText('Select an option');
    await expect(page.getByTestId('dropdown')).toContainText('Alert');
    await expect(page.getByTestId('dropdown')).toContainText('Pick one');
  });

  test('opens below its button, unclipped by the card, with the selected row marked', async ({
    page,
  }) => {
    const trigger = page.getByTestId('dropdown').locator('button');
    await trigger.click();
    const list = page.getByRole('listbox');
    await expect(list).toBeVisible();
    const button = (await trigger.boundingBox())!;
    const box = (await list.boundingBox())!;
    expect(box.y).toBeCloseTo(button.y + button.height + 4, 0);
    expect(box.x).toBeCloseTo(button.x, 0);
    expect(box.width).toBeCloseTo(button.width, 0);
    await expect(list.getByRole('option', { selected: true })).toHaveText('Bravo');
    await expect(list.getByRole('option', { selected: true }).locator('svg')).toHaveCount(1);
    await expect(trigger).toHaveAttribute('aria-expanded', 'true');

    // The last row lies outside the card's box but is still what the pointer reaches.
    const card = (await page.locator('app-card').first().boundingBox())!;
    const lastRow = (await list.getByRole('option').last().boundingBox())!;
    const point = { x: lastRow.x + 10, y: lastRow.y + lastRow.height / 2 };
    expect(point.y).toBeGreaterThan(card.y + card.height);
    expect(
      await page.evaluate(
        ({ x, y }) => document.elementFromPoint(x, y)?.textContent?.trim(),
        point,
      ),
    ).toBe('Charlie');
  });

  test('choosing a row emits its value, also when it was already selected', async ({ page }) => {
    const trigger = page.getByTestId('dropdown').locator('button');
    await trigger.click();
    await page.getByRole('option', { name: 'Charlie' }).click();
    await expect(page.getByRole('listbox')).toHaveCount(0);
    await expect(trigger).toHaveText('Charlie');
    await trigger.click();
    await page.getByRole('option', { name: 'Charlie' }).click();
    await expect(page.getByTestId('emitted')).toHaveText('c,c');
  });

  test('an outside click or the button closes the list without emitting', async ({ page }) => {
    const trigger = page.getByTestId('dropdown').locator('button');
    await trigger.click();
    await page.getByRole('heading', { level: 1 }).click();
    await expect(page.getByRole('listbox')).toHaveCount(0);
    await trigger.click();
    await expect(page.getByRole('listbox')).toBeVisible();
    await trigger.click();
    await expect(page.getByRole('listbox')).toHaveCount(0);
    await expect(page.getByTestId('emitted')).toHaveText('');
    await expect(trigger).toHaveText('Bravo');
  });

  test('a disabled dropdown cannot open', async ({ page }) => {
    await page.getByTestId('disabled').locator('button').click({ force: true });
    await expect(page.getByRole('listbox')).toHaveCount(0);
  });

  test('screenshot of the building blocks', async ({ page }) => {
    await page.getByTestId('dropdown').locator('button').click();
    await page.evaluate(() => window.quelt!.toast.success('Reflection saved', 60_000));
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${__dirname}/.artifacts/screenshots/blocks-light.png` });
    await page.evaluate(() => window.quelt!.theme.setTheme('dark'));
    await page.waitForTimeout(400); // let the colour transitions settle
    await page.screenshot({ path: `${__dirname}/.artifacts/screenshots/blocks-dark.png` });
  });
});
