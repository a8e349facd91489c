// The new-book form's Look Up in Debian's Chromium, against a book catalogue on loopback: a found
// book with its cover, then a book the catalogue doesn't know and a refusal, each leaving what was
// typed; then Save stores the found cover. The filled form is checked by axe-core.
// Usage: node lookup.mjs BASE_URL SESSION_TOKEN FOUND_ISBN UNKNOWN_ISBN REFUSED_ISBN
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token, found, unknown, refused] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash')?.textContent ?? null);
const title = 'The Hobbit: or There and Back Again';

try {
  const { page } = await signedInPage(browser, base, token, failures);
  const lookUp = async (isbn) => {
    await page.fill('#f-isbn', isbn);
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Look Up")')]);
  };

  await page.goto(base + '/books/new');
  await page.fill('#f-barcode', 'NEW-1');
  await lookUp(found);
  check(await flash(page) === 'Found “' + title + '” with a cover. Check the details, then press Save.',
        'found: ' + await flash(page));
  check(await page.inputValue('#f-title') === title, 'the title filled');
  check(await page.inputValue('#f-authors') === 'J. R. R. Tolkien', 'the authors filled');
  check(await page.inputValue('#f-publisher') === 'HarperCollins', 'the publisher filled');
  check(await page.inputValue('#f-barcode') === 'NEW-1', 'the typed barcode kept');
  const shown = await page.$eval('img.cover.big', (img) => img.complete && img.naturalWidth);
  check(shown === 120, 'the found cover shown: ' + shown);
  failures.push(...await accessibilityProblems(page, 'new book form filled by Look Up'));

  for (const [isbn, said] of [[unknown, 'No details found for that ISBN. You can type them in.'],
                              [refused, 'The book lookup service said: Too many requests, slow down.']]) {
    await lookUp(isbn);
    check(await flash(page) === said, isbn + ': ' + await flash(page));
    check(await page.inputValue('#f-title') === title, isbn + ': the title kept');
    check(await page.locator('img.cover.big').count() === 1, isbn + ': the found cover kept');
  }

  await page.fill('#f-isbn', found);
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save")')]);
  check(/\/books\/\d+$/.test(new URL(page.url()).pathname), 'saved: ' + page.url());
} catch (e) {
  failures.push('error: ' + e.message);
}
await browser.close();
finish(failures, 'look up in the browser: passed');
