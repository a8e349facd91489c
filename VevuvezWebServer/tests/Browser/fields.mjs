// The custom field controls and the Fields page in Debian's Chromium: the controls filled and sent
// as an urlencoded and as a multipart form and read back by the server, then a field added and one
// deleted, its question dismissed once and accepted once; each page checked by axe-core.
// Usage: node fields.mjs BASE_URL SESSION_TOKEN HOSTILE SHELF WEIGHT BOUGHT LEVEL SIGNED DAMAGED NAMED
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token, hostile, shelf, weight, bought, level, signed, damaged, named] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();
const flash = (page) => page.evaluate(() => document.querySelector('.flash[role=status]')?.textContent ?? null);

try {
  const { context, page } = await signedInPage(browser, base, token, failures);

  for (const [multipart, choice, tick] of [['0', hostile, true], ['1', '', false]]) {
    const how = multipart === '1' ? 'multipart' : 'urlencoded';
    await page.goto(base + '/test/fields?entity=book&multipart=' + multipart);
    check(await page.evaluate(() => window.hit) === undefined, 'a hostile name ran as script (' + how + ')');
    check(await page.textContent(`label[for="f-cf${named}"]`) === hostile, 'the hostile label as text');
    failures.push(...await accessibilityProblems(page, 'controls ' + how));
    await page.fill('#f-cf' + shelf, '  Top shelf  ');
    await page.fill('#f-cf' + weight, '2.5');
    await page.fill('#f-cf' + bought, '2024-03-05');
    await page.selectOption('#f-cf' + level, choice);
    if (tick) await page.check(`input[type=checkbox][name="cf${signed}"]`);
    await page.fill('#f-cf' + named, hostile);
    await Promise.all([page.waitForNavigation(), page.click('button:text-is("Send")')]);
    const back = JSON.parse(await page.evaluate(() => document.body.innerText));
    const expected = {
      [shelf]: 'Top shelf', [weight]: '2.5', [bought]: '2024-03-05', [level]: choice,
      [signed]: tick ? 'yes' : 'no', [damaged]: 'no', [named]: hostile,
    };
    const same = Object.keys(back).length === Object.keys(expected).length &&
      Object.entries(expected).every(([id, value]) => back[id] === value);
    check(same, how + ' read back as ' + JSON.stringify(back));
  }

  // A field added through the page's own form.
  await page.goto(base + '/settings/fields');
  failures.push(...await accessibilityProblems(page, 'fields page'));
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Add Book Field")')]);
  failures.push(...await accessibilityProblems(page, 'new field form'));
  await page.fill('#f-name', 'Colour');
  await page.selectOption('#f-kind', 'choice');
  await page.fill('#f-choices', 'Red, Blue');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Save Field")')]);
  check(await flash(page) === 'Saved.', 'flash after saving: ' + await flash(page));
  check(await page.locator('span.muted', { hasText: 'Choice: Red, Blue' }).count() === 1, 'the new field listed');

  // Deleting "Shelf": dismissed once (nothing sent), then accepted.
  let deletes = 0;
  page.on('request', (r) => { if (r.url().endsWith('/delete')) deletes++; });
  const form = `form[action="/settings/fields/${shelf}/delete"]`;
  let asked = null;
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click(form + ' button');
  await page.waitForTimeout(300);
  check(asked === 'Delete the field “Shelf”? Everything entered in it will be deleted.', 'the question: ' + asked);
  check(deletes === 0, 'a dismissed question sent the form');
  check(await page.locator(form).count() === 1, 'the field went after a dismissed question');
  page.once('dialog', (d) => d.accept());
  await Promise.all([page.waitForNavigation(), page.click(form + ' button')]);
  check(deletes === 1, 'the accepted question sent ' + deletes + ' posts');
  check(await flash(page) === 'Saved.', 'flash after deleting: ' + await flash(page));
  check(await page.locator(form).count() === 0, 'the field is still listed');
  check(await page.evaluate(() => window.hit) === undefined, 'a hostile name ran as script on the page');
  failures.push(...await accessibilityProblems(page, 'fields page after delete'));
  await context.close();
} catch (e) {
  failures.push('failed: ' + e.message);
} finally {
  await browser.close();
}

finish(failures, 'custom field checks passed');
