#!/usr/bin/env bash
# bench/desktop_reading_summaries.sh [Google Benchmark arguments…]
# One keystroke in the reading summaries' "Year or form" reloading the summaries of all 1,500
# pupils of the generated library, in the desktop model, beside the bare store's summaries for the
# same pupils. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_reading_summaries
exec build/bin/vv_bench_desktop_reading_summaries "$@"
