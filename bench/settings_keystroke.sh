#!/usr/bin/env bash
# bench/settings_keystroke.sh [Google Benchmark arguments…]
# One keystroke in the settings window's school-name field (the setter, its save and read-back,
# the re-application and the redraw) on a generated library of 20,000 books, 1,500 students and
# 150,000 loans kept on this computer, beside the bare save and read-back and a one-field redraw.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_settings_keystroke
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_settings_keystroke "$@"
