// The reading-summaries report, its printable document and "Email Parents…" in Debian's Chromium,
// checked by axe-core.
// Usage: node summaries.mjs BASE_URL SESSION_TOKEN NOTE
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, token, note] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  // The printable document asks to print once loaded; here that is only noted.
  await context.addInitScript(() => { window.print = () => { window.printAsked = true; }; });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const watch = (p) => {
    p.on('console', (m) => {
      if (m.type() === 'error') {
        failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
      }
    });
    p.on('pageerror', (e) => failures.push('page error: ' + e.message));
  };
  watch(page);
  const shot = async (p, name) => {
    if (process.env.VV_SCREENSHOTS) {
      await p.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name), fullPage: true });
    }
  };
  const nothingRan = async (p, where) => {
    check(await p.evaluate(() => window.hit === undefined), where + ': a shown value ran');
    check((await p.$$('img[onerror]')).length === 0, where + ': a shown value made an element');
  };

  await page.goto(base + '/reports/summaries?period=All%20time&note=' + encodeURIComponent(note));
  await nothingRan(page, 'summaries page');
  const rows = await page.textContent('table');
  check(rows.includes('<script>window.hit=1</script> Reader'), 'the name shown as text: ' + rows);
  check(rows.includes('"><img src=x onerror="window.hit=2"> · 1 book finished'), 'the class shown as text: ' + rows);
  check((await page.inputValue('#f-note')) === note, 'the note kept in its field');
  failures.push(...await accessibilityProblems(page, '/reports/summaries'));
  await shot(page, 'summaries.png');

  // The print link opens the document in a new window.
  const [printed] = await Promise.all([context.waitForEvent('page'), page.click('a.button[target="_blank"]')]);
  watch(printed);
  await printed.waitForLoadState('load');
  await nothingRan(printed, 'printable document');
  const doc = await printed.textContent('body');
  check(doc.includes('<script>window.hit=1</script> Reader'), 'the name shown as text in the document');
  check(doc.includes(note), 'the note shown as text in the document');
  await printed.waitForFunction(() => window.printAsked === true, null, { timeout: 5000 }).catch(() => {});
  check(await printed.evaluate(() => window.printAsked === true), 'the document asked to print');
  await shot(printed, 'summaries-print.png');
  await printed.close();

  let question = '';
  page.once('dialog', async (d) => { question = d.message(); await d.accept(); });
  await Promise.all([page.waitForURL(/\/reports\/summaries\?period=All%20time/),
    page.click('form[action="/reports/summaries/email"] button')]);
  check(question === 'Send 1 email to parents?', 'the question asked: ' + question);
  check((await page.textContent('.flash')) === '1 email sent.', 'the flash after mailing');
  check((await page.inputValue('#f-note')) === note, 'the note kept after mailing');
  await nothingRan(page, 'after mailing');
  failures.push(...await accessibilityProblems(page, '/reports/summaries after mailing'));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('summaries pages: all checks passed');
