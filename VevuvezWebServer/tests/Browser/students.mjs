// The students pages in Debian's Chromium: a search with and without the leavers box; a photo sent
// from the student page's file input, then shown on the desk's student card; a second pupil of
// the same name added after the question; Renew and Return from a pupil's page; Mark as Left
// dismissed and then accepted. Every page checked by axe-core.
// Usage: node students.mjs BASE_URL SESSION_TOKEN STUDENT_ID BEN_ID PHOTO_FILE
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token, studentID, benID, photoFile] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash[role=status]')?.textContent ?? null);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };
const names = (page) => page.$$eval('table a[href^="/students/"] b', (bs) => bs.map((b) => b.textContent));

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

  await page.goto(base + '/students');
  check(JSON.stringify(await names(page)) === '["Ben Borrower","Ada Lovelace"]', 'the list without leavers: ' + await names(page));
  failures.push(...await accessibilityProblems(page, 'student list'));
  await page.fill('input[name=q]', 'Year 8');
  await page.check('input[name=left]');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Search")')]);
  check(where(page) === '/students?q=Year+8&left=1', 'the search address: ' + where(page));
  check(JSON.stringify(await names(page)) === '["Lee Leaver","Ada Lovelace"]', 'with leavers: ' + await names(page));
  check(await page.locator('tr', { hasText: 'Lee Leaver' }).locator('.pill.info').textContent() === 'left the school',
        'the leaver\'s pill');
  check(await page.isChecked('input[name=left]'), 'the box stays ticked');
  const bulk = await page.getAttribute('a:text-is("Change All…")', 'href');
  check(bulk === '/bulk?target=students&q=Year%208&left=1', 'the Change All link: ' + bulk);
  failures.push(...await accessibilityProblems(page, 'student list with leavers'));

  // The photo through the student page's own form.
  await page.goto(base + '/students/' + studentID);
  failures.push(...await accessibilityProblems(page, 'student page'));
  await page.setInputFiles('input[name=file]', photoFile);
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Choose Photo…")')]);
  check(where(page) === '/students/' + studentID, 'after the upload: ' + where(page));
  check(await flash(page) === 'Saved.', 'upload flash: ' + await flash(page));
  check(await page.locator('button:text-is("Change Photo…")').count() === 1, 'Change Photo… once there is one');

  // A second Ada Lovelace: the question, then Save again.
  await page.goto(base + '/students/new');
  check(await page.inputValue('#f-admissionNumber') === 'S0001', 'the proposed ID: ' + await page.inputValue('#f-admissionNumber'));
  await page.fill('#f-firstName', 'ada');
  await page.fill('#f-lastName', 'LOVELACE');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save")')]);
  check((await flash(page))?.startsWith('There is already a student called Ada Lovelace (A1 · Year 8).'),
        'the duplicate question: ' + await flash(page));
  failures.push(...await accessibilityProblems(page, 'the duplicate question'));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save")')]);
  check(/^\/students\/\d+$/.test(where(page)) && where(page) !== '/students/' + studentID, 'the new pupil: ' + where(page));
  check(await flash(page) === 'Saved.', 'saved: ' + await flash(page));

  // Renew and Return from the page's rows come back to it.
  const ben = '/students/' + benID;
  await page.goto(base + ben);
  check(await page.textContent('h2') === '2 books out:', 'two out: ' + await page.textContent('h2'));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Renew") >> nth=0')]);
  check(where(page) === ben, 'after Renew: ' + where(page));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Return") >> nth=0')]);
  check(where(page) === ben, 'after Return: ' + where(page));
  check(await page.textContent('h2') === '1 book out:', 'one out: ' + await page.textContent('h2'));

  // Mark as Left asks first: dismissed, nothing is sent; accepted, the book comes back.
  let asked = '';
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('button:text-is("Mark as Left")');
  await sleep(500);
  check(asked === 'Mark as Left School…', 'the question: ' + asked);
  check(posts.length === 0, 'dismissed, nothing posted: ' + posts);
  check(where(page) === ben, 'still on the page: ' + where(page));
  page.once('dialog', (d) => d.accept());
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Mark as Left")')]);
  check(await flash(page) === '1 of their books were returned.', 'left: ' + await flash(page));
  check(await page.locator('button:text-is("Restore Student")').count() === 1, 'Restore Student');
  failures.push(...await accessibilityProblems(page, 'a pupil who left'));

  const image = page.waitForResponse((r) => r.url().endsWith('/students/' + studentID + '/photo'));
  await page.goto(base + '/?mode=out&s=A1');
  check((await image).status() === 200, 'the desk card\'s photo answers 200');
  const drawn = await page.$eval('.who img.photo', (img) => img.complete && img.naturalWidth);
  check(drawn === 60, 'the photo is drawn: ' + drawn);
  failures.push(...await accessibilityProblems(page, 'desk with the photo'));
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
console.log('students checks passed');
