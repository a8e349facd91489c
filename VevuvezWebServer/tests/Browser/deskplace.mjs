// The web desk keeps its place after a refusal, in Debian's Chromium: a code that matches nothing
// and then a good one for the same pupil, and two returns around a refused one.
// Usage: node deskplace.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => {
  const f = document.querySelector('.flash[role=status]');
  return f ? { text: f.textContent, error: f.classList.contains('error') } : null;
});
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };
const focused = (page) => page.evaluate(() => document.activeElement?.id);
async function scan(page, code) {
  await page.keyboard.type(code);
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
}

try {
  const { context, page } = await signedInPage(browser, base, token, failures);
  await page.goto(base + '/?mode=out&s=A1');
  check(await focused(page) === 'book', 'focus in the book field');
  await scan(page, 'NOPE');
  check(where(page) === '/?mode=out&s=A1', 'after a code that matches nothing: ' + where(page));
  const refused = await flash(page);
  check(refused?.text === 'No book matches that barcode.' && refused?.error, 'the refusal: ' + JSON.stringify(refused));
  check(await page.textContent('.who .name') === 'Ada Lovelace', 'the pupil stays');
  check(await focused(page) === 'book', 'focus back in the book field');
  failures.push(...await accessibilityProblems(page, 'desk after a refused code'));
  await scan(page, 'SHELF');
  check((await flash(page))?.text?.startsWith('Shelf Book out to Ada Lovelace, due '), 'then lent: ' + JSON.stringify(await flash(page)));

  // Wait for the new page, not the old page's load.
  await Promise.all([page.waitForNavigation(), page.click('.tabs a:text-is("Check In")')]);
  await scan(page, 'BACK1');
  check((await flash(page))?.text === 'Back One returned from Ben Bennet.', 'first return: ' + JSON.stringify(await flash(page)));
  await scan(page, 'NOPE');
  check(where(page) === '/?mode=in', 'after a refused return: ' + where(page));
  check((await flash(page))?.error, 'the refused return as an error');
  check(await page.locator('.tabs a.on').textContent() === 'Check In', 'still on Check In');
  check(await focused(page) === 'book', 'focus in the return field');
  failures.push(...await accessibilityProblems(page, 'check-in after a refusal'));
  await scan(page, 'BACK2');
  check((await flash(page))?.text === 'Back Two returned from Ben Bennet.', 'second return: ' + JSON.stringify(await flash(page)));
  check(where(page).startsWith('/?mode=in'), 'the second return in Check In: ' + where(page));
  await context.close();
} catch (e) {
  failures.push('failed: ' + e.message);
} finally {
  await browser.close();
}

finish(failures, 'desk place checks passed');
