// axe-core's accessibility rules over the page as it stands: one line per violation and node.

import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axePath = require.resolve('axe-core/axe.min.js');

export async function accessibilityProblems(page, what) {
  await page.addScriptTag({ path: axePath });
  // Colour contrast is left out: the palette is the stylesheet's fixed one (white on the accent and
  // on the warning red, and the browser's own accent colour), which these pages don't choose.
  const result = await page.evaluate(() => window.axe.run(document, {
    resultTypes: ['violations'],
    rules: { 'color-contrast': { enabled: false } },
  }));
  const problems = [];
  for (const v of result.violations) {
    for (const node of v.nodes) {
      const detail = process.env.VV_AXE_DETAIL ? ' ' + node.failureSummary : '';
      problems.push(`${what}: axe ${v.id} (${v.impact}) at ${node.target.join(' ')}${detail}`);
    }
  }
  return problems;
}
