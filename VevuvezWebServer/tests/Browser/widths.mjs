// Every staff page at 390 px in Debian's Chromium: none is wider than the phone, and every
// button, link and field of its main region is on the screen or in a region of its own that
// scrolls sideways. The pages are those the list names and every page their links reach (one of
// each kind: /books/3 stands for every book). Then every printed page, at 390 and 1280 px: axe-core,
// one main region and one heading structure (a single h1 in it, no level skipped).
// Usage: node widths.mjs BASE_URL SESSION_TOKEN PAGES_JSON   ({"staff": [paths], "printed": [paths]})
// Prints each staff page's width; exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';
import { readFileSync } from 'node:fs';

const [base, token, listFile] = process.argv.slice(2);
const list = JSON.parse(readFileSync(listFile, 'utf8'));
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 600000).unref();

const phone = 390;
// Links that are no page of their own: files, sign-out, pupils' and families' pages, the look switch,
// and the printed pages, which are checked below.
const notAPage = /^\/(api|library|family|mascot|ratings|cover|logo|appearance|login|welcome|desk\/offline\/)|csv=1|pdf=1|\/csv$|\/print|print=1|download|template|\/photo|\/receipt/;
// One page of each kind: numbers in the path and the query stand for any number.
const kindOf = (url) => {
  const u = new URL(url);
  const query = [...u.searchParams.entries()].filter(([k]) => k !== 'page')
    .map(([k, v]) => k + '=' + v.replace(/\d+/g, 'N')).sort().join('&');
  return u.pathname.replace(/\d+/g, 'N') + '?' + query;
};

// The page's width, and what of its main region lies past the screen's right edge without a
// sideways-scrolling region around it.
const measure = (page) => page.evaluate((screen) => {
  const scrolls = (e) => {
    for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (/(auto|scroll)/.test(style.overflowX) && p.getBoundingClientRect().right <= screen + 1) return true;
    }
    return false;
  };
  const cut = [...document.querySelectorAll('main button, main a, main input, main select, main textarea')]
    .filter((e) => e.offsetParent !== null && e.type !== 'hidden')
    .filter((e) => e.getBoundingClientRect().right > screen + 1 && !scrolls(e))
    .map((e) => e.tagName.toLowerCase() + ' "' + (e.textContent || e.name || e.getAttribute('aria-label') || '').trim().slice(0, 30) + '"');
  // The innermost elements past the edge, to name what widens a page that is too wide.
  const wide = [...document.querySelectorAll('body *')]
    .filter((e) => e.getBoundingClientRect().right > screen + 1 && ![...e.children].some((c) => c.getBoundingClientRect().right > screen + 1))
    .map((e) => e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ').join('.') : ''));
  return { width: document.documentElement.scrollWidth, cut: [...new Set(cut)].slice(0, 5), wide: [...new Set(wide)].slice(0, 5) };
}, phone);

const browser = await launchChromium();
try {
  const { page } = await signedInPage(browser, base, token, failures, { width: phone, height: 800 });
  const queue = list.staff.map((path) => base + path);
  const seen = new Set(queue.map(kindOf));
  const widths = [];
  while (queue.length && widths.length < 300) {
    const url = queue.shift();
    const answer = await page.goto(url);
    if (!answer || !answer.ok() || !(answer.headers()['content-type'] ?? '').startsWith('text/html')) continue;
    const here = new URL(page.url());
    if (here.origin !== base.replace(/\/$/, '') || notAPage.test(here.pathname + here.search)) continue;
    const where = here.pathname + here.search;
    const { width, cut, wide } = await measure(page);
    widths.push(`${where} ${width}`);
    check(width <= phone, `${where} is ${width} px wide at ${phone} px (${wide.join(', ')})`);
    check(cut.length === 0, `${where} at ${phone} px leaves past the screen: ${cut.join(', ')}`);
    const links = await page.$$eval('a[href]', (as) => as.map((a) => a.href));
    for (const link of links) {
      const u = new URL(link);
      if (u.origin !== here.origin || notAPage.test(u.pathname + u.search)) continue;
      const kind = kindOf(link);
      if (seen.has(kind)) continue;
      seen.add(kind);
      queue.push(u.origin + u.pathname + u.search);
    }
  }
  console.log(`staff pages at ${phone} px (page, width):\n` + widths.join('\n'));
  check(widths.length >= list.staff.length, `only ${widths.length} staff pages were measured`);

  // The pupils' pages as a pupil opens them: the library, a book, and "My reading" after typing an ID.
  const pupils = await browser.newContext({ viewport: { width: phone, height: 800 } });
  const pupil = await pupils.newPage();
  const measured = async (where) => {
    const { width, cut, wide } = await measure(pupil);
    widths.push(`${where} ${width}`);
    check(width <= phone, `${where} is ${width} px wide at ${phone} px (${wide.join(', ')})`);
    check(cut.length === 0, `${where} at ${phone} px leaves past the screen: ${cut.join(', ')}`);
  };
  for (const path of list.pupil ?? []) {
    const answer = await pupil.goto(base + path);
    check(answer && answer.ok(), `${path} answered ${answer && answer.status()}`);
    await measured(path);
  }
  if (list.pupilNumber) {
    await pupil.goto(base + '/library/me');
    await pupil.fill('#student', list.pupilNumber);
    await Promise.all([pupil.waitForNavigation(), pupil.press('#student', 'Enter')]);
    await measured('/library/me');
  }
  await pupils.close();
  console.log(`pupils' pages at ${phone} px (page, width):\n` + widths.slice(-((list.pupil ?? []).length + 1)).join('\n'));

  // The sheet of cards as the labels page previews it (found by its address: its title is translated).
  await page.goto(base + '/labels?kind=cards');
  const cards = await page.$eval('iframe[src*="/labels/print"]', (f) => f.src);
  for (const width of [phone, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    for (const path of [...list.printed, cards]) {
      const url = path.startsWith('http') ? path : base + path;
      await page.goto(url);
      const where = `the printed page ${path.replace(base, '')} at ${width} px`;
      failures.push(...await accessibilityProblems(page, where));
      const structure = await page.evaluate(() => {
        const levels = [...document.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((h) => Number(h.tagName[1]));
        const skipped = levels.some((level, i) => level > (i ? levels[i - 1] : 0) + 1);
        return { mains: document.querySelectorAll('main').length, ones: document.querySelectorAll('h1').length,
                 inMain: document.querySelectorAll('main h1').length, skipped, levels: levels.join(' ') };
      });
      check(structure.mains === 1, `${where} has ${structure.mains} main regions`);
      check(structure.ones === 1 && structure.inMain === 1,
        `${where} has ${structure.ones} h1 headings, ${structure.inMain} of them in its main region`);
      check(!structure.skipped, `${where} skips a heading level: ${structure.levels}`);
    }
  }
} catch (e) {
  failures.push('error: ' + e.message);
} finally {
  await browser.close();
}
finish(failures, 'every staff page fits a phone and every printed page passes');
