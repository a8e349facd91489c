// The report pages and the custom report editor in Debian's Chromium: a report opened in its new
// tab, its CSV downloaded, the self-printing page, and the editor's buttons; each page checked by
// axe-core, and nothing of a hostile name or title run.
// Usage: node reports.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import fs from 'node:fs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash')?.textContent ?? null);
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };
const watch = (page) => {
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  page.on('dialog', (d) => { failures.push('a dialog opened: ' + d.message()); d.dismiss(); });
};
// A page that opens in a new tab from a click on `selector`.
const newTab = async (context, page, selector) => {
  const [tab] = await Promise.all([context.waitForEvent('page'), page.click(selector)]);
  watch(tab);
  await tab.waitForLoadState('load');
  return tab;
};
const printsAfterLoad = async (tab) => {
  await tab.waitForTimeout(800);
  return tab.evaluate(() => window.vvPrints);
};
const downloaded = async (page, selector) => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
};

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, acceptDownloads: true });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  // The print window can't open headless: count the calls instead.
  await context.addInitScript(() => { window.vvPrints = 0; window.print = () => { window.vvPrints += 1; }; });
  const page = await context.newPage();
  watch(page);

  await page.goto(base + '/reports');
  check(await page.inputValue('#period') === 'Last 30 days', 'the period chosen');
  check(await page.locator('a', { hasText: '<script>alert(1)</script>' }).count() === 1, 'the hostile name as text');
  failures.push(...await accessibilityProblems(page, '/reports'));

  // Report: a new tab with the table, its bar's CSV link downloading the same report.
  await page.selectOption('#kind', 'Loan History');
  await page.selectOption('#period', 'All time');
  await page.fill('#group', '');
  const report = await newTab(context, page, 'form[action="/reports/view"] button:text-is("Report")');
  check(where(report).startsWith('/reports/view?kind=Loan+History&period=All+time'), 'the report tab: ' + where(report));
  check(await report.locator('td', { hasText: '"><img src=x onerror=alert(1)>' }).count() >= 1, 'the hostile title as text');
  check(await report.locator('img[onerror]').count() === 0, 'no element made of a title');
  check(await printsAfterLoad(report) === 0, 'the plain report printed itself');
  failures.push(...await accessibilityProblems(report, '/reports/view'));
  const csv = await downloaded(report, 'a:text-is("Save as CSV…")');
  check(csv.name === 'Loan-History.csv', 'the CSV name: ' + csv.name);
  check(csv.text.split('\n')[0].includes('Student'), 'the CSV headings: ' + csv.text.split('\n')[0]);
  check(csv.text.includes('Ann Recent'), 'the CSV rows');
  await report.close();

  // Save as PDF…: the page opens the print window once by itself.
  const printing = await newTab(context, page, 'button:text-is("Save as PDF…")');
  check(await printsAfterLoad(printing) === 1, 'print calls: ' + await printing.evaluate(() => window.vvPrints));
  await printing.close();
  const formCSV = await downloaded(page, 'form[action="/reports/view"] button:text-is("Save as CSV…")');
  check(formCSV.name === 'Loan-History.csv', 'the form\'s CSV: ' + formCSV.name);

  // The editor: a rule added, its field changed, saved, printed, downloaded and deleted.
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("New Custom Report…")')]);
  check(await page.textContent('form.card h2') === 'New custom report', 'the new report heading');
  check(await page.locator('button[value="delete"]').count() === 0, 'no Delete on a new report');
  failures.push(...await accessibilityProblems(page, '/reports/custom'));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Add Rule")')]);
  check(await page.locator('select[name="rule1field"]').count() === 1, 'the added rule');
  await page.selectOption('select[name="rule1field"]', 'Status');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Update")')]);
  check(await page.inputValue('select[name="rule1value"]') === 'Out', 'the choice field starts on its first value');
  await Promise.all([page.waitForNavigation(), page.click('button[value="remove1"]')]);
  check(await page.locator('select[name="rule1field"]').count() === 0, 'the rule removed');
  await page.selectOption('select[name="rule0value"]', 'Out');
  await page.fill('#f-name', '  Late books  ');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save Report")')]);
  check(where(page).startsWith('/reports/custom?id='), 'after saving: ' + where(page));
  check(await flash(page) === 'Saved “Late books”.', 'saved: ' + await flash(page));
  check(await page.locator('td', { hasText: 'Ann Recent' }).count() === 2, 'the result table');
  failures.push(...await accessibilityProblems(page, 'a saved custom report'));
  const printed = await newTab(context, page, 'button[value="print"]:text-is("Print")');
  check(await printsAfterLoad(printed) === 1, 'the custom report printed itself once');
  check(await printed.locator('a:text-is("Save as CSV…")').count() === 0, 'no bar on the printed report');
  await printed.close();
  const custom = await downloaded(page, 'button[value="csv"]');
  check(custom.name === 'Late-books.csv', 'the custom CSV name: ' + custom.name);
  await Promise.all([page.waitForNavigation(), page.click('button[value="delete"]')]);
  check(where(page) === '/reports', 'after Delete: ' + where(page));
  check(await page.locator('a', { hasText: 'Late books' }).count() === 0, 'the report gone from the list');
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
console.log('reports: all checks passed');
