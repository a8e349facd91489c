// The year-end pages in Debian's Chromium: return all dismissed, then the rollover's plan, preview,
// confirmation, Back and apply clicked through; each page checked by axe-core.
// Usage: node yearend.mjs BASE_URL SESSION_TOKEN HOSTILE_NAME
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, token, hostile] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();

async function visited(page, where) {
  check(await page.evaluate(() => window.hit === undefined), where + ' ran a name');
  check((await page.$$('img[onerror]')).length === 0, where + ' holds an element from a name');
  failures.push(...await accessibilityProblems(page, where));
  if (process.env.VV_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, 'yearend-' + where + '.png'), fullPage: true });
  }
}

// The plan's fields as the form holds them: name and value, ticked boxes only.
const planOf = (page) => page.$$eval('form input[name^="yto:"], form input[name^="fto:"], form input[name^="yleave:"], form input[name="returnLeaversBooks"]',
  (inputs) => inputs.filter((i) => i.type !== 'checkbox' || i.checked).map((i) => i.name + '=' + i.value));

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  let returnAllPosts = 0;
  page.on('request', (r) => { if (r.url().endsWith('/settings/yearend/returnall')) returnAllPosts++; });

  await page.goto(base + '/settings/yearend');
  await visited(page, 'page');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('button:text-is("Return All Books…")');
  await page.waitForTimeout(300);
  check(asked === 'Return the 1 book that is out?', 'the question asked: ' + asked);
  check(returnAllPosts === 0, 'a dismissed question sends nothing');
  page.on('dialog', (d) => { failures.push('dialog opened: ' + d.message()); d.dismiss(); });

  await Promise.all([page.waitForURL(base + '/settings/yearend/plan'), page.click('button:text-is("Plan the Rollover…")')]);
  await visited(page, 'plan');
  const suggested = await planOf(page);
  check(suggested.includes('yto:' + hostile + ' Year 7=' + hostile + ' Year 8'), 'the year rule as text: ' + JSON.stringify(suggested));
  check(suggested.some((f) => f.startsWith('fto:' + hostile + ' Year 7|' + hostile + ' 7A=' + hostile)), 'the form rule as text: ' + JSON.stringify(suggested));

  await Promise.all([page.waitForURL(base + '/settings/yearend/preview'), page.click('button:text-is("Check the Changes")')]);
  await visited(page, 'preview');
  const names = await page.$$eval('div.card table td:first-child', (cells) => cells.map((c) => c.textContent));
  check(names.includes(hostile + ' S1'), 'the student named as text: ' + JSON.stringify(names));
  const previewed = await planOf(page);

  await Promise.all([page.waitForURL(base + '/settings/yearend/confirm'), page.click('button:text-is("Apply Rollover…")')]);
  await visited(page, 'confirm');
  const hidden = await page.$$eval('form input[type="hidden"]', (inputs) => inputs.map((i) => i.name + '=' + i.value));
  check(hidden.includes('yto:' + hostile + ' Year 7=' + hostile + ' Year 8'), 'the hidden plan round-trips the names');
  await Promise.all([page.waitForURL(base + '/settings/yearend/preview'), page.click('button:text-is("Back")')]);
  check(JSON.stringify(await planOf(page)) === JSON.stringify(previewed), 'Back returns the same plan');

  await Promise.all([page.waitForURL(base + '/settings/yearend/confirm'), page.click('button:text-is("Apply Rollover…")')]);
  await Promise.all([page.waitForURL(base + '/settings/yearend'), page.click('button:text-is("Apply Rollover")')]);
  check((await page.textContent('.flash')).startsWith('1 student moved up and 1 left the school.'), 'the rollover reported: ' + await page.textContent('.flash'));
  check((await page.$('a:text-is("Undo Last Rollover…")')) !== null, 'the undo is offered');
  await visited(page, 'after');
} catch (e) {
  failures.push('stopped: ' + e.message);
}
await browser.close();
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('year-end pages: all checks passed');
