#!/usr/bin/env bash
# Browser tests: the web test program's Browser* tests with Debian's Chromium, driven by
# playwright-core from npm (never a downloaded browser). Called by ./run.sh test with the build
# folder. The tests run in VV_BROWSER_SHARDS processes at once (4 unless set), each test with
# its own Chromium and server.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
  npm ci --no-audit --no-fund
fi
export VV_CHROMIUM=${VV_CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
export VV_BROWSER_TESTS=1
if [ -n "${VV_SCREENSHOTS:-}" ]; then mkdir -p "$VV_SCREENSHOTS"; fi

shards=${VV_BROWSER_SHARDS:-4}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$SECONDS
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
    "$build_dir/bin/vevuvez_web_tests" --gtest_filter='Browser*' >"$logs/$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "── browser shard $((i + 1)) of $shards failed ──"
    cat "$logs/$i.log"
  fi
done
passed=$(cat "$logs"/*.log | grep -c '^\[       OK \]' || true)
echo "Browser tests: $passed passed in $shards shards, $((SECONDS - started)) s"
exit $failed
