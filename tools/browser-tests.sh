#!/usr/bin/env bash
# Browser tests: the web test program's Browser* tests with Debian's Chromium, driven by
# playwright-core from npm (never a downloaded browser). Called by ./run.sh test with the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
  npm ci --no-audit --no-fund
fi
export VV_CHROMIUM=${VV_CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
export VV_BROWSER_TESTS=1
if [ -n "${VV_SCREENSHOTS:-}" ]; then mkdir -p "$VV_SCREENSHOTS"; fi

"$build_dir/bin/vevuvez_web_tests" --gtest_filter='Browser*'
