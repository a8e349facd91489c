// The reading pages in Debian's Chromium: top readers, "My reading" opened by typing an ID (its
// progress bars and stickers drawn), rating and asking for a book from it, and the staff's
// requests page, with a pupil, titles, a goal, a board and a request that hold markup.
// Usage: node reading.mjs BASE_URL
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import path from 'node:path';
import { accessibilityProblems } from './axe.mjs';
import { launchChromium } from './chromium.mjs';

const [base, ratedBook] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();
const script = '<script>alert(1)</script>';
const breakout = '"><img src=x onerror=alert(2)>';

const browser = await launchChromium();
const markupStaysText = async (page, where) => {
  check(await page.locator('img[onerror]').count() === 0, where + ': an img with onerror was made');
  check(await page.evaluate(() => [...document.scripts].every((s) => !s.textContent.includes('alert('))),
        where + ': a script from the library was made');
};

try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  page.on('dialog', async (d) => { failures.push('a dialog opened: ' + d.message()); await d.dismiss(); });
  const shot = async (name) => {
    if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name) });
  };

  await page.goto(base + '/library/leaders');
  failures.push(...await accessibilityProblems(page, 'top readers'));
  const headings = await page.$$eval('.card h2', (h) => h.map((e) => e.textContent));
  check(headings.includes(script), 'the board heading as text: ' + headings);
  check((await page.textContent('td strong')).startsWith(script), 'the reader as text');
  check((await page.textContent('td')) === '🥇', 'the first place has its medal');
  await markupStaysText(page, 'top readers');
  await shot('reading-leaders.png');

  await page.goto(base + '/library/me');
  failures.push(...await accessibilityProblems(page, 'my reading sign-in'));
  check(await page.evaluate(() => document.activeElement?.id) === 'student', 'focus in the ID field');
  await page.keyboard.type('x1');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  check((await page.textContent('h1')) === 'Hi ' + script + '!', 'the greeting as text');
  // The bars grow in and then hold their share; the stickers are all there, the faded ones grey.
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished)));
  const bars = await page.$$eval('.bar > i', (bars) => bars.map((i) => [i.getBoundingClientRect().width, i.parentElement.getBoundingClientRect().width]));
  check(bars.length === 2, 'a level bar and a goal bar: ' + bars.length);
  check(bars.every(([w, of]) => w > 0 && w < of), 'the bars are drawn part-full: ' + JSON.stringify(bars));
  const goalShare = bars[1][0] / bars[1][1];
  check(Math.abs(goalShare - 0.5) < 0.02, 'the goal bar is half full: ' + goalShare);
  check(await page.locator('.sticker').count() === 22, 'twenty-two stickers');
  const locked = await page.locator('.sticker.locked b').first().evaluate((s) => getComputedStyle(s).filter);
  check(locked.includes('grayscale'), 'a faded sticker is grey: ' + locked);
  check(await page.locator('.sticker:not(.locked)').count() >= 1, 'an earned sticker');
  check(await page.locator('.card strong', { hasText: breakout }).count() === 1, 'the goal name as text');
  // The level's symbol sits beside its title and bar, and a goal's count ends where its bar ends.
  const lined = await page.evaluate(() => {
    // Where an element's own words are drawn, not its box.
    const box = (e) => { const r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect(); };
    const bars = [...document.querySelectorAll('.bar')];
    const symbol = box(bars[0].parentElement.previousElementSibling), words = bars[0].parentElement.getBoundingClientRect();
    const goal = bars[1].parentElement;
    return { gap: words.left - symbol.right, middle: (symbol.top + symbol.bottom) / 2, top: words.top,
             bottom: words.bottom, count: box(goal.querySelector('.row > span')).right, bar: bars[1].getBoundingClientRect().right };
  });
  check(lined.gap >= 0 && lined.gap <= 24, 'the level symbol is this far from its title: ' + lined.gap);
  check(lined.middle > lined.top && lined.middle < lined.bottom, 'the level symbol beside its words: ' + JSON.stringify(lined));
  check(Math.abs(lined.count - lined.bar) <= 1, 'the goal count ends at ' + lined.count + ', its bar at ' + lined.bar);
  failures.push(...await accessibilityProblems(page, 'my reading'));
  await markupStaysText(page, 'my reading');
  await shot('reading-me.png');

  // Asking for a book, then back to the page by the carried ID.
  await page.fill('input[name=title]', 'Moon ' + script);
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Ask")')]);
  check((await page.textContent('h1 + p')) === 'Thanks, ' + script + '! The librarian will see your idea.',
        'the request message as text');
  failures.push(...await accessibilityProblems(page, 'request result'));
  await markupStaysText(page, 'request result');
  await Promise.all([page.waitForNavigation(), page.click('button:text-is("Back to my reading")')]);
  check((await page.textContent('h1')) === 'Hi ' + script + '!', 'back on the pupil\'s page');

  // A rating sent as the faces send it.
  const csrf = await page.getAttribute('input[name=_csrf]', 'value');
  await Promise.all([page.waitForNavigation(), page.evaluate(([b, csrf]) => {
    const f = document.createElement('form');
    f.method = 'post';
    f.action = '/library/rate';
    for (const [n, v] of [['_csrf', csrf], ['student', 'X1'], ['book', b], ['rating', '3']]) {
      const i = document.createElement('input');
      i.type = 'hidden'; i.name = n; i.value = v; f.appendChild(i);
    }
    document.body.appendChild(f);
    f.submit();
  }, [ratedBook, csrf])]);
  check((await page.textContent('h1')) === 'Thank you, ' + script + '!', 'the thanks as text');
  failures.push(...await accessibilityProblems(page, 'rating thanks'));
  await markupStaysText(page, 'rating thanks');

  // The staff's list: the asker, the authors and the note as text.
  await page.goto(base + '/requests');
  failures.push(...await accessibilityProblems(page, 'requests page'));
  const cell = await page.locator('td', { hasText: 'Wanted' }).textContent();
  check(cell.includes('Wanted ' + script) && cell.includes(breakout), 'title, authors and note as text: ' + cell);
  check(cell.includes(script + ' ' + breakout), 'the asker as text: ' + cell);
  await markupStaysText(page, 'requests page');
  await shot('reading-requests.png');
  await context.close();
} catch (e) {
  failures.push('failed: ' + e.message);
} finally {
  await browser.close();
}

if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('reading checks passed');
