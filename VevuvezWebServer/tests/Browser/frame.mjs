// The staff page frame, the appearance switch and the mascot script in Debian's Chromium.
// Usage: node frame.mjs BASE_URL SESSION_TOKEN   (the page is BASE_URL + "/frame-test")
// Exits 1 with the failed checks listed; screenshots go to $VV_SCREENSHOTS when it is set.

import { launchChromium } from './chromium.mjs';
import path from 'node:path';

const [base, token] = process.argv.slice(2);
const page_ = base + '/frame-test';
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
setTimeout(() => { console.log('timed out'); process.exit(1); }, 90000).unref();

const browser = await launchChromium();

async function open(options = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, ...options });
  await context.addCookies([{ name: 'lv_session', value: token, url: base }]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (m) => {
    if (m.type() === 'error') {
      failures.push('console error: ' + m.text() + ' (' + m.location().url + ')');
    }
  });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  return { context, page };
}

async function shot(page, name) {
  if (process.env.VV_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VV_SCREENSHOTS, name) });
}

const figureTransform = (page) =>
  page.$eval('.wibbet.live > div > div', (figure) => figure.style.transform);

try {
  // Navigation of a signed-in administrator, with the counts' badges.
  {
    const { context, page } = await open();
    await page.goto(page_);
    const links = await page.$$eval('nav.side .links > a', (as) =>
      as.map((a) => ({ href: a.getAttribute('href'), text: a.querySelector('span')?.textContent ?? a.textContent,
                       badge: a.querySelector('.badge')?.textContent ?? null })));
    const nav = links.slice(0, 12).map((l) => l.href + ' ' + l.text + (l.badge ? ' ' + l.badge : '')).join(', ');
    check(nav === '/ Desk, /books Books, /students Students, /loans On Loan 3, /reservations Reservations 1, ' +
          '/fines Fines 2, /reports Reports, /reminders Reminders, /classset Class Sets, /stocktake Stocktake, ' +
          '/labels Labels & Cards, /settings Settings', 'navigation items: ' + nav);
    check(links.some((l) => l.href === '/undo' && l.text === 'Undo Lend \u201cHoles\u201d to Pupil'), 'undo link');
    check(await page.isVisible('form[action="/logout"] button'), 'sign-out button');
    check((await page.textContent('form[action="/logout"] button')) === 'Sign Out (Head Librarian)', 'sign-out text');
    check((await page.title()) === 'Frame Test – Hill School', 'title');

    // The mascot builds its figure from the scene and moves.
    await page.waitForSelector('.wibbet.live', { timeout: 10000 });
    const pictures = await page.$$eval('.wibbet.live img', (imgs) => imgs.map((i) => i.getAttribute('src')));
    check(pictures.length === 11, 'mascot pieces: ' + pictures.length);
    await page.waitForFunction(() => [...document.querySelectorAll('.wibbet.live img')]
      .every((i) => i.complete && i.naturalWidth > 0), null, { timeout: 10000 })
      .catch(() => failures.push('mascot pictures did not load'));
    const box = await page.$eval('.wibbet', (el) => [el.clientWidth, el.clientHeight]);
    check(box[1] === 150 && Math.abs(box[0] - Math.round(500 * 150 / 555)) <= 1, 'mascot box ' + box);
    // A loaded machine may draw few frames: wait for the figure to move rather than for a fixed time.
    const before = await figureTransform(page);
    await page.waitForFunction((b) => document.querySelector('.wibbet.live > div > div').style.transform !== b,
                               before, { timeout: 10000 })
      .catch(() => failures.push('mascot does not move'));
    await shot(page, 'frame-light.png');

    // The appearance switch keeps the page and marks the choice.
    await page.click('nav.side a:text-is("Dark")');
    await page.waitForLoadState('load');
    check(new URL(page.url()).pathname === '/frame-test', 'after Dark the page is ' + page.url());
    check((await page.getAttribute('html', 'data-theme')) === 'dark', 'html data-theme dark');
    check((await page.$eval('body', (b) => getComputedStyle(b).backgroundColor)) === 'rgb(28, 28, 31)',
          'dark background');
    check((await page.getAttribute('nav.side a:text-is("Dark")', 'class')) === 'on', 'Dark marked');
    await page.waitForSelector('.wibbet.live');
    await shot(page, 'frame-dark.png');
    await page.click('nav.side a:text-is("System")');
    await page.waitForLoadState('load');
    check(new URL(page.url()).pathname === '/frame-test', 'after System the page is ' + page.url());
    check((await page.getAttribute('html', 'data-theme')) === null, 'no data-theme after System');
    check((await context.cookies()).every((c) => c.name !== 'lv_appearance'), 'appearance cookie removed');
    await context.close();
  }

  // A settings page: both navigations mark their entry; the flash shows once.
  {
    const { context, page } = await open();
    await page.goto(page_ + '/settings');
    check((await page.textContent('nav.side a.on span')) === 'Settings', 'Settings marked in the side navigation');
    check((await page.textContent('nav.subnav a.on')) === 'Email', 'Email marked in the settings navigation');
    check((await page.$$('nav.subnav a')).length === 16, 'sixteen settings sections');
    check((await page.textContent('.flash')) === 'Settings saved.', 'flash shown');
    check(await page.isVisible('.cover.big.gen .gt'), 'big drawn cover with its title');
    // The cue waits for the first click, as browsers start audio only after one, then plays.
    await page.mouse.click(900, 700);
    await page.waitForFunction(() => lvWait === null && lvCtx && lvCtx.state === 'running', null, { timeout: 5000 })
      .catch(() => failures.push('the sound cue did not play after a click'));
    await shot(page, 'frame-settings.png');
    await context.close();
  }

  // On a clock of the test's: the pose pops in from half size, invisible at first, and fades in.
  {
    const { context, page } = await open();
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.goto(page_);
    await page.waitForSelector('.wibbet.live', { timeout: 10000 });
    // Frames fall every 16 ms of the fake clock at a phase set by when it was paused, so 16 ms holds
    // exactly one frame (20 held two when the phase fell late).
    await page.clock.runFor(16);
    const figure = () => page.$eval('.wibbet.live > div > div', (f) => [f.style.transform, f.style.opacity]);
    const [start, startOpacity] = await figure();
    check(start === 'translate(0px, 0px) rotate(1.5deg) scale(0.5, 0.5)' && startOpacity === '0',
          'first frame of the pop-in: ' + start + ' opacity ' + startOpacity);
    await page.clock.runFor(1000);
    check((await figure())[1] === '1', 'faded in after a second');
    await context.close();
  }

  // Reduced motion: one frame at rest, then nothing moves.
  {
    const { context, page } = await open({ reducedMotion: 'reduce' });
    await page.goto(page_);
    await page.waitForSelector('.wibbet.live', { timeout: 10000 });
    const first = await figureTransform(page);
    await page.waitForTimeout(400);
    check(first === await figureTransform(page), 'mascot moved under reduced motion');
    check(first === 'translate(0px, 0px) rotate(1.5deg) scale(1, 1)', 'reduced motion frame: ' + first);
    check((await page.$eval('.wibbet.live > div > div', (f) => f.style.opacity)) === '1',
          'the mascot shows under reduced motion');
    await context.close();
  }

  // Narrow screens: the links hide behind the menu button.
  {
    const { context, page } = await open({ viewport: { width: 420, height: 800 } });
    await page.goto(page_);
    check(await page.isVisible('.burger'), 'menu button on a narrow screen');
    check(!(await page.isVisible('nav.side .links')), 'links hidden on a narrow screen');
    await page.click('.burger');
    check(await page.isVisible('nav.side .links'), 'links shown after the menu button');
    await shot(page, 'frame-narrow.png');
    await context.close();
  }
} catch (e) {
  failures.push('failed: ' + (e && e.stack || e));
} finally {
  await browser.close();
}

if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log('browser checks passed');
