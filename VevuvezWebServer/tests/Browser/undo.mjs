// The undo page and the feedback forms in Debian's Chromium: a loan taken back through the frame's
// undo link, then a problem report and a feature request sent, each page checked by axe-core.
// Usage: node undo.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed.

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

  // A loan at the desk, then the frame's undo link and the page's Undo button.
  await page.goto(base + '/?mode=out&s=A1');
  await page.fill('#book', 'FREE');
  await Promise.all([page.waitForNavigation(), page.press('#book', 'Enter')]);
  const link = page.locator('a[href="/undo"]', { hasText: 'Undo ' });
  check(await link.count() === 1, 'the frame\'s undo link');
  await Promise.all([page.waitForNavigation(), link.click()]);
  check(where(page) === '/undo', 'after the undo link: ' + where(page));
  check(await page.textContent('main h1') === 'Recent changes', 'the heading');
  failures.push(...await accessibilityProblems(page, 'undo list'));
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Undo")')]);
  check((await flash(page))?.startsWith('Undone: '), 'undo flash: ' + await flash(page));
  check(await page.locator('p.muted', { hasText: 'Nothing to undo.' }).count() === 1, 'nothing left');
  failures.push(...await accessibilityProblems(page, 'undo list emptied'));

  // A report of an issue and a feature request, each from the frame's link.
  for (const [label, heading] of [['Report an Issue', 'Report an Issue'], ['Feature Request', 'Feature Request']]) {
    await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${label}")`)]);
    check(await page.textContent('main h1') === heading, 'heading of ' + label);
    check(await page.isEnabled('button:text-is("Send")'), 'Send enabled for ' + label);
    failures.push(...await accessibilityProblems(page, label + ' form'));
    if (label === 'Report an Issue') await page.selectOption('#f-kind', 'Question');
    await page.fill('#f-email', 'ann@school.org');
    await page.fill('#f-subject', label + ' from the browser');
    await page.fill('#f-details', 'Sent by the browser test.');
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Send")')]);
    check(where(page) === '/', 'after sending ' + label + ': ' + where(page));
    check((await flash(page))?.startsWith('Thank you. Your report has been sent'), 'thanks: ' + await flash(page));
  }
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
console.log('undo and feedback checks passed');
