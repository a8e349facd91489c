// The duplicates and bulk change pages in Debian's Chromium: Keep This One asks first (dismissed,
// nothing is sent; accepted, the other record is merged), then a bulk change previewed and applied.
// Every page checked by axe-core.
// Usage: node duplicates.mjs BASE_URL SESSION_TOKEN KEPT_ID
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token, keptID] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash[role=status]')?.textContent ?? null);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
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

  await page.goto(base + '/students');
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Find Duplicates")')]);
  check(where(page) === '/duplicates?target=students', 'the duplicates address: ' + where(page));
  failures.push(...await accessibilityProblems(page, 'duplicate students'));

  const keep = page.locator('form', { has: page.locator('input[name=keep][value="' + keptID + '"]') })
    .locator('button:text-is("Keep This One")');
  let asked = '';
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await keep.click();
  await sleep(500);
  check(asked === 'Merge the other records into this one?', 'the question: ' + asked);
  check(posts.length === 0, 'dismissed, nothing posted: ' + posts);
  page.once('dialog', (d) => d.accept());
  await Promise.all([page.waitForNavigation(), keep.click()]);
  check(where(page) === '/duplicates?target=students', 'after merging: ' + where(page));
  check(await flash(page) === 'Merged. Recent changes can split them again.', 'merged: ' + await flash(page));
  check(await page.locator('text=No duplicates found.').count() === 1, 'no groups left');
  failures.push(...await accessibilityProblems(page, 'no duplicates'));

  await page.goto(base + '/students');
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Change All…")')]);
  check(where(page).startsWith('/bulk?target=students'), 'the bulk address: ' + where(page));
  check(await page.textContent('h2') === 'Change a detail for all 2 students in the list', 'heading: ' + await page.textContent('h2'));
  await page.selectOption('select[name=field]', 'form:0');
  await page.fill('input[name=value]', '8X');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Preview")')]);
  check(await page.textContent('p b') === '2 of 2 would change.', 'preview: ' + await page.textContent('p b'));
  check(await page.inputValue('input[name=value]:not([type=hidden])') === '8X', 'the value stays');
  failures.push(...await accessibilityProblems(page, 'bulk preview'));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Change 2 Students")')]);
  check(where(page) === '/students', 'after applying: ' + where(page));
  check(await flash(page) === 'Changed 2. Recent changes can take it back.', 'applied: ' + await flash(page));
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
console.log('duplicates checks passed');
