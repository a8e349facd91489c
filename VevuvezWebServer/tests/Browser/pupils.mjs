// The pupils' library in Debian's Chromium: the shelves' arrows, search, borrowing by typing an ID
// into the book page's form with its confetti and sound, and library texts that hold markup.
// Usage: node pupils.mjs BASE_URL BOOK_ID HOSTILE_BOOK_ID
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, owl, odd] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const cue = (page) => page.evaluate(() => {
  for (const s of document.querySelectorAll('script')) {
    const m = /lvSound\('([a-zA-Z]+)'/.exec(s.textContent);
    if (m) return m[1];
  }
  return null;
});
// Markup from the library never becomes elements: no alert, no img with an onerror.
const markupStaysText = async (page, where) => {
  check(await page.locator('img[onerror]').count() === 0, where + ': an img with onerror was made');
  check(await page.evaluate(() => [...document.scripts].every((s) => !s.textContent.includes('alert('))),
        where + ': a script from the library was made');
};

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  page.on('dialog', async (d) => { failures.push('a dialog opened: ' + d.message()); await d.dismiss(); });
  const shot = async (name) => {
    if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name) });
  };

  // Home: the hero card, the school name and the shelf whose arrows scroll its rail.
  await page.goto(base + '/library');
  failures.push(...await accessibilityProblems(page, 'home'));
  check((await page.textContent('.hero-text h1')) === '<script>alert(1)</script> title', 'hero title as text');
  check((await page.textContent('.libtabs .school')) === 'Hill <script>alert(1)</script>', 'school name as text');
  check((await page.title()).endsWith('Hill <script>alert(1)</script>'), 'page title: ' + await page.title());
  await markupStaysText(page, 'home');
  const rail = page.locator('.shelf').first().locator('.rail');
  const start = await rail.evaluate((r) => [r.scrollLeft, r.scrollWidth, r.clientWidth]);
  // Snapping holds the first tile at the rail's 2px padding.
  check(start[0] <= 2 && start[1] > 2 * start[2], 'the rail starts at its left end: ' + start);
  await page.locator('.shelf').first().locator('button[aria-label="Next"]').click();
  await page.waitForFunction(() => document.querySelector('.shelf .rail').scrollLeft > 300, null, { timeout: 5000 })
    .catch(() => failures.push('Next did not scroll the rail'));
  const scrolled = await rail.evaluate((r) => r.scrollLeft);
  await page.locator('.shelf').first().locator('button[aria-label="Back"]').click();
  await page.waitForFunction((from) => document.querySelector('.shelf .rail').scrollLeft < from, scrolled,
    { timeout: 5000 }).catch(() => failures.push('Back did not scroll the rail back'));
  await shot('pupils-home.png');

  // Search: tiles, escaped.
  await page.goto(base + '/library/search?q=title');
  failures.push(...await accessibilityProblems(page, 'search'));
  check((await page.textContent('a.book strong')) === '<script>alert(1)</script> title', 'tile title as text');
  await markupStaysText(page, 'search');
  await page.goto(base + '/library/search?q=zzzz');
  check(await page.isVisible('text=No books found'), 'nothing found');

  // The book page and its form: an ID typed in another case borrows the book.
  await page.goto(base + '/library/book/' + owl + '?do=borrow');
  failures.push(...await accessibilityProblems(page, 'book page form'));
  check(await page.evaluate(() => document.activeElement?.name) === 'student', 'focus in the ID field');
  await page.keyboard.type('ab12');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  check((await page.textContent('h2[style*="--good"]')) === 'All done!', 'the result heading');
  check((await page.textContent('h2[style*="--good"] + p')).startsWith('Enjoy “Owl Hill”, Ada!'), 'the message');
  check(await page.locator('.confetti i').count() === 28, 'twenty-eight pieces of confetti');
  check(await cue(page) === 'checkedOut', 'the borrow cue: ' + await cue(page));
  await page.mouse.click(600, 20);
  await page.waitForFunction(() => lvWait === null && lvCtx && lvCtx.state === 'running', null, { timeout: 5000 })
    .catch(() => failures.push('the sound cue did not play after a click'));
  failures.push(...await accessibilityProblems(page, 'result card'));
  await shot('pupils-borrowed.png');

  // The odd book, borrowed by the odd pupil: every text of theirs stays text.
  await page.goto(base + '/library/book/' + odd);
  failures.push(...await accessibilityProblems(page, 'odd book page'));
  check((await page.textContent('.card h1')) === '<script>alert(1)</script> title', 'book title as text');
  // The synopsis loses its tags on the way to plain text; what is left is text.
  check((await page.textContent('.about')).startsWith('">'), 'synopsis as text');
  await markupStaysText(page, 'odd book page');
  await page.goto(base + '/library/book/' + odd + '?do=borrow');
  await page.fill('input[name=student]', 'X1');
  await Promise.all([page.waitForNavigation(), page.press('input[name=student]', 'Enter')]);
  check((await page.textContent('h2[style*="--good"] + p'))
    .startsWith('Enjoy “<script>alert(1)</script> title”, <script>alert(1)</script>!'), 'odd message as text');
  check((await page.textContent('.pill')).startsWith('Out until'), 'the pill after the loan');
  await markupStaysText(page, 'odd result card');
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
console.log('pupils checks passed');
