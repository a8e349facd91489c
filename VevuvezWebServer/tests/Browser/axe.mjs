// axe-core's accessibility rules over the page as it stands: one line per violation.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export async function accessibilityProblems(page, where) {
  // Colours are read once the page's fade-in is over; endless animations (a wiggle) never are.
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished)));
  // Evaluated as the test's own code: the page's policy rightly refuses a script element added to it.
  await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const problems = result.violations.map((v) => {
    const nodes = v.nodes.map((n) => n.target.join(' ') + ' ' + n.any.map((a) => a.message).join(' ')).join('; ');
    return `axe on ${where}: ${v.id} (${v.impact}) at ${nodes}`;
  });
  // A page names itself once: no second main heading, nor the heading a card opens with, repeats its
  // title. A section's heading may: "On Loan" heads the books not yet overdue on the On Loan page.
  const repeated = await page.evaluate(() => {
    const shown = (selector) => [...document.querySelectorAll(selector)]
      .filter((h) => h.offsetParent !== null && h.textContent.trim());
    const said = (h) => h.textContent.trim().toLowerCase();
    const title = shown('h1')[0];
    return title && shown('h1, .card > h2:first-of-type').filter((h) => said(h) === said(title)).length > 1
      ? said(title) : null;
  });
  if (repeated) problems.push(`on ${where}: the heading "${repeated}" is repeated`);
  return problems;
}
