// The staff's reading settings page in Debian's Chromium, checked by axe-core: a goal, a board,
// the chosen book and the family address that hold markup show as text, and the form saves a new
// leaderboard.
// Usage: node reading-settings.mjs BASE_URL SCRIPT_TEXT BREAKOUT_TEXT
// Exits 1 with the failed checks listed; a screenshot goes to $VV_SCREENSHOTS when it is set.

import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, script, breakout] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  const markupStaysText = async (where) => {
    check(await page.evaluate(() => window.hit === undefined), where + ': a shown value ran');
    check(await page.locator('img[onerror]').count() === 0, where + ': a shown value made an element');
  };

  await page.goto(base + '/settings/reading');
  await markupStaysText('the page');
  const body = await page.textContent('body');
  check(body.includes(breakout), 'the goal name as text');
  check(await page.locator('strong', { hasText: script }).count() === 1, 'the board heading as text');
  check((await page.inputValue('#f-lb0Subject')) === breakout, 'the board subject as text');
  check(body.includes('Chosen by staff: ' + script + ' Owls.'), 'the chosen title as text');
  check((await page.inputValue('#f-familyBaseURL')).includes(script + breakout), 'the family address as text');
  check(await page.locator('form[action="/settings/reading/familyemail"]').count() === 1, 'the e-mail form');
  failures.push(...await accessibilityProblems(page, '/settings/reading'));
  if (process.env.VV_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, 'settings-reading.png'), fullPage: true });
  }

  // A new board added with the Save button; the old one kept as it was.
  await page.fill('#f-familyBaseURL', 'https://lib.example');
  await page.fill('#f-lbNewName', 'Space fans');
  await page.selectOption('#f-lbNewMeasure', 'Pages read');
  await page.check('input[name="lbNewClass"]');
  await page.check('input[name="lbNewAdd"]');
  await Promise.all([
    page.waitForURL(base + '/settings/reading'),
    page.click('form[action="/settings/save"] > p > button'),
  ]);
  check((await page.textContent('.flash')) === 'Saved.', 'Saved. after the save');
  check((await page.inputValue('#f-lb1Name')) === 'Space fans', 'the new board listed second');
  check((await page.inputValue('#f-lb0Name')) === script, 'the old board kept');
  await markupStaysText('the saved page');
  failures.push(...await accessibilityProblems(page, '/settings/reading after saving'));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('reading settings: all checks passed');
