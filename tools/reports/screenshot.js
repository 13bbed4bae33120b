#!/usr/bin/env node
'use strict';
// A picture of the dashboard as a brand sees it, in Chromium (the page suite's playwright-core).
//   screenshot.js URL FILE.png [WIDTH HEIGHT]
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const { chromium } = require(require.resolve('playwright-core', { paths: [path.join(ROOT, 'tests', 'web')] }));

async function main([url, file, width = '1440', height = '900']) {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage({ viewport: { width: Number(width), height: Number(height) } });
    await page.goto(url);
    await page.waitForSelector('body[data-loaded]', { timeout: 30000 });
    await page.screenshot({ path: file });
  } finally {
    await browser.close();
  }
}

main(process.argv.slice(2)).catch((e) => { console.error(`screenshot: ${e.message}`); process.exit(1); });
