// The fast-scan desk in Debian's Chromium, by keyboard only: a card, a book, a book already out
// and the same card again, the caret back in the scan field after every page and after the
// window gets the focus back, a student forgotten after the idle time, every page checked by axe-core.
// Usage: node fastdesk.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();

const flash = (page) => page.evaluate(() => document.querySelector('.flash[role=status]')?.textContent ?? null);
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? null);

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  const shot = async (name) => {
    if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name) });
  };
  const scan = async (code, what) => {
    await page.keyboard.type(code);
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    check(await focused(page) === 'code', 'focus in the scan field after ' + what + ': ' + await focused(page));
  };

  await page.goto(base + '/desk/fast');
  check(await focused(page) === 'code', 'focus in the scan field on load');
  failures.push(...await accessibilityProblems(page, 'empty fast desk'));

  await scan('P1', 'the card');
  check(/^\/desk\/fast\?s=P1&t=\d+$/.test(where(page)), 'after the card: ' + where(page));
  check(await page.textContent('.who .name') === 'Pat One', 'the student card');
  check(await flash(page) === 'Pat One. Scan their books.', 'card flash: ' + await flash(page));

  await scan('SHELF', 'the book');
  check((await flash(page))?.startsWith('Shelf Book out to Pat One, due '), 'loan flash: ' + await flash(page));
  check(await page.locator('table tr', { hasText: 'Shelf Book' }).count() === 1, 'the loan row');
  const back = await page.locator('table tr', { hasText: 'Shelf Book' }).locator('input[name=back]').first()
    .inputValue();
  check(/^\/desk\/fast\?s=P1&t=\d+$/.test(back), 'back address of the rows: ' + back);
  failures.push(...await accessibilityProblems(page, 'fast desk with a loan'));
  await shot('fastdesk-loan.png');

  // The window loses the focus, then gets it back.
  await page.evaluate(() => document.activeElement?.blur());
  check(await focused(page) !== 'code', 'the field blurred');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  check(await focused(page) === 'code', 'focus back in the scan field when the window regains focus');

  await scan('OUT', 'the book already out');
  check(await flash(page) === 'Out Book returned from Pia Two.', 'return flash: ' + await flash(page));
  check(/^\/desk\/fast\?s=P1&t=\d+$/.test(where(page)), 'student kept after the return: ' + where(page));

  await scan('P1', 'the same card');
  check(where(page) === '/desk/fast', 'after the same card: ' + where(page));
  check(await flash(page) === 'Finished with Pat One. Scan a student card.', 'finish flash: ' + await flash(page));
  check(await page.locator('.who').count() === 0, 'no student card after finishing');

  // A page reached with a student 50 s old: the student is gone.
  const stale = Math.floor(Date.now() / 1000) - 50;
  await page.goto(base + '/desk/fast?s=P1&t=' + stale);
  await scan('SPARE', 'a scan after the idle time');
  check(await flash(page) === 'Scan a student card first, then “Spare Book”.', 'idle flash: ' + await flash(page));
  failures.push(...await accessibilityProblems(page, 'fast desk error'));
  await context.close();
} catch (e) {
  failures.push('failed: ' + e.message);
} finally {
  await browser.close();
}

if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('fast desk checks passed');
