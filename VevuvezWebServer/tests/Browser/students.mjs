// The students list and a student's photo in Debian's Chromium: a search with and without the
// leavers box, then a photo sent from a file input, shown on the desk's student card; every page
// checked by axe-core.
// Usage: node students.mjs BASE_URL SESSION_TOKEN STUDENT_ID PHOTO_FILE
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token, studentID, photoFile] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const where = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };
const names = (page) => page.$$eval('table a[href^="/students/"] b', (bs) => bs.map((b) => b.textContent));

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));

  await page.goto(base + '/students');
  check(JSON.stringify(await names(page)) === '["Ada Lovelace"]', 'the list without leavers: ' + await names(page));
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

  // A file input of the page's own, sent as the photo form sends it.
  const csrf = await page.evaluate(async () => {
    const html = await (await fetch('/students')).text();
    return /name="_csrf" value="([0-9a-f]+)"/.exec(html)?.[1] ?? '';
  });
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'photo-test';
    input.accept = 'image/png,image/jpeg,image/webp';
    input.setAttribute('aria-label', 'Choose a photo');
    document.body.append(input);
  });
  await page.setInputFiles('#photo-test', photoFile);
  const status = await page.evaluate(async ({ id, csrf }) => {
    const body = new FormData();
    body.append('_csrf', csrf);
    body.append('file', document.getElementById('photo-test').files[0]);
    const answer = await fetch('/students/' + id + '/photo', { method: 'POST', body, redirect: 'manual' });
    return answer.type;
  }, { id: studentID, csrf });
  check(status === 'opaqueredirect', 'the upload is answered with a redirect: ' + status);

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
