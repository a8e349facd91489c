// The offline desk in Debian's Chromium against the real VevuvezWeb: a copy made online, the server
// stopped, lending and returning from the copy, the server started again and the queue sent.
// Usage: node offline.mjs PROGRAM LIBRARY KEY FOLDER
// Prints "SENT <json>" with the actions the queue sent; exits 1 with the failed checks listed.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import net from 'node:net';
import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchPersistentChromium } from './chromium.mjs';

const [program, library, key, folder] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); console.log(failures.join('\n')); process.exit(1); }, 240000).unref();

const port = await new Promise((resolve) => {
  const probe = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});
const base = `http://127.0.0.1:${port}`;

// The program's own variables come from here only.
const environment = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('VEVUVEZ_')));
let server = null;
async function startServer() {
  server = spawn(program, [], {
    cwd: folder,
    env: { ...environment, VEVUVEZ_DB: library, VEVUVEZ_DB_KEY: key, XDG_DATA_HOME: path.join(folder, 'home'),
           VEVUVEZ_HOST: '127.0.0.1', VEVUVEZ_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  await new Promise((resolve, reject) => {
    const seen = (chunk) => { output += chunk; if (output.includes('Vevuvez is running at')) resolve(); };
    server.stdout.on('data', seen);
    server.stderr.on('data', seen);
    server.on('exit', () => reject(new Error('the server ended: ' + output)));
    setTimeout(() => reject(new Error('the server did not start: ' + output)), 30000);
  });
}
async function stopServer() {
  if (server.exitCode !== null || server.signalCode !== null) { server = null; return; }
  const ended = once(server, 'exit');
  server.kill('SIGTERM');
  await ended;
  server = null;
}
process.on('exit', () => { if (server) server.kill('SIGKILL'); });

const profile = path.join(folder, 'profile');
let context = null, page = null;
const dialogs = [];
async function openBrowser() {
  context = await launchPersistentChromium(profile, { viewport: { width: 1200, height: 900 } });
  page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  page.on('console', (m) => {
    // A fetch to a stopped server is logged by the browser itself, not by the page.
    if (m.type() === 'error' && !/Failed to load resource|net::ERR_/.test(m.text())) {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
}
const shot = async (name) => {
  if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name) });
};
const text = (selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const msg = async () => ({ text: await text('#msg'), error: await page.evaluate(() => document.querySelector('#msg').className === 'flash error') });
const stored = (key) => page.evaluate((key) => new Promise((resolve) => {
  const open = indexedDB.open('lv-offline', 1);
  open.onsuccess = () => {
    const get = open.result.transaction('kv', 'readonly').objectStore('kv').get(key);
    get.onsuccess = () => { resolve(get.result ?? null); open.result.close(); };
    get.onerror = () => resolve(null);
  };
  open.onerror = () => resolve(null);
}), key);
const storeQueue = (queue) => page.evaluate((queue) => new Promise((resolve) => {
  const open = indexedDB.open('lv-offline', 1);
  open.onsuccess = () => {
    const tx = open.result.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(queue, 'queue');
    tx.oncomplete = () => { open.result.close(); resolve(); };
  };
}), queue);
const waitingText = () => text('#qhead');
async function signIn() {
  const login = await context.newPage();
  await login.goto(base + '/login');
  await login.fill('#f-username', 'head');
  await login.fill('#f-password', 'correct horse');
  await Promise.all([login.waitForURL((u) => u.pathname === '/'), login.click('button')]);
  await login.close();
}
async function scan(field, value) {
  await page.fill(field, value);
  await page.press(field, 'Enter');
}
const sounds = () => page.evaluate(() => window.__sounds ?? []);
const recordSounds = () => page.evaluate(() => {
  window.__sounds = [];
  window.lvSound = (cue, volume) => window.__sounds.push([cue, volume]);
});

try {
  await startServer();
  await openBrowser();
  await signIn();

  // Online: the worker takes the page, and a copy goes into IndexedDB.
  await page.goto(base + '/desk/offline');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  check(await page.evaluate(() => !!navigator.serviceWorker.controller), 'the worker controls the page after a reload');
  check(await text('#net') === 'Online', 'online pill');
  check((await text('#state')).startsWith("This computer doesn't have a copy"), 'no copy yet: ' + await text('#state'));
  failures.push(...await accessibilityProblems(page, 'offline desk without a copy'));
  await page.click('#copy');
  await page.waitForFunction(() => document.querySelector('#state').textContent.startsWith('Ready. '));
  check(/^Ready\. This computer holds a copy of the library \(students: 7, books: 10\), made .+\.$/.test(await text('#state')),
        'ready: ' + await text('#state'));
  const data = await stored('data');
  check(data && data.students?.length === 7 && data.books?.length === 10, 'IndexedDB holds the snapshot');

  // The server stopped: the page comes from the worker's cache.
  await stopServer();
  const cached = await page.reload();
  check(cached && cached.fromServiceWorker(), 'the reload came from the worker');
  await page.waitForFunction(() => document.querySelector('#state').textContent !== '');
  check((await text('#state')).startsWith('Ready. '), 'the copy after the reload');
  const keys = await page.evaluate(async () => (await (await caches.open('lv-offline-v1')).keys()).map((r) => new URL(r.url).pathname));
  check(JSON.stringify(keys) === '["/desk/offline"]', 'the cache holds the page alone: ' + JSON.stringify(keys));
  await context.setOffline(true);
  await page.waitForFunction(() => document.querySelector('#net').textContent === 'Offline');
  check(await page.getAttribute('#net', 'class') === 'pill warn', 'offline pill');
  await recordSounds();

  // Lending from the copy.
  await scan('#student', 'p1');
  check(await text('#who') === 'Pat One · 7B', 'Pat by ID: ' + await text('#who'));
  check(await page.evaluate(() => document.activeElement?.id) === 'book', 'focus in the book field');
  await scan('#book', 'S1');
  check((await msg()).text === 'Shelf One out to Pat One. It will be sent when you are back online.', 'lend: ' + (await msg()).text);
  check(await waitingText() === '1 waiting to send', 'one waiting: ' + await waitingText());
  await scan('#book', 'S2');
  check((await msg()).text === 'Pat One already has 2 books out.' && (await msg()).error, 'the limit: ' + (await msg()).text);
  check(await page.isVisible('#forceBtn') && await text('#forceBtn') === 'Lend Anyway', 'Lend Anyway offered');
  failures.push(...await accessibilityProblems(page, 'the limit question'));
  await shot('offline-limit.png');
  await page.click('#forceBtn');
  check((await msg()).text === 'Shelf Two out to Pat One. It will be sent when you are back online.', 'lent anyway');
  check(await page.evaluate(() => document.activeElement?.id) === 'book', 'focus back in the book field');
  await scan('#book', 'OUT');
  check((await msg()).text === 'Out Book is already out.', 'a copy out: ' + (await msg()).text);

  await scan('#student', 'able');
  check(await text('#who') === 'Dan Able', 'Dan by a name fragment: ' + await text('#who'));
  await scan('#book', 'HELD');  // kept for Cara: the server will refuse it
  await scan('#book', '9780140449136');
  check((await msg()).text === 'Twin Book out to Dan Able. It will be sent when you are back online.', 'ISBN lend: ' + (await msg()).text);
  await scan('#student', 'e');
  check((await msg()).text === 'No student matches that ID.' && await text('#who') === '', 'an ambiguous name selects nobody');
  await scan('#student', 'L3');
  check((await msg()).text === 'Lee Leaver has left the school.', 'a leaver: ' + (await msg()).text);
  await scan('#student', 'scripty');
  check(await text('#who') === '<img src=x onerror=alert(1)> Scripty', 'a hostile name as text: ' + await text('#who'));
  await scan('#book', 'TAG');
  await page.click('#tab-in');
  await scan('#book', 'OUT');
  check((await msg()).text === 'Out Book returned. It will be sent when you are back online.', 'a return: ' + (await msg()).text);
  await scan('#book', 'S3');
  check((await msg()).text === 'Shelf Three is not recorded as out.', 'not out: ' + (await msg()).text);

  const queue = await stored('queue');
  check(queue?.length === 6, 'six queued: ' + JSON.stringify(queue));
  check(queue?.[1]?.force === true && queue?.[0]?.force === false, 'Lend Anyway queues force');
  check(queue?.[3]?.book === 'TWIN-1', 'the ISBN lent its shelf copy: ' + queue?.[3]?.book);
  check(queue?.every((a) => /^[0-9a-f]{32}$/.test(a.id)) && new Set(queue.map((a) => a.id)).size === 6, 'random ids');
  check(JSON.stringify(await sounds()) === JSON.stringify([['checkedOut', 60], ['error', 60], ['checkedOut', 60],
        ['error', 60], ['checkedOut', 60], ['checkedOut', 60], ['checkedOut', 60], ['checkedIn', 60], ['error', 60]]),
        'sound cues: ' + JSON.stringify(await sounds()));
  check(await page.locator('#queue td', { hasText: '</script><b>Tag</b>' }).count() === 1, 'a hostile title as text');
  check(await page.locator('#queue img').count() === 0, 'no markup from records');
  failures.push(...await accessibilityProblems(page, 'offline desk with a queue'));
  await shot('offline-queue.png');

  // The queue survives a reload and a browser restart.
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#qhead').textContent !== '');
  check(await waitingText() === '6 waiting to send', 'after a reload: ' + await waitingText());
  await context.close();
  await openBrowser();
  await context.setOffline(true);
  await page.goto(base + '/desk/offline');
  await page.waitForFunction(() => document.querySelector('#qhead').textContent !== '');
  check(await waitingText() === '6 waiting to send', 'after a restart: ' + await waitingText());
  await scan('#student', 'P1');
  await scan('#book', 'S3');
  check((await msg()).text === 'Pat One already has 3 books out.', 'counts kept: ' + (await msg()).text);

  // The server back, its sessions gone: the queue waits until staff sign in again.
  await startServer();
  await context.setOffline(false);
  await page.waitForFunction(() => document.querySelector('#net').textContent === 'Online');
  await page.waitForTimeout(1000);
  check(await waitingText() === '6 waiting to send', 'waits for a sign-in: ' + await waitingText());
  const sent = (await stored('queue')).map(({ op, book, student, at }) => ({ op, book, student, at }));
  // Opened signed out, the page is the sign-in redirect, which never replaces the cached page.
  await page.goto(base + '/desk/offline');
  check(new URL(page.url()).pathname === '/login', 'signed out, the sign-in page: ' + page.url());
  const cachedPage = await page.evaluate(async () => {
    const r = await (await caches.open('lv-offline-v1')).match('/desk/offline');
    return r ? await r.text() : '';
  });
  check(cachedPage.includes('id="qhead"'), 'the cache keeps the desk page');
  await signIn();
  const bodies = [];
  page.on('request', (r) => { if (r.url().endsWith('/desk/offline/sync')) bodies.push(r.postData()); });
  await page.goto(base + '/desk/offline');  // sent at start-up
  await page.waitForFunction(() => /^Sent: /.test(document.querySelector('#msg').textContent));
  check((await msg()).text === 'Sent: 5', 'sent: ' + (await msg()).text);
  check(await waitingText() === '1 waiting to send', 'the refusal stays: ' + await waitingText());
  check(await page.locator('#queue td', { hasText: 'Held Book is being kept for Cara Keeper.' }).count() === 1, 'the refusal shown');
  const posted = new URLSearchParams(bodies[0] ?? '');
  const ops = JSON.parse(posted.get('ops') ?? '[]');
  check(ops.length === 6 && ops.every((o) => Object.keys(o).every((k) => ['op', 'student', 'book', 'at', 'force', 'id'].includes(k))),
        'the posted actions: ' + posted.get('ops'));
  await page.waitForFunction(() => /made/.test(document.querySelector('#state').textContent));
  check((await stored('data'))?.books?.find((b) => b.c === 'S1')?.o === 'P1', 'the snapshot refreshed');
  console.log('SENT ' + JSON.stringify(sent.filter((a) => a.book !== 'HELD')));

  // Send Now sends the refusal again; Dismiss removes it.
  const resent = page.waitForResponse((r) => r.url().endsWith('/desk/offline/sync'));
  await page.click('#sendNow');
  await resent;
  await page.waitForFunction(() => document.querySelectorAll('#queue button').length === 1);
  check(await page.locator('#queue button', { hasText: 'Dismiss' }).count() === 1, 'refused again, Dismiss');
  await page.click('#queue button');
  check(await waitingText() === '' && (await stored('queue')).length === 0, 'dismissed');

  // A token answered 403.
  await page.route('**/desk/offline/token', (route) => route.fulfill({ status: 403, body: '' }));
  await page.click('#tab-out');
  await scan('#student', 'C4');
  await scan('#book', 'S3');
  await page.waitForFunction(() => document.querySelector('#msg').textContent === 'Sign in again to send what is waiting. Sign In');
  check((await msg()).error, 'sign in again, as an error');
  await page.unroute('**/desk/offline/token');

  // An answer lost after the server applied it: sent again, lent once.
  await page.route('**/desk/offline/sync', async (route) => { await route.fetch(); await route.abort(); });
  await page.click('#sendNow');
  await page.waitForTimeout(1000);
  check(await waitingText() === '1 waiting to send', 'waits after a lost answer');
  await page.unroute('**/desk/offline/sync');
  await page.click('#sendNow');
  await page.waitForFunction(() => document.querySelector('#msg').textContent === 'Sent: 1');
  console.log('LOSTANSWER S3 C4');

  // A full disk, then a busy library: nothing is refused, and the return waits, told why, and is
  // sent again by itself as Retry-After says.
  const storageAnswers = [
    { status: 507, error: 'The disk holding the library is full.' },
    { status: 503, error: 'The library is busy. Try again.' },
    { status: 503, error: 'The library is busy. Try again.' },
  ];
  let refusedSyncs = 0;
  await page.route('**/desk/offline/sync', (route) => {
    const answer = storageAnswers.shift();
    if (!answer) return route.continue();
    refusedSyncs++;
    return route.fulfill({ status: answer.status, headers: { 'Retry-After': '1' }, contentType: 'application/json',
                           body: JSON.stringify({ error: answer.error }) });
  });
  await page.click('#tab-in');
  await scan('#book', 'TAG');
  await page.waitForFunction(() => document.querySelector('#msg').textContent === 'The disk holding the library is full.');
  check((await msg()).error, 'a full disk, as an error');
  check(await waitingText() === '1 waiting to send' && await page.locator('#queue button').count() === 0,
        'the return waits, not refused: ' + await waitingText());
  await page.waitForFunction(() => document.querySelector('#msg').textContent === 'Sent: 1', null, { timeout: 15000 });
  check(refusedSyncs === 3 && await waitingText() === '', 'sent again by itself: ' + refusedSyncs);
  await page.unroute('**/desk/offline/sync');

  // 600 waiting: two requests.
  bodies.length = 0;
  const many = Array.from({ length: 600 }, (_, i) => ({ op: 'in', student: '', book: 'NONE-' + i, at: Date.now() / 1000, id: 'm' + i }));
  await storeQueue(many);
  await page.reload();  // sent at start-up
  await page.waitForFunction(() => document.querySelectorAll('#queue button').length === 600);
  check(bodies.length === 2 && JSON.parse(new URLSearchParams(bodies[0]).get('ops')).length === 500 &&
        JSON.parse(new URLSearchParams(bodies[1]).get('ops')).length === 100, 'two requests: ' + bodies.length);
  await storeQueue([]);

  // Remove the Copy: the queue shows barcodes and IDs, and is still sent.
  await page.reload();
  await scan('#student', 'D5');
  await context.setOffline(true);
  await scan('#book', 'S4');
  await page.click('#clear');
  // Removing the copy finishes after the click returns; its message comes then.
  const removed = 'The copy has been removed from this computer.';
  await page.waitForFunction((t) => document.querySelector('#msg').textContent === t, removed, { timeout: 10000 }).catch(() => {});
  check((await msg()).text === removed, 'removed: ' + (await msg()).text);
  check((await text('#state')).startsWith("This computer doesn't have a copy"), 'none after removing');
  check(await page.locator('#queue tr', { hasText: 'S4' }).locator('td', { hasText: 'D5' }).count() === 1, 'rows of barcodes and IDs');
  await context.setOffline(false);
  await page.waitForFunction(() => document.querySelector('#msg').textContent === 'Sent: 1');
  failures.push(...await accessibilityProblems(page, 'offline desk, copy removed'));

  // A restart between the lends and Send Now ends the session: the page asks to sign in again,
  // keeps the queue, and sends it once staff have signed in from the link's own tab.
  await page.click('#copy');
  await page.waitForFunction(() => document.querySelector('#state').textContent.startsWith('Ready. '));
  await stopServer();
  await page.click('#tab-out');
  await scan('#student', 'K7');
  await scan('#book', 'OUT');
  await page.click('#tab-in');
  await scan('#book', 'S1');
  await page.click('#tab-out');
  await scan('#student', 'K7');
  await scan('#book', 'S1');
  check((await msg()).text === 'Shelf One out to Kim Other. It will be sent when you are back online.', 'lent again: ' + (await msg()).text);
  await startServer();
  await page.click('#sendNow');
  await page.waitForFunction(() => document.querySelector('#msg a') !== null);
  check((await msg()).text === 'Sign in again to send what is waiting. Sign In' && (await msg()).error, 'asks to sign in: ' + (await msg()).text);
  check(await page.getAttribute('#msg a', 'target') === '_blank' &&
        await page.getAttribute('#msg a', 'href') === '/login?next=%2Fdesk%2Foffline', 'the sign-in link');
  check(await waitingText() === '3 waiting to send' && (await stored('queue')).length === 3, 'the queue kept: ' + await waitingText());
  failures.push(...await accessibilityProblems(page, 'offline desk asking to sign in'));
  await shot('offline-sign-in.png');
  const [login] = await Promise.all([context.waitForEvent('page'), page.click('#msg a')]);
  await login.waitForLoadState();
  await login.fill('#f-username', 'head');
  await login.fill('#f-password', 'correct horse');
  await Promise.all([login.waitForURL((u) => u.pathname === '/desk/offline'), login.click('button')]);
  await page.bringToFront();
  await page.waitForFunction(() => document.querySelector('#msg').textContent === 'Sent: 3', null, { timeout: 10000 });
  check(await waitingText() === '', 'nothing waiting: ' + await waitingText());
  await login.close();
  check(dialogs.length === 0, 'no dialog: ' + dialogs.join(', '));
} catch (e) {
  failures.push('error: ' + (e.stack || e));
} finally {
  if (context) await context.close().catch(() => {});
  if (server) await stopServer().catch(() => {});
}

if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('offline desk: all checks passed');
