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

// The same browser keeping its profile in `folder`, so that storage outlives a restart.
export function launchPersistentChromium(folder, options = {}) {
  return chromium.launchPersistentContext(folder, {
    executablePath: chromiumPath(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    timeout: 30000,
    ...options,
  });
}
