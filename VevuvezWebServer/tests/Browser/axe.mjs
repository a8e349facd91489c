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
  // A page names itself once: no second main heading repeats its title.
  const repeated = await page.evaluate(() => {
    const shown = [...document.querySelectorAll('h1')].filter((h) => h.offsetParent !== null && h.textContent.trim());
    const title = shown[0]?.textContent.trim();
    return shown.filter((h) => h.textContent.trim() === title).length > 1 ? title : null;
  });
  if (repeated) problems.push(`on ${where}: the heading "${repeated}" is repeated`);
  return problems;
}
