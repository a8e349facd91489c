#!/usr/bin/env bash
# bench/ui_lists.sh [--eager]
# On Qt's offscreen platform: one keystroke in a search field above a list of 200, 2,000 and
# 20,000 rows (every tenth with a cover), and scrolling the list by a page, each beside its floor.
# --eager also times the same list built whole (a ScrollView of a VStack), for comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_ui_lists
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_ui_lists "$@"
