#!/usr/bin/env bash
# bench/desktop_model.sh [Google Benchmark arguments…]
# The desktop model's Books, Students and circulation reloads, opening a student, saving a book,
# its start-up on the library file and one housekeeping pass, without a window, on a generated
# library of 20,000 books, 1,500 students and 150,000 loans (VV_BENCH_LOANS for 1,000,000), each
# beside plain SQL on a second connection giving the rows the model keeps.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_desktop_model
# The start-up benchmark runs the user-interface layer's event loop, which needs a platform.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_model "$@"
