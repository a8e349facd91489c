// Each interface language in Debian's Chromium: chosen on the settings page, then a staff page
// (the books list), a count on the year end's page, the page of an address that isn't there and a
// pupils' page (the library's home) carry the language's code in their lang attribute and show its
// texts, as the build's tables give them. Each page is checked by axe-core.
// Usage: node languages.mjs BASE_URL SESSION_TOKEN RESOURCE_FOLDER...
// (the resource folders whose tables the pages merge, in the server's order).
// Exits 1 with the failed checks listed.

import fs from 'node:fs';
import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token, ...folders] = process.argv.slice(2);
const codes = ['de', 'es', 'fr', 'ja', 'nl', 'it', 'ru', 'zh-Hans', 'pt-BR', 'ko'];
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 240000).unref();

// The texts of one language as the server merges them: later folders win.
const tableOf = (code) => {
  const strings = {};
  let found = false;
  for (const folder of folders) {
    const file = path.join(folder, 'Resources', 'Localization', code + '.json');
    if (!fs.existsSync(file)) continue;
    found = true;
    Object.assign(strings, JSON.parse(fs.readFileSync(file, 'utf8')).strings ?? {});
  }
  return found ? strings : null;
};

const browser = await launchChromium();
try {
  const { page } = await signedInPage(browser, base, token, failures);
  await page.goto(base + '/settings');
  const offered = await page.$$eval('#f-language option', (os) => os.map((o) => o.value));
  check(JSON.stringify(offered) === JSON.stringify(['System', 'de', 'en', ...codes.slice(1)]),
        'the language menu offers ' + offered);

  for (const code of codes) {
    const table = tableOf(code);
    if (!table) {
      failures.push(code + ': no table in the build');
      continue;
    }
    const t = (english) => {
      check(english in table, code + ': the table has no ' + JSON.stringify(english));
      return table[english] ?? english;
    };
    await page.goto(base + '/settings');
    await page.selectOption('#f-language', code);
    await Promise.all([page.waitForNavigation(), page.locator('form:has(#f-language) button').click()]);
    check(await page.$eval('#f-language', (s) => s.value) === code, code + ': the language was not saved');

    await page.goto(base + '/books');
    const lang = () => page.evaluate(() => document.documentElement.lang);
    check(await lang() === code, code + ': the staff page says lang=' + await lang());
    const heading = (await page.textContent('main h1'))?.trim();
    check(heading === t('Books'), code + ': the books page is headed ' + JSON.stringify(heading));
    const nav = await page.textContent('nav');
    for (const english of ['Desk', 'Students', 'Reports']) {
      check(nav.includes(t(english)), code + ': the staff menu lacks ' + JSON.stringify(t(english)));
    }
    check((await page.title()).startsWith(t('Books')), code + ': page title ' + await page.title());
    failures.push(...await accessibilityProblems(page, code + ' books'));

    await page.goto(base + '/settings/yearend');
    const out = (await page.textContent('form[action="/settings/yearend/returnall"] p'))?.trim();
    // Japanese, Chinese and Korean have one form for every count: the other text's.
    const one = ['ja', 'zh-Hans', 'ko'].includes(code) ? t('%@ books are out.') : t('%@ book is out.');
    check(out === one.replace('%@', '1'), code + ': one book out reads ' + JSON.stringify(out));
    check(!/\w\((s|e|en|n|es|x)\)/.test(await page.textContent('main')), code + ': the year end writes "(s)"');
    failures.push(...await accessibilityProblems(page, code + ' year end'));

    // A page of its own, since the browser tells of every 404 on the console the staff page watches.
    const lost = await browser.newPage();
    const missing = await lost.goto(base + '/no-such-page');
    check(missing.status() === 404, code + ': a missing page answers ' + missing.status());
    const lostLang = await lost.evaluate(() => document.documentElement.lang);
    check(lostLang === code, code + ': the missing page says lang=' + lostLang);
    const missingHeading = (await lost.textContent('main h1'))?.trim();
    check(missingHeading === t('Page not found'), code + ': the missing page is headed ' + JSON.stringify(missingHeading));
    failures.push(...await accessibilityProblems(lost, code + ' missing page'));
    await lost.close();

    await page.goto(base + '/library');
    check(await lang() === code, code + ': the pupils page says lang=' + await lang());
    const tabs = await page.textContent('.libtabs');
    for (const english of ['Home', 'Search']) {
      check(tabs.includes(t(english)), code + ': the pupils tabs lack ' + JSON.stringify(t(english)));
    }
    failures.push(...await accessibilityProblems(page, code + ' library'));
  }
} catch (e) {
  failures.push('stopped: ' + e.message);
} finally {
  await browser.close();
}
finish(failures, 'every language shown on a staff page and a pupils page');
