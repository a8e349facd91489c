// How the everyday pages sit at 1280 px in Debian's Chromium: the sidebar's column runs the whole
// page, placeholders show whole, buttons and links stay on one line, boxes keep their width, no
// page repeats its title and the icon is served. Each page is checked by axe-core.
// Usage: node look.mjs BASE_URL SESSION_TOKEN BOOK_ID
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token, bookID] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000).unref();

// The element's box measured in the page: its width, its lines of text, and whether its
// placeholder fits inside its content box in its own font.
const measure = (page, selector) => page.$eval(selector, (e) => {
  const style = getComputedStyle(e);
  const px = (v) => parseFloat(v) || 0;
  const box = e.getBoundingClientRect();
  // The lines its words are laid out on: one rectangle a line.
  const words = document.createRange();
  words.selectNodeContents(e);
  const lines = new Set([...words.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  const context = document.createElement('canvas').getContext('2d');
  context.font = style.font || `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = e.clientWidth - px(style.paddingLeft) - px(style.paddingRight);
  const placeholder = e.placeholder ? context.measureText(e.placeholder).width : 0;
  return { width: box.width, lines: e.tagName === 'INPUT' ? 1 : lines,
           placeholderFits: placeholder <= room + 0.5, placeholder, room };
});
const oneLine = async (page, selector, where) => {
  const m = await measure(page, selector);
  check(m.lines === 1, `${where}: ${selector} takes ${m.lines} lines`);
};
const placeholderShown = async (page, selector, where) => {
  const m = await measure(page, selector);
  check(m.placeholderFits, `${where}: ${selector}'s placeholder needs ${m.placeholder} px in ${m.room}`);
};

const browser = await launchChromium();
try {
  const { page } = await signedInPage(browser, base, token, failures, { width: 1280, height: 800 });

  const shot = async (name) => {
    if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: `${process.env.VV_SCREENSHOTS}/${name}.png` });
  };
  await page.goto(base + '/books');
  await shot('look-books');
  failures.push(...await accessibilityProblems(page, 'book list'));
  // The list is longer than the window: the sidebar's colour reaches the foot of the page.
  const column = await page.evaluate(() => {
    const layout = document.querySelector('.layout');
    const paint = getComputedStyle(layout).backgroundImage;
    return { paint, height: layout.getBoundingClientRect().height,
             page: document.documentElement.scrollHeight, window: innerHeight };
  });
  check(column.page > column.window, `the book list fits the window (${column.page} px), so nothing is shown`);
  check(column.height >= column.page - 1, `the layout is ${column.height} px of a ${column.page} px page`);
  check(column.paint.includes('gradient'), 'the layout paints no sidebar column: ' + column.paint);
  await placeholderShown(page, 'input[name=q]', '/books');
  await oneLine(page, 'a[href^="/bulk"]', '/books');

  await page.goto(base + '/books/' + bookID);
  await shot('look-book');
  failures.push(...await accessibilityProblems(page, 'book'));
  const count = await measure(page, 'input[name=count]');
  check(count.width >= 99, `the Add Copies count box is ${count.width} px`);
  await oneLine(page, 'form[action$="/copies"] button', 'Add Copies');
  await page.goto(base + '/books/new');
  await shot('look-new-book');
  await oneLine(page, 'button[formaction="/books/lookup"]', 'Look Up');
  const lookUp = await page.$eval('button[formaction="/books/lookup"]', (b) => b.scrollWidth <= b.clientWidth);
  check(lookUp, 'Look Up is narrower than its words');

  for (const [path, name] of [['/undo', 'recent changes'], ['/desk/offline', 'offline desk']]) {
    await page.goto(base + path);
    failures.push(...await accessibilityProblems(page, name));
    const headings = await page.$$eval('main h1, main h2', (hs) => hs.map((h) => h.textContent.trim()));
    const title = await page.$eval('main h1', (h) => h.textContent.trim());
    check(headings.filter((h) => h === title).length === 1, `${name}: "${title}" among ${JSON.stringify(headings)}`);
  }

  // No book of the week: the page still has its main heading.
  await page.goto(base + '/library');
  failures.push(...await accessibilityProblems(page, 'pupils home'));
  for (const width of [1280, 480]) {
    await page.setViewportSize({ width, height: 800 });
    await placeholderShown(page, '.card-prompt input[name=student]', `/library at ${width} px`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(base + '/library/me');
  failures.push(...await accessibilityProblems(page, 'my reading'));
  await placeholderShown(page, 'input[name=student]', '/library/me');

  const icon = await page.request.get(base + '/favicon.ico');
  check(icon.status() === 200 && (icon.headers()['content-type'] ?? '').startsWith('image/'),
        `/favicon.ico: ${icon.status()} ${icon.headers()['content-type']}`);
} catch (e) {
  failures.push('error: ' + e.message);
} finally {
  await browser.close();
}
finish(failures, 'look checks passed');
