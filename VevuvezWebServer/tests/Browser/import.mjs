// The import wizard in Debian's Chromium: a workbook chosen in the file field, its columns matched,
// the check, the import and its undo confirmed in the browser's dialog; each page checked by
// axe-core, and nothing of the file's hostile cells run.
// Usage: node import.mjs BASE_URL SESSION_TOKEN WORKBOOK
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token, workbook] = process.argv.slice(2);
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

  await page.goto(base + '/settings/import');
  failures.push(...await accessibilityProblems(page, '/settings/import'));
  await page.setInputFiles('#f-file', workbook);
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Continue")')]);
  check(where(page) === '/settings/import/map', 'after the upload: ' + page.url());
  check(await page.locator('td', { hasText: '<script>alert(1)</script>' }).count() === 1, 'a hostile cell as text');
  check(await page.locator('img[onerror]').count() === 0, 'no element made of a cell');
  check(await page.inputValue('select[name="col0"]') === 'book.barcode', 'the barcode column suggested');
  failures.push(...await accessibilityProblems(page, '/settings/import/map'));

  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Check the Import")')]);
  check(where(page) === '/settings/import/check', 'the check page: ' + page.url());
  check((await page.textContent('.card b')).startsWith('3 new'), 'the summary: ' + await page.textContent('.card b'));
  failures.push(...await accessibilityProblems(page, '/settings/import/check'));

  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Import")')]);
  check(where(page) === '/settings/import/done', 'the result page: ' + page.url());
  check((await page.textContent('.card b')).startsWith('3 added'), 'the result: ' + await page.textContent('.card b'));
  failures.push(...await accessibilityProblems(page, '/settings/import/done'));

  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Undo This Import…")')]);
  check(dialogs.length === 1 && dialogs[0].startsWith('confirm: Put the library back'), 'the dialogs: ' + dialogs.join(' | '));
  check((await page.textContent('.card')).includes('The import was undone.'), 'the undo page');
  failures.push(...await accessibilityProblems(page, 'the undo page'));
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
console.log('import: all checks passed');
