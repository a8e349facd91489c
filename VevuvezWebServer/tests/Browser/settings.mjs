// The settings pages in Debian's Chromium, each checked by axe-core; the General, Loans, Students and
// Sounds pages are tried further.
// Usage: node settings.mjs BASE_URL SESSION_TOKEN SCHOOL_NAME
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, token, schoolName] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();

async function open() {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  // Counts the oscillators the page starts.
  await context.addInitScript(() => {
    window.startedOscillators = 0;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) { window.startedOscillators++; return start.apply(this, args); };
  });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  page.on('dialog', (d) => { failures.push('dialog opened: ' + d.message()); d.dismiss(); });
  return { context, page };
}

async function shot(page, name) {
  if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name), fullPage: true });
}

async function accessible(page, where) {
  failures.push(...await accessibilityProblems(page, where));
}

const pages = [
  ['/settings', 'General'],
  ['/settings/loans', 'Loans'],
  ['/settings/students', 'Students'],
  ['/settings/sounds', 'Sounds'],
];

try {
  const { context, page } = await open();

  // The school's name is text everywhere: in the title, the frame and no element of its own.
  for (const [address, title] of pages) {
    await page.goto(base + address);
    check((await page.title()) === title + ' – ' + schoolName, address + ' title: ' + await page.title());
    check((await page.textContent('nav.side .sub')) === schoolName, address + ' school name shown as text');
    check(await page.evaluate(() => window.hit === undefined), address + ' ran the school name');
    check((await page.$$('img[onerror]')).length === 0, address + ' holds an element from the school name');
    check((await page.textContent('nav.subnav a.on')) === title, address + ' marked in the settings navigation');
    await accessible(page, address);
    await shot(page, 'settings' + address.replaceAll('/', '-') + '.png');
  }

  // Every settings page, and the rollover's plan, is checked too: no card heads itself with its page's title.
  await page.goto(base + '/settings');
  const sections = await page.$$eval('nav.subnav a', (links) => links.map((a) => a.getAttribute('href')));
  check(sections.length === 16, 'settings sections: ' + JSON.stringify(sections));
  for (const address of sections) {
    if (pages.some(([seen]) => seen === address)) continue;
    await page.goto(base + address);
    await accessible(page, address);
  }
  await page.goto(base + '/settings/yearend');
  await Promise.all([page.waitForURL(base + '/settings/yearend/plan'), page.click('button:text-is("Plan the Rollover…")')]);
  await accessible(page, '/settings/yearend/plan');

  // The try buttons sound while the library's sounds are off.
  await page.goto(base + '/settings/sounds');
  check(!(await page.isChecked('input[name="soundsEnabled"]')), 'sounds are off');
  await page.click('button:text-is("Book Out")');
  await page.waitForFunction(() => window.startedOscillators > 0, null, { timeout: 5000 })
    .catch(() => failures.push('Book Out started no oscillator'));

  // The General page saved by its own form.
  await page.goto(base + '/settings');
  await page.fill('#f-schoolName', 'Hill School');
  await page.fill('#f-studentIDDigits', '6');
  await Promise.all([page.waitForURL(base + '/settings'), page.click('form[action="/settings/save"] button')]);
  check((await page.textContent('.flash')) === 'Saved.', 'Saved. after the save');
  check((await page.inputValue('#f-schoolName')) === 'Hill School', 'the saved name in its field');
  check((await page.title()) === 'General – Hill School', 'the saved name in the title');
  check((await page.textContent('main')).includes('for example S000001.'), 'the example ID follows the digits');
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
console.log('settings browser checks passed');
