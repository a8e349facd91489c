// Sessions, sign-in, form tokens, flash and revision in Debian's Chromium.
// Usage: node sessions.mjs BASE_URL   (the site of SessionTests.cpp: /desk-test, /session-test)
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();

// After the pages' entry animation.
async function shot(page, name) {
  if (!process.env.VV_SCREENSHOTS) return;
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name) });
}

async function sessionCookie(context) {
  return (await context.cookies(base)).find((c) => c.name === 'lv_session');
}

// The session's end and the server's revision, as the page's own session sees them.
const state = (page) => page.evaluate(async () => (await fetch('/session-test')).json());

let posts = 0;

try {
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('request', (r) => { if (r.method() === 'POST') posts += 1; });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));

  // A staff page sends the visitor to sign in, keeping the way back.
  await page.goto(base + '/desk-test?x=1');
  check(new URL(page.url()).pathname + new URL(page.url()).search === '/login?next=%2Fdesk-test%3Fx%3D1',
        'sign-in redirect: ' + page.url());
  const visitor = await sessionCookie(context);
  check(/^[0-9a-f]{64}$/.test(visitor?.value ?? ''), 'session id of 64 hex digits: ' + visitor?.value);
  check(visitor?.httpOnly === true && visitor?.sameSite === 'Lax' && visitor?.path === '/',
        'cookie attributes: ' + JSON.stringify(visitor));
  check(Math.abs(visitor.expires - (Date.now() / 1000 + 3600)) < 60, 'cookie lives an hour: ' + visitor?.expires);
  check(!(await page.evaluate(() => document.cookie)).includes('lv_session'), 'the page script cannot read the cookie');
  check((await page.inputValue('input[name=next]')) === '/desk-test?x=1', 'way back in the form');
  check((await page.textContent('h1')) === 'Hill School', 'school name heading');
  check(await page.evaluate(() => document.activeElement?.id === 'f-username'), 'user name field has the focus');
  await shot(page, 'sign-in.png');

  // A wrong password: 303 back to the sign-in page, which shows the message once.
  await page.fill('#f-username', 'head');
  await page.fill('#f-password', 'nope');
  await Promise.all([page.waitForURL(/\/login\?next=/), page.click('button')]);
  check((await page.textContent('.flash.error')) === "That user name or password isn't right.",
        'wrong password flash');
  await shot(page, 'sign-in-refused.png');
  await page.reload();
  check((await page.$('.flash')) === null, 'the flash shows once');
  check((await sessionCookie(context))?.value === visitor.value, 'a refused sign-in keeps the session');

  // The right password, with its trailing space: a new session, back where the visitor was going.
  await page.fill('#f-username', '  head ');
  await page.fill('#f-password', 'pass word ');
  await Promise.all([page.waitForURL(/\/desk-test\?x=1$/), page.click('button')]);
  const member = await sessionCookie(context);
  check(/^[0-9a-f]{64}$/.test(member?.value ?? '') && member.value !== visitor.value, 'new session after sign-in');
  check((await page.textContent('form[action="/logout"] button')) === 'Sign Out (Head Librarian)', 'signed in');

  // Sliding expiry: each request moves the session's end to an hour after it.
  const before = await state(page);
  await page.waitForTimeout(1100);
  const after = await state(page);
  check(Math.abs(after.expires - after.now - 3600) < 5, 'session ends an hour after the request: ' +
        JSON.stringify(after));
  check(after.expires - before.expires > 1, 'session end moves on: ' + before.expires + ' → ' + after.expires);

  // A form post: 303, then the page shows its flash.
  await page.fill('#note', 'hello <there>');
  await Promise.all([page.waitForURL(/\/desk-test$/), page.click('#act')]);
  check((await page.textContent('.flash')) === 'Noted: hello <there>', 'flash after the 303');
  await shot(page, 'desk-flash.png');

  // A missing or foreign form token: 403, and the handler never runs.
  const other = await browser.newContext();
  const otherPage = await other.newPage();
  await otherPage.goto(base + '/login');
  const foreign = await otherPage.inputValue('input[name=_csrf]');
  await other.close();
  for (const [what, change] of [['foreign', (f, t) => { f.querySelector('[name=_csrf]').value = t; }],
                                ['missing', (f) => { f.querySelector('[name=_csrf]').remove(); }]]) {
    await page.goto(base + '/desk-test');
    await page.fill('#note', what);
    await page.$eval('form[action="/desk-test/act"]', change, foreign);
    const [response] = await Promise.all([page.waitForNavigation(), page.click('#act')]);
    check(response.status() === 403, what + ' token: ' + response.status());
    check((await page.content()).includes('That page expired. Go back and try again.'), what + ' token page');
    await page.goto(base + '/desk-test');
    check(!(await page.content()).includes('Noted: ' + what), what + ' token: the handler ran');
  }

  // Every POST the browser made is counted.
  check((await state(page)).revision === posts, 'revision ' + (await state(page)).revision + ' after ' + posts + ' posts');

  // Signing out ends the session and removes the cookie.
  await Promise.all([page.waitForURL(/\/login$/), page.click('form[action="/logout"] button')]);
  check((await sessionCookie(context))?.value !== member.value, 'signed-out cookie is gone');
  await page.goto(base + '/desk-test');
  check(new URL(page.url()).pathname === '/login', 'signed out: sent to sign in again');
  check((await state(page)).revision === posts, 'the sign-out counted too');
  await context.close();
} catch (e) {
  failures.push('failed: ' + (e && e.stack || e));
} finally {
  await browser.close();
}

if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('session checks passed (' + posts + ' posts)');
