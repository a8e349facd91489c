// Debian's Chromium for the browser tests, started by playwright-core (never a downloaded browser).

import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

function chromiumPath() {
  if (process.env.VV_CHROMIUM) return process.env.VV_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (set VV_CHROMIUM)');
}

// Chromium's sandbox can't start as root.
export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    timeout: 30000,
  });
}

// A page of a signed-in staff session at 1200×900 whose console errors and page errors are added
// to `failures`; `shot(name)` keeps a full-page screenshot in $VV_SCREENSHOTS when it is set.
export async function staffSessionPage(browser, base, token, failures) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  const shot = async (name) => {
    if (process.env.VV_SCREENSHOTS) {
      const { join } = await import('node:path');
      await page.screenshot({ path: join(process.env.VV_SCREENSHOTS, name), fullPage: true });
    }
  };
  return { page, shot };
}
