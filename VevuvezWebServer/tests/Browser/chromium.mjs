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
export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath(),
    env: privateHome(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    timeout: 30000,
  });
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
export function launchPersistentChromium(folder, options = {}) {
  return chromium.launchPersistentContext(folder, {
    executablePath: chromiumPath(),
    env: privateHome(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    timeout: 30000,
    ...options,
  });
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
