// The labels and cards pages in Debian's Chromium: Print opens the document in a new tab that
// prints once, shortly after it loads, while the card preview never prints; both documents are
// saved as PDF for the test to read; photos are added from several files at once. Every page is
// checked by axe-core.
// Usage: node labels.mjs BASE_URL SESSION_TOKEN OUT_FOLDER PHOTO_FILE...
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, token, out, ...photos] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash[role=status]')?.textContent ?? null);
const summary = (page) => page.textContent('form.card p.row span.muted');
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// Every document counts its calls of print instead of opening the dialog.
const stubPrint = () => {
  window.__prints = [];
  window.print = () => window.__prints.push(performance.now() - (window.__loadedAt ?? NaN));
  window.addEventListener('load', () => { window.__loadedAt = performance.now(); }, { capture: true, once: true });
};

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  await context.addInitScript(stubPrint);
  const watch = (page) => {
    page.setDefaultTimeout(15000);
    page.on('console', (m) => {
      if (m.type() === 'error') {
        failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
      }
    });
    page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  };
  context.on('page', watch);
  const page = await context.newPage();

  await page.goto(base + '/labels');
  check(await summary(page) === '22 labels on 2 pages', 'labels summary: ' + await summary(page));
  failures.push(...await accessibilityProblems(page, 'book labels'));
  const [tab] = await Promise.all([context.waitForEvent('page'), page.click('button:text-is("Print")')]);
  await tab.waitForLoadState('load');
  await sleep(1000);
  const url = new URL(tab.url());
  check(url.pathname === '/labels/print', 'the new tab: ' + tab.url());
  const prints = await tab.evaluate(() => window.__prints);
  check(prints.length === 1, 'printed once: ' + JSON.stringify(prints));
  check(prints[0] >= 250 && prints[0] < 900, 'printed about 300 ms after load: ' + prints[0]);
  await tab.pdf({ path: out + '/labels.pdf', preferCSSPageSize: true, printBackground: true });
  await tab.close();

  // Cards on a Letter sheet of 8: the preview shows them and never prints.
  await page.goto(base + '/labels?kind=cards');
  await page.selectOption('#f-sheet', '2');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Update")')]);
  check(await summary(page) === '10 cards on 2 pages', 'cards summary: ' + await summary(page));
  const frame = page.frameLocator('iframe[title="Preview"]');
  check(await frame.locator('.cell').count() === 10, 'the preview\'s cards');
  await sleep(800);
  const previewPrints = await page.frames().find((f) => f.url().includes('preview=1'))?.evaluate(() => window.__prints);
  check(JSON.stringify(previewPrints) === '[]', 'the preview never prints: ' + JSON.stringify(previewPrints));
  failures.push(...await accessibilityProblems(page, 'student cards'));
  const [cards] = await Promise.all([context.waitForEvent('page'), page.click('button:text-is("Print")')]);
  await cards.waitForLoadState('load');
  await sleep(800);
  check((await cards.evaluate(() => window.__prints)).length === 1, 'the cards print once');
  await cards.pdf({ path: out + '/cards.pdf', preferCSSPageSize: true, printBackground: true });
  await cards.close();

  // Photos from several files at once.
  await page.setInputFiles('input[name=files]', photos);
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Add Photos from a Folder…")')]);
  check(new URL(page.url()).search === '?kind=cards', 'back on the cards tab: ' + page.url());
  const said = await flash(page);
  check(said === '3 photos added. 1 skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): nobody.jpg',
        'photo flash: ' + said);
  check(await page.frameLocator('iframe[title="Preview"]').locator('img.photo').count() === 3, 'photos on the cards');
  failures.push(...await accessibilityProblems(page, 'student cards after the photos'));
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
console.log('labels and cards checks passed');
