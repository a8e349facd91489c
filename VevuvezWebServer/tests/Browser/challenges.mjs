// The reading-challenge settings page in Debian's Chromium, checked by axe-core.
// Usage: node challenges.mjs BASE_URL HOSTILE_TEXT
// Exits 1 with the failed checks listed; a screenshot goes to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, hostile] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));

  await page.goto(base + '/settings/challenges');
  check(await page.evaluate(() => window.hit === undefined), 'a text from the service ran');
  check((await page.$$('img[onerror], img[src="x"]')).length === 0, 'a text from the service made an element');
  const titles = await page.$$eval('.card h2', (hs) => hs.map((h) => h.textContent));
  check(titles.includes('Title ' + hostile), 'the title shown as text: ' + JSON.stringify(titles));
  const body = (await page.textContent('body')) || '';
  check(body.includes('Details ' + hostile), 'the details shown as text');
  check(body.includes('School ' + hostile), 'the school name shown as text');
  check(body.includes('Starts soon ' + hostile), 'the dates shown as text');
  check(body.includes('Hillside (you)'), 'the school\'s own row');
  failures.push(...await accessibilityProblems(page, '/settings/challenges'));
  if (process.env.VV_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, 'settings-challenges.png'), fullPage: true });
  }

  // Update Now comes back to the page, still clean.
  await Promise.all([page.waitForURL(base + '/settings/challenges'),
    page.click('form[action="/settings/challenges/refresh"] button')]);
  check(await page.evaluate(() => window.hit === undefined), 'a text ran after the update');
  failures.push(...await accessibilityProblems(page, '/settings/challenges after Update Now'));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('challenge settings: all checks passed');
