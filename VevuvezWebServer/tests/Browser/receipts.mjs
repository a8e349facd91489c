// The receipt settings page in Debian's Chromium, checked by axe-core.
// Usage: node receipts.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed; a screenshot goes to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));

  await page.goto(base + '/settings/receipts');
  check(await page.evaluate(() => window.hit === undefined), 'the footer ran');
  check((await page.$$('img[onerror]')).length === 0, 'the footer made an element');
  check((await page.inputValue('#f-receiptFooter')).includes('<script>'), 'the footer shown as text');
  failures.push(...await accessibilityProblems(page, '/settings/receipts'));
  if (process.env.VV_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, 'settings-receipts.png'), fullPage: true });
  }

  // Saved by its own form: the box unticked, the paper chosen.
  await page.uncheck('input[name="receiptsAuto"]');
  await page.selectOption('#f-receiptSize', 'A4 / Letter');
  await Promise.all([page.waitForURL(base + '/settings/receipts'), page.click('form[action="/settings/receipts/save"] button')]);
  check((await page.textContent('.flash')) === 'Saved.', 'Saved. after the save');
  check((await page.inputValue('#f-receiptSize')) === 'A4 / Letter', 'the paper kept');
  failures.push(...await accessibilityProblems(page, '/settings/receipts after saving'));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('receipt settings: all checks passed');
