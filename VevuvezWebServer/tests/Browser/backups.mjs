// The backups page, a restore through its confirmation and the data-protection page in Debian's
// Chromium, each checked by axe-core.
// Usage: node backups.mjs BASE_URL SESSION_TOKEN SCHOOL_NAME RECOVERY_KEY
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, token, schoolName, recoveryKey] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();

async function shot(page, name) {
  if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name), fullPage: true });
}

// The school's name is text: in the title and no element of its own.
async function visited(page, where) {
  check((await page.title()).endsWith(schoolName), where + ' title: ' + await page.title());
  check(await page.evaluate(() => window.hit === undefined), where + ' ran the school name');
  check((await page.$$('img[onerror]')).length === 0, where + ' holds an element from the school name');
  failures.push(...await accessibilityProblems(page, where));
  await shot(page, 'backups' + where.replaceAll('/', '-') + '.png');
}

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
  page.on('dialog', (d) => { failures.push('dialog opened: ' + d.message()); d.dismiss(); });

  // The recovery key is in a closed disclosure until it is opened.
  await page.goto(base + '/settings/dataprotection');
  await visited(page, '/settings/dataprotection');
  const key = page.locator('details code');
  check(!(await key.isVisible()), 'the recovery key is hidden until opened');
  await page.click('summary:text-is("Show Recovery Key")');
  check(await key.isVisible(), 'the recovery key shows once opened');
  check((await key.textContent()) === recoveryKey && recoveryKey.length === 71, 'the 71-character key');

  await page.goto(base + '/settings/backups');
  await visited(page, '/settings/backups');
  await Promise.all([page.waitForURL(base + '/settings/backups'), page.click('button:text-is("Back Up Now")')]);
  check((await page.textContent('.flash')).startsWith('Backed up to '), 'the backup flashed');

  await Promise.all([page.waitForURL(/\/settings\/backups\/restore\?name=/), page.click('table a:text-is("Restore…")')]);
  check((await page.textContent('.card p')).includes('(0 books · 0 students · 0 books out)'), 'what the backup holds');
  await visited(page, '/settings/backups/restore');
  await Promise.all([page.waitForURL(base + '/settings/backups/restore'), page.click('button:text-is("Restore Backup")')]);
  check((await page.textContent('body')).includes('Restored the backup. What was there before is saved as Library-'),
    'the restore said what it kept');
  failures.push(...await accessibilityProblems(page, 'the restore done'));
  check(await page.evaluate(() => window.hit === undefined), 'the restore done ran the school name');
  await Promise.all([page.waitForURL(/\/login\?next=/), page.click('a:text-is("Continue")')]);
  check((await page.$('form[action="/login"]')) !== null, 'Continue leads to signing in');
} catch (e) {
  failures.push('stopped: ' + e.message);
}
await browser.close();
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('backup pages: all checks passed');
