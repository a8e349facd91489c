// The web desk in Debian's Chromium: a card and Enter, a book scanned, Lend Anyway, Reserve, Add Book
// and a return with its rating question, each page's sound cue recorded and checked by axe-core.
// Usage: node desk.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();

// The cue each page plays is the argument of its lvSound call.
const cue = (page) => page.evaluate(() => {
  for (const s of document.querySelectorAll('script')) {
    const m = /lvSound\('([a-zA-Z]+)'/.exec(s.textContent);
    if (m) return m[1];
  }
  return null;
});
const flash = (page) => page.evaluate(() => document.querySelector('.flash[role=status]')?.textContent ?? null);
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };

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

  // The card, typed in another case, and Enter.
  await page.goto(base + '/');
  failures.push(...await accessibilityProblems(page, 'empty desk'));
  check(await page.evaluate(() => document.activeElement?.id) === 's', 'focus in the student field');
  await page.keyboard.type('a1');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  check(where(page) === '/?mode=out&s=a1', 'after the card: ' + where(page));
  check(await page.textContent('.who .name') === 'Ada Lovelace', 'the student card');
  check(await page.evaluate(() => document.activeElement?.id) === 'book', 'focus in the book field');

  // A book at the limit: the question, then Lend Anyway.
  await page.keyboard.type('FREE');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  check(where(page) === '/?mode=out&s=A1&ask=FREE', 'after the refused loan: ' + where(page));
  check(await cue(page) === null, 'no cue for a question');
  failures.push(...await accessibilityProblems(page, 'lend-anyway question'));
  await shot('desk-ask.png');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Lend Anyway")')]);
  check(/^\/\?mode=out&s=A1$/.test(where(page)), 'after Lend Anyway: ' + where(page));
  check((await flash(page))?.startsWith('Spare Book out to Ada Lovelace, due '), 'loan flash: ' + await flash(page));
  check(await cue(page) === 'checkedOut', 'cue after the loan: ' + await cue(page));
  check(await page.locator('table tr', { hasText: 'Spare Book' }).count() === 1, 'the loan row');
  const renew = page.locator('table tr', { hasText: 'Spare Book' }).locator('form').first();
  check(/^\/loans\/\d+\/renew$/.test(await renew.getAttribute('action')), 'renew form');
  check(await renew.locator('input[name=back]').inputValue() === '/?mode=out&s=A1', 'back address of the rows');
  failures.push(...await accessibilityProblems(page, 'desk with loans'));
  await shot('desk-loans.png');

  // A book out to someone else: the offer, then Reserve.
  await page.fill('#book', 'OUT');
  await Promise.all([page.waitForNavigation(), page.press('#book', 'Enter')]);
  check(where(page) === '/?mode=out&s=A1&reserve=OUT', 'after a book on loan: ' + where(page));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Reserve")')]);
  check((await flash(page)) === 'Out Book reserved for Ada Lovelace.', 'reserve flash: ' + await flash(page));
  check(await cue(page) === 'reserved', 'cue after reserving');
  check(await page.locator('table tr', { hasText: 'Out Book' }).textContent() === 'Out BookWaiting, number 1 in line',
        'the reservation listed');

  // A return: the rating question, the book card and the recent returns.
  // Wait for the new page, not the old page's load; its field has the focus once it has loaded.
  await Promise.all([page.waitForNavigation(), page.click('.tabs a:text-is("Check In")')]);
  check(await page.evaluate(() => document.activeElement?.id) === 'book', 'focus in the return field');
  await page.keyboard.type('FREE');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  check(/^\/\?mode=in&rate=\d+-\d+&last=\d+$/.test(where(page)), 'after the return: ' + where(page));
  check((await flash(page)) === 'Spare Book returned from Ada Lovelace.', 'return flash: ' + await flash(page));
  check(await cue(page) === 'checkedIn', 'cue after the return');
  check(await page.isVisible('form.faces button[aria-label="Loved it"]'), 'rating faces');
  check(await page.textContent('.deskbook .title') === 'Spare Book', 'the returned book');
  failures.push(...await accessibilityProblems(page, 'check-in with the rating question'));
  await shot('desk-return.png');

  // A code the library doesn't have: Add Book opens the new-book page with it (the last step: that
  // page belongs to the book pages).
  await page.goto(base + '/?mode=out&s=A1');
  await page.fill('#book', 'NEW 9');
  await Promise.all([page.waitForNavigation(), page.press('#book', 'Enter')]);
  check(where(page) === '/?mode=out&s=A1&missing=NEW%209', 'after a missing code: ' + where(page));
  failures.push(...await accessibilityProblems(page, 'missing-book notice'));
  const add = await page.getAttribute('a:text-is("Add Book")', 'href');
  check(add === '/books/new?code=NEW%209', 'Add Book link: ' + add);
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
console.log('desk checks passed');
