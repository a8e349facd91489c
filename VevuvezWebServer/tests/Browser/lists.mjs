// The circulation lists in Debian's Chromium: Return and Renew from /loans and from the desk land
// back where they were posted, Cancel on /reservations, Paid on /fines; every page checked by axe-core.
// Usage: node lists.mjs BASE_URL SESSION_TOKEN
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
  const press = async (row, label) => {
    await Promise.all([page.waitForNavigation(),
      page.locator('table tr', { hasText: row }).locator(`button:text-is("${label}")`).click()]);
  };

  await page.goto(base + '/loans');
  check(await page.textContent('h2') === 'Overdue', 'overdue first');
  failures.push(...await accessibilityProblems(page, 'on loan'));
  await shot('lists-loans.png');
  await press('Late Book', 'Renew');
  check(where(page) === '/loans', 'after renew: ' + where(page));
  check(await flash(page) === 'Renewed a loan', 'renew flash: ' + await flash(page));
  check(await page.locator('h2', { hasText: 'Overdue' }).count() === 0, 'renewed: no longer overdue');
  await press('Late Book', 'Return');
  check(where(page) === '/loans', 'after return: ' + where(page));
  check(await flash(page) === 'Late Book returned from Ada Lovelace.', 'return flash: ' + await flash(page));

  // The same rows on the desk go back to the desk.
  await page.goto(base + '/?mode=out&s=A%201');
  await press('Desk Book', 'Renew');
  check(where(page) === '/?mode=out&s=A%201', 'desk renew lands on: ' + where(page));
  await press('Desk Book', 'Return');
  check(where(page) === '/?mode=out&s=A%201', 'desk return lands on: ' + where(page));
  check(await flash(page) === 'Desk Book returned from Ada Lovelace.', 'desk return flash: ' + await flash(page));

  await page.goto(base + '/reservations');
  check(await page.textContent('.pill.info') === 'Waiting, number 1 in line', 'the waiting one');
  failures.push(...await accessibilityProblems(page, 'reservations'));
  await shot('lists-reservations.png');
  await press('Wanted Book', 'Cancel');
  check(where(page) === '/reservations', 'after cancel: ' + where(page));
  check(await flash(page) === 'Cancelled.', 'cancel flash: ' + await flash(page));
  check(await page.locator('table tr', { hasText: 'Wanted Book' }).count() === 0, 'the cancelled one is gone');
  check((await page.textContent('.pill.good')).startsWith('Ready to collect until '), 'the held one is left');

  await page.goto(base + '/fines');
  failures.push(...await accessibilityProblems(page, 'fines'));
  await shot('lists-fines.png');
  await press('Ben Bennet', 'Paid');
  check(where(page) === '/fines', 'after paid: ' + where(page));
  const paid = await flash(page);
  check(paid !== null && paid.includes('from Ben Bennet for') && paid.endsWith('is marked as paid.'), 'the payment is said: ' + paid);
  check(await page.textContent('main .card .muted') === 'Nobody owes anything.', 'nobody owes');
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
console.log('list checks passed');
