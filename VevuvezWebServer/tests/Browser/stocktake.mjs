// A stocktake and a class set in Debian's Chromium: scans typed into the scan box, which keeps the
// focus, with their messages; the delete confirmed in the browser's dialog; each page checked by
// axe-core, and nothing of a hostile title or message run.
// Usage: node stocktake.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
const where = (page) => { const u = new URL(page.url()); return u.pathname; };
const dialogs = [];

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
  page.on('dialog', async (d) => { dialogs.push(d.type() + ': ' + d.message()); await d.accept(); });

  await page.goto(base + '/stocktake');
  failures.push(...await accessibilityProblems(page, '/stocktake'));
  await page.fill('#f-name', 'Browser count');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Start")')]);
  check(where(page).startsWith('/stocktake/'), 'the new stocktake: ' + page.url());
  check(await page.evaluate(() => document.activeElement?.id) === 'code', 'the scan box has the focus at first');
  failures.push(...await accessibilityProblems(page, 'a new stocktake'));

  for (const [code, bad, text] of [['S1', false, 'Counted: '], ['LENT', true, ' is on the shelf, but recorded as out to '],
    ['NOPE', true, 'No book has the barcode “NOPE”.']]) {
    await page.fill('#code', code);
    await Promise.all([page.waitForNavigation(), page.press('#code', 'Enter')]);
    const flash = page.locator('form p.flash');
    check((await flash.textContent())?.includes(text), code + ': ' + await flash.textContent());
    check(await flash.evaluate((e) => e.className) === (bad ? 'flash error' : 'flash'), code + ' class');
    check(await page.evaluate(() => document.activeElement?.id) === 'code', 'the focus after ' + code);
  }
  check(await page.locator('img[onerror]').count() === 0, 'no element made of a title');
  check(await page.locator('td', { hasText: '<script>alert(1)</script>' }).count() >= 1, 'the hostile title as text');
  failures.push(...await accessibilityProblems(page, 'a stocktake after scans'));

  // A message made by hand stays text.
  const url = new URL(page.url());
  await page.goto(base + url.pathname + '?last=' + encodeURIComponent('<img src=x onerror=alert(1)>') + '&bad=1');
  check(await page.locator('img[onerror]').count() === 0, 'a hand-made message made an element');

  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Delete")')]);
  check(dialogs.length === 1 && dialogs[0] === 'confirm: Delete this stocktake?', 'the dialogs: ' + dialogs.join(' | '));
  check(where(page) === '/stocktake', 'after Delete: ' + page.url());

  await page.goto(base + '/classset?s=T1');
  failures.push(...await accessibilityProblems(page, '/classset'));
  await page.fill('#codes', 'S1\nNOPE');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Lend All")')]);
  check((await page.textContent('.flash'))?.startsWith('1 book lent to Tess Teacher. Not done: NOPE'), 'the class set: ' + await page.textContent('.flash'));
  failures.push(...await accessibilityProblems(page, '/classset after lending'));
  await context.close();
} catch (e) {
  failures.push('stopped: ' + (e.stack ?? e));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('stocktake: all checks passed');
