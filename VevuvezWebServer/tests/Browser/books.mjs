// The books pages in Debian's Chromium: search and filter the list, edit and save a book, add a
// possible duplicate by answering the question, change a cover through the file input, and the
// Delete question (dismissed: nothing sent; accepted: deleted), and Look Up on a blank new book. Each
// page is checked by axe-core.
// Usage: node books.mjs BASE_URL SESSION_TOKEN full|dismiss BOOK_ID PICTURE QUESTION
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token, mode, bookID, picture, question] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash')?.textContent ?? null);
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };
const titles = (page) => page.$$eval('td a[href^="/books/"] b', (bs) => bs.map((b) => b.textContent));

try {
  const { context, page } = await signedInPage(browser, base, token, failures);
  let deletes = 0;
  page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/delete')) deletes++; });

  if (mode === 'full') {
    await page.goto(base + '/books');
    check(await page.evaluate(() => window.hit) === undefined, 'a hostile title ran as script');
    check((await titles(page)).includes('<script>window.hit=1</script>'), 'the hostile title as text');
    failures.push(...await accessibilityProblems(page, 'book list'));
    await page.fill('input[name=q]', 'Hobbit');
    await Promise.all([page.waitForNavigation(), page.press('input[name=q]', 'Enter')]);
    check(JSON.stringify(await titles(page)) === '["The Hobbit"]', 'search: ' + await titles(page));
    await page.fill('input[name=q]', '');
    await page.selectOption('select[name=level]', 'Blue');
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Search")')]);
    check(JSON.stringify(await titles(page)) === '["Matilda"]', 'level filter: ' + await titles(page));
    check(where(page) === '/books?q=&level=Blue&age=', 'filter address: ' + where(page));

    // Edit and save.
    await Promise.all([page.waitForNavigation(), page.click('a:has-text("Matilda")')]);
    failures.push(...await accessibilityProblems(page, 'book page'));
    await page.fill('#f-publisher', 'Puffin');
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save")')]);
    check(await flash(page) === 'Saved.', 'flash after saving: ' + await flash(page));
    check(await page.inputValue('#f-publisher') === 'Puffin', 'the saved publisher');

    // A cover through the file input.
    await page.goto(base + '/books');
    await Promise.all([page.waitForNavigation(), page.click('a:has-text("The Hobbit")')]);
    await page.setInputFiles('input[name=file]', picture);
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Choose Cover…")')]);
    check(await flash(page) === 'Cover changed.', 'flash after the cover: ' + await flash(page));
    check(await page.locator('button:text-is("Change Cover…")').count() === 1, 'Change Cover… after a cover');

    // A new book that may be a duplicate: asked, then added by Save again.
    await page.goto(base + '/books');
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Add Book")')]);
    failures.push(...await accessibilityProblems(page, 'new book form'));
    await page.fill('#f-title', 'the hobbit');
    await page.fill('#f-authors', 'J. R. R. Tolkien');
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save")')]);
    check(where(page) === '/books/save', 'the question at ' + where(page));
    check((await flash(page))?.startsWith('There is already a book called “The Hobbit”'), 'question: ' + await flash(page));
    check(await page.inputValue('#f-title') === 'the hobbit', 'the typed title kept');
    failures.push(...await accessibilityProblems(page, 'duplicate question'));
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save")')]);
    check(await flash(page) === 'Saved.', 'flash after Save again: ' + await flash(page));
    check(/^\/books\/\d+$/.test(where(page)), 'after Save again: ' + where(page));
  }

  if (mode === 'dismiss') {
    // Look Up on a blank new book: sent although the title, which it fills, is required.
    await page.goto(base + '/books/new');
    let lookedUp = null;
    await page.route('**/books/lookup', (route) => {
      lookedUp = route.request().postData() ?? '';
      return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Looked up</title>' });
    });
    await page.fill('#f-isbn', '9780140328721');
    await Promise.all([page.waitForNavigation(), page.click('button[formaction="/books/lookup"]')]);
    check(lookedUp !== null && lookedUp.includes('9780140328721'), 'Look Up sent the ISBN: ' + lookedUp);
    await page.unroute('**/books/lookup');
  }

  // The Delete question: dismissed sends nothing; in full mode, accepted deletes.
  await page.goto(base + '/books/' + bookID);
  let asked = null;
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('button.danger');
  await page.waitForTimeout(300);
  check(asked === question, 'the question: ' + JSON.stringify(asked));
  check(deletes === 0, 'a dismissed question sent the form');
  check(where(page) === '/books/' + bookID, 'left the page after dismissing: ' + where(page));
  if (mode === 'full') {
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForNavigation(), page.click('button.danger')]);
    check(deletes === 1, 'posts after accepting: ' + deletes);
    check(where(page) === '/books', 'after deleting: ' + where(page));
    check(await flash(page) === 'Deleted a book', 'flash after deleting: ' + await flash(page));
  }
  await context.close();
} catch (e) {
  failures.push('failed: ' + e.message);
} finally {
  await browser.close();
}

finish(failures, 'book checks passed (' + mode + ')');
