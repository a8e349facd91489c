// The reminders page and the e-mail settings page in Debian's Chromium, checked by axe-core.
// Usage: node mail.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium, staffSessionPage } from './chromium.mjs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const browser = await launchChromium();
try {
  const { page, shot } = await staffSessionPage(browser, base, token, failures);
  const nothingRan = async (where) => {
    check(await page.evaluate(() => window.hit === undefined), where + ': a shown value ran');
    check((await page.$$('img[onerror]')).length === 0, where + ': a shown value made an element');
  };

  await page.goto(base + '/reminders');
  await nothingRan('due list');
  const due = await page.textContent('table');
  check(due.includes('<script>window.hit=1</script>'), 'the name shown as text in the due list');
  check(due.includes('"><img src=x onerror="window.hit=2">'), 'the title shown as text in the due list');
  check(due.includes('No email address on file'), 'the pupil without an address marked');
  failures.push(...await accessibilityProblems(page, '/reminders'));
  await shot('reminders.png');

  await Promise.all([page.waitForURL(base + '/reminders'), page.click('form[action="/reminders/send"] button')]);
  check((await page.textContent('.flash')) === '1 email sent.', 'the flash after Send Now');
  await nothingRan('log');
  const log = await page.locator('.card', { hasText: 'Recently sent' }).textContent();
  check(log.includes('✓ <script>window.hit=1</script> Pupil · Overdue · "><img src=x onerror="window.hit=2">'),
    'the log row shown as text: ' + log);
  failures.push(...await accessibilityProblems(page, '/reminders after sending'));
  await shot('reminders-sent.png');

  await page.goto(base + '/settings/email');
  await nothingRan('class teachers');
  check((await page.inputValue('#f-smtpPassword')) === '', 'the password field empty');
  failures.push(...await accessibilityProblems(page, '/settings/email'));
  await shot('settings-email.png');

  // Security changed in the select: the usual port follows on saving.
  await page.fill('#f-smtpPort', '587');
  await page.selectOption('#f-smtpSecurity', 'SSL/TLS (usually port 465)');
  await Promise.all([page.waitForURL(base + '/settings/email'), page.click('form[action="/settings/email/save"] p.row button:not([formaction])')]);
  check((await page.textContent('.flash')) === 'Saved.', 'Saved. after the save');
  check((await page.inputValue('#f-smtpPort')) === '465', 'the port followed the security');
  failures.push(...await accessibilityProblems(page, '/settings/email after saving'));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('mail pages: all checks passed');
