#!/usr/bin/env bash
# bench/desktop_year_end.sh [Google Benchmark arguments…]
# The settings window's Year End and Backups panes on a generated library of 20,000 books, 1,500
# students and 150,000 loans kept on this computer: one keystroke in the rollover plan editor (its
# preview over every student), the confirmed rollover and its undo, and "Back Up Now", each beside
# plain SQL doing the same (VACUUM INTO for the backups). --benchmark_repetitions=3 for min and
# median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_year_end
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_year_end "$@"
