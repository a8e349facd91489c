// The school-system page with a plan waiting, in Debian's Chromium, checked by axe-core.
// Usage: node schoolsystem.mjs BASE_URL SESSION_TOKEN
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

  await page.goto(base + '/settings/schoolsystem');
  check(await page.evaluate(() => window.hit === undefined), 'a roster name ran');
  check((await page.$$('img[onerror]')).length === 0, 'a roster name made an element');
  const preview = await page.locator('.card', { hasText: 'What will change' }).textContent();
  check(preview.includes('<script>window.hit=1</script> Roster'), 'the first leaver shown as text: ' + preview);
  check(preview.includes('"><img src=x onerror="window.hit=2"> Roster'), 'the second leaver shown as text');
  const status = await page.locator('.card', { hasText: 'Syncing' }).textContent();
  check(status.includes('Could not change <script>window.hit=1</script> Roster and "><img src=x onerror="window.hit=2">'),
    'the status line shown as text: ' + status);
  failures.push(...await accessibilityProblems(page, '/settings/schoolsystem with a plan'));
  await shot('settings-schoolsystem-plan.png');

  await Promise.all([page.waitForURL(base + '/settings/schoolsystem'),
    page.click('form[action="/settings/schoolsystem/discard"] button')]);
  check((await page.locator('.card', { hasText: 'What will change' }).count()) === 0, 'the plan gone after Cancel');
  check((await page.textContent('body')).includes('Nothing was changed.'), 'Nothing was changed. after Cancel');
  failures.push(...await accessibilityProblems(page, '/settings/schoolsystem after Cancel'));
  await shot('settings-schoolsystem.png');
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('school system page: all checks passed');
