// The "Student Home" settings page in Debian's Chromium, checked by axe-core.
// Usage: node home.mjs BASE_URL SESSION_TOKEN
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { accessibilityProblems } from './axe.mjs';
import { launchChromium, staffSessionPage } from './chromium.mjs';

const [base, token] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

const script = '<script>window.hit=1</script>';
const image = '"><img src=x onerror="window.hit=2">';
const browser = await launchChromium();
try {
  const { page, shot } = await staffSessionPage(browser, base, token, failures);
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });

  await page.goto(base + '/settings/home');
  check(await page.evaluate(() => window.hit === undefined), 'a shown value ran');
  check((await page.$$('img[onerror]')).length === 0, 'a shown value made an element');
  const news = await page.locator('.card', { hasText: 'Library news' }).textContent();
  check(news.includes(script) && news.includes(image), 'the news item shown as text: ' + news);
  const listCard = page.locator('.card', { has: page.locator('form[action$="/delete"][data-q]') });
  const titles = await listCard.locator('table').textContent();
  check(titles.includes(script) && titles.includes(image), 'the title and author shown as text: ' + titles);
  check((await listCard.locator('input[name="name"]').inputValue()) === script, 'the list name as typed');
  check((await listCard.locator('input[name="audience"]').inputValue()) === image, 'the audience as typed');
  failures.push(...await accessibilityProblems(page, '/settings/home'));
  await shot('settings-home.png');

  // Dismissed, nothing is sent; accepted, the list goes.
  const questions = [];
  page.once('dialog', (d) => { questions.push(d.message()); d.dismiss(); });
  await listCard.locator('button.danger').click();
  await page.waitForTimeout(300);
  check(posts.length === 0, 'a dismissed question sent ' + posts.join(', '));
  page.once('dialog', (d) => { questions.push(d.message()); d.accept(); });
  await Promise.all([page.waitForURL(base + '/settings/home'), listCard.locator('button.danger').click()]);
  check(posts.length === 1 && posts[0].endsWith('/delete'), 'the accepted question sent the delete: ' + posts.join(', '));
  check(questions.length === 2 && questions.every((q) => q === "Supprimer l'ensemble de la liste ?"),
    'the translated question with its apostrophe: ' + JSON.stringify(questions));
  check((await page.locator('form[action$="/delete"][data-q]').count()) === 0, 'the list gone');
  failures.push(...await accessibilityProblems(page, '/settings/home after deleting the list'));
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('student home page: all checks passed');
