// Renders art/logo.svg to the PNGs the interface ships. Run after changing the artwork:
//   node scripts/render-logo.mjs
// Uses Debian's Chromium through playwright-core so the pixels match what the web view draws.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const svg = readFileSync(resolve(root, 'art/logo.svg'), 'utf8');

// 256 px keeps the 48 px sidebar and 96 px onboarding images sharp on high-density screens.
const outputs = [{ file: 'public/assets/logo.png', size: 256 }];

const browser = await chromium.launch({
  executablePath: process.env.QUELT_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
  ],
});
try {
  const page = await browser.newPage();
  for (const { file, size } of outputs) {
    await page.setViewportSize({ width: size, height: size });
    await page.setContent(
      `<html><body style="margin:0;background:transparent">` +
        svg.replace('<svg ', `<svg width="${size}" height="${size}" style="display:block" `) +
        `</body></html>`,
    );
    await page.screenshot({
      path: resolve(root, file),
      omitBackground: true,
      clip: { x: 0, y: 0, width: size, height: size },
    });
    console.log(`wrote ${file} (${size}x${size})`);
  }
} finally {
  await browser.close();
}
