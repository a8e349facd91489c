// The pages a phone and a screen reader meet, at 390 px and at 1280 px in Debian's Chromium: the
// desk's entry boxes take the width, and axe-core over the desk, the On Loan list (its marked
// entry's count), a receipt, a sheet of labels and of cards, the pupils' top readers without a
// board and a family link that no longer works, each with its main region and main heading.
// Usage: node phone.mjs BASE_URL SESSION_TOKEN STUDENT_NUMBER STUDENT_ID
// Exits 1 with the failed checks listed.

import { accessibilityProblems } from './axe.mjs';
import { finish, launchChromium, signedInPage } from './chromium.mjs';

const [base, token, number, student] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 180000).unref();

// The entry box's width beside its row's.
const entry = (page, selector) => page.$eval(selector, (e) => ({
  box: e.getBoundingClientRect().width, row: e.parentElement.getBoundingClientRect().width,
}));

const browser = await launchChromium();
try {
  const { page } = await signedInPage(browser, base, token, failures, { width: 390, height: 800 });
  // The sheets as they print, never printing: the labels of every book, and the cards the preview shows.
  const labels = base + '/labels/print?preview=1';
  await page.goto(base + '/labels?kind=cards');
  const cards = await page.$eval('iframe[title="Preview"]', (f) => f.src);

  for (const width of [390, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    const at = ` at ${width} px`;
    await page.goto(base + '/?mode=out&s=' + encodeURIComponent(number));
    failures.push(...await accessibilityProblems(page, 'the desk with a pupil' + at));
    // The box takes what its buttons leave of the row, and a line of its own when they don't fit.
    const wide = (m) => m.box >= m.row * 0.6;
    for (const selector of ['#s', '#book']) {
      const m = await entry(page, selector);
      check(wide(m), `the desk's ${selector} is ${m.box} px of its ${m.row} px row${at}`);
    }
    await page.goto(base + '/?mode=in');
    failures.push(...await accessibilityProblems(page, 'checking in' + at));
    const checkIn = await entry(page, '#book');
    check(wide(checkIn), `checking in, the book box is ${checkIn.box} px of ${checkIn.row}${at}`);

    await page.goto(base + '/loans');
    check(await page.locator('nav.side a.on .badge').count() === 1, 'On Loan is marked with its count' + at);
    // axe leaves text under opacity for a person to judge: the count's colour as drawn on the fill.
    const ratio = await page.$eval('nav.side a.on .badge', (badge) => {
      const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
      const fill = rgb(getComputedStyle(badge.parentElement).backgroundColor);
      const opacity = Number(getComputedStyle(badge).opacity);
      const drawn = rgb(getComputedStyle(badge).color).map((c, i) => c * opacity + fill[i] * (1 - opacity));
      const luminance = (c) => {
        const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const [a, b] = [luminance(drawn), luminance(fill)];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    });
    check(ratio >= 4.5, `the marked entry's count has a contrast of ${ratio.toFixed(2)}:1${at}`);
    failures.push(...await accessibilityProblems(page, 'the On Loan list' + at));

    for (const [address, name] of [['/receipt?student=' + student, 'a receipt'], [labels, 'a sheet of labels'],
                                   [cards, 'a sheet of cards'], ['/library/leaders', 'top readers without a board'],
                                   ['/family/not-a-token', 'a family link that no longer works']]) {
      await page.goto(address.startsWith('http') ? address : base + address);
      failures.push(...await accessibilityProblems(page, name + at));
      check(await page.locator('main h1').count() === 1, `${name}${at} has no main heading in its main region`);
    }
  }
} catch (e) {
  failures.push('error: ' + e.message);
} finally {
  await browser.close();
}
finish(failures, 'phone and screen reader checks passed');
