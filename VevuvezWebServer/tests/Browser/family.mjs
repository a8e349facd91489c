// The family pages in Debian's Chromium on a phone-sized window, and the staff page that makes the
// link: the narrow frame, no console errors, and a child's name, the school and titles that hold
// markup shown as text.
// Usage: node family.mjs BASE_URL FAMILY_TOKEN STUDENT_ID
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token, student] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const markupStaysText = async (page, where) => {
  check(await page.locator('img[onerror]').count() === 0, where + ': an img with onerror was made');
  check(await page.evaluate(() => [...document.scripts].every((s) => !s.textContent.includes('alert('))),
        where + ': a script from the library was made');
};

try {
  const context = await browser.newContext({ viewport: { width: 390, height: 780 } });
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

  await page.goto(base + '/family/' + token);
  failures.push(...await accessibilityProblems(page, 'family page'));
  const width = await page.evaluate(() => document.querySelector('main').getBoundingClientRect().width);
  check(width <= 440, 'the narrow frame: main is ' + width + 'px');
  check((await page.textContent('h1')) === '<script>alert(1)</script>', 'school name as text');
  check((await page.textContent('.card > p')) === 'Books <script>alert(1)</script> has out:', 'first name as text');
  const titles = await page.$$eval('td strong', (cells) => cells.map((c) => c.textContent));
  check(titles.includes('<script>alert(1)</script> title') && titles.includes('"><img src=x onerror=alert(2)>'),
        'titles as text: ' + titles);
  check(await page.locator('.pill.bad', { hasText: 'Overdue since' }).count() === 1, 'the overdue pill');
  check(await page.isVisible('text=Ready to collect: Kept <script>alert(1)</script>'), 'ready title as text');
  check(await page.isVisible('text=1 book read'), 'the reading line');
  await markupStaysText(page, 'family page');
  await shot('family-page.png');

  // The summary e-mails: stopped by the button, the flash shown, then offered again.
  await page.goto(base + '/family/' + token + '/summaries');
  failures.push(...await accessibilityProblems(page, 'summaries page'));
  check((await page.textContent('h1')) === '<script>alert(1)</script>', 'school name as text on the summaries page');
  check((await page.textContent('button')) === 'Stop these emails for <script>alert(1)</script>', 'the stop button');
  await Promise.all([page.waitForNavigation(), page.click('button')]);
  check((await page.textContent('.card strong')) === 'Done: these emails are stopped.', 'the flash after stopping');
  check((await page.textContent('button.plain')) === 'Start sending them again', 'the start button');
  await markupStaysText(page, 'summaries page');
  failures.push(...await accessibilityProblems(page, 'summaries page, stopped'));
  await shot('family-summaries.png');

  await page.goto(base + '/family/not-a-token');
  check(await page.isVisible('text=This link doesn\'t work any more.'), 'the dead link');
  failures.push(...await accessibilityProblems(page, 'dead link'));

  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(base + '/students/' + student + '/family');
  failures.push(...await accessibilityProblems(page, 'staff link page'));
  check((await page.textContent('.card h2')).startsWith('Family link for <script>alert(1)</script> '),
        'the staff heading as text');
  const link = await page.inputValue('input[readonly]');
  check(link.endsWith('/family/' + token.split('-')[0] + '-' + link.split('-')[1] + '-' + link.split('-')[2]) &&
        link.startsWith(base + '/family/' + student + '-'), 'the link: ' + link);
  await markupStaysText(page, 'staff link page');
  await shot('family-staff-link.png');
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
console.log('family checks passed');
