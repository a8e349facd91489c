// The welcome form and the staff accounts page in Debian's Chromium, each checked by axe-core.
// Usage: node staff.mjs BASE_URL HOSTILE_NAME
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, hostile] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();

async function shot(page, name) {
  if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name), fullPage: true });
}

async function harmless(page, where) {
  check(await page.evaluate(() => window.hit === undefined), where + ' ran a name');
  check((await page.$$('img[onerror]')).length === 0, where + ' holds an element from a name');
}

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  page.on('dialog', (d) => { failures.push('dialog opened: ' + d.message()); d.dismiss(); });

  // A new library sends the browser to the welcome; sent, it is signed in on the desk.
  await page.goto(base + '/');
  check(page.url() === base + '/welcome', 'the desk led to the welcome: ' + page.url());
  failures.push(...await accessibilityProblems(page, '/welcome'));
  await shot(page, 'welcome.png');
  await page.fill('#f-schoolName', 'Hill School');
  await page.fill('#f-displayName', hostile);
  await page.fill('#f-username', hostile);
  await page.fill('#f-password', 'correct horse');
  const cookieBefore = (await context.cookies()).find((c) => c.name === 'lv_session')?.value;
  await Promise.all([page.waitForURL(base + '/'), page.click('button:text-is("Start Using Vevuvez")')]);
  const cookieAfter = (await context.cookies()).find((c) => c.name === 'lv_session')?.value;
  check(cookieAfter && cookieAfter !== cookieBefore, 'signed in under a new cookie');
  check((await page.$('form[action="/logout"]')) !== null, 'the desk offers signing out');
  check((await page.title()) === 'Desk – Hill School', 'the desk is shown: ' + await page.title());

  // An account added on the staff page: both names are text in the table and the activity card.
  await page.goto(base + '/settings/staff');
  await page.fill('#f-displayName', hostile + ' Two');
  await page.fill('#f-username', hostile + '2');
  await page.fill('#f-password', 'another one');
  await Promise.all([page.waitForURL(base + '/settings/staff'), page.click('form[action="/settings/staff/add"] button')]);
  await harmless(page, '/settings/staff');
  const names = await page.$$eval('div.card table strong', (cells) => cells.map((c) => c.textContent));
  check(names.includes(hostile) && names.includes(hostile + ' Two'), 'display names as text: ' + JSON.stringify(names));
  const users = await page.$$eval('div.card table span.muted', (cells) => cells.map((c) => c.textContent));
  check(users.includes(hostile) && users.includes(hostile + '2'), 'user names as text: ' + JSON.stringify(users));
  const activity = await page.$$eval('h2 + table tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  const added = activity.find((cells) => cells[2] === 'Added an account');
  check(added && added[1] === hostile && added[3] === hostile + '2', 'the activity row as text: ' + JSON.stringify(activity));
  failures.push(...await accessibilityProblems(page, '/settings/staff'));
  await shot(page, 'settings-staff.png');
} catch (e) {
  failures.push('stopped: ' + e.message);
}
await browser.close();
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('staff pages: all checks passed');
