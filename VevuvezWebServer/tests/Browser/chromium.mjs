// Debian's Chromium for the browser tests, started by playwright-core (never a downloaded browser).

import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function chromiumPath() {
  if (process.env.VV_CHROMIUM) return process.env.VV_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (set VV_CHROMIUM)');
}

// Every page these browsers open is watched for Content-Security-Policy refusals: a page that
// tries to run a script the server's policy forbids fails the test script when it ends.
const refusals = [];
const watched = new WeakSet();
function watchPage(page) {
  if (watched.has(page)) return;
  watched.add(page);
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) refusals.push(m.text() + ' (' + m.location().url + ')');
  });
}
function watchContext(context) {
  context.pages().forEach(watchPage);
  context.on('page', watchPage);
  return context;
}
process.on('exit', (code) => {
  if (!refusals.length) return;
  console.log('Content-Security-Policy refusals:\n' + refusals.join('\n'));
  if (code === 0) process.exitCode = 1;
});

// Chromium keeps crash reports, caches and dconf's settings under the home folder even with a
// profile of its own; each script gives it a home of its own, gone when the script ends.
let home;
function privateHome() {
  if (!home) {
    home = mkdtempSync(join(tmpdir(), 'vv-chromium-home-'));
    process.on('exit', () => rmSync(home, { recursive: true, force: true }));
  }
  return { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
           XDG_CACHE_HOME: join(home, '.cache') };
}

// Chromium's sandbox can't start as root.
export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    env: privateHome(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    timeout: 30000,
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => watchContext(await newContext(options));
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    watchPage(page);
    return page;
  };
  return browser;
}

// A page in a context of its own, signed in by the session cookie; its console errors
// and page errors are added to `failures`.
export async function signedInPage(browser, base, token, failures, viewport = { width: 1200, height: 800 }) {
  const context = await browser.newContext({ viewport });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  return { context, page };
}

// Ends the script: the failed checks listed and exit 1, else the line saying they passed.
export function finish(failures, passed) {
  if (failures.length) {
    console.log(failures.join('\n'));
    process.exit(1);
  }
  console.log(passed);
}

// The same browser keeping its profile in `folder`, so that storage outlives a restart.
export async function launchPersistentChromium(folder, options = {}) {
  return watchContext(await chromium.launchPersistentContext(folder, {
    executablePath: chromiumPath(),
    env: privateHome(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    timeout: 30000,
    ...options,
  }));
}

// The same page at 1200×900 with `shot(name)`, which keeps a full-page screenshot in
// $VV_SCREENSHOTS when it is set.
export async function staffSessionPage(browser, base, token, failures) {
  const { page } = await signedInPage(browser, base, token, failures, { width: 1200, height: 900 });
  const shot = async (name) => {
    if (process.env.VV_SCREENSHOTS) {
      const { join } = await import('node:path');
      await page.screenshot({ path: join(process.env.VV_SCREENSHOTS, name), fullPage: true });
    }
  };
  return { page, shot };
}
