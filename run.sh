#!/usr/bin/env bash
# ./run.sh test [--sanitize|--tsan] [ctest args…]   install what is missing, build, run every test
# ./run.sh [--config FILE]                          build and start the standalone library server
# ./run.sh build                                     build only
set -euo pipefail
cd "$(dirname "$0")"

# Every core unless VV_JOBS says how many (a machine shared with others' builds and tests).
jobs=${VV_JOBS:-$(nproc 2>/dev/null || echo 4)}
case "$jobs" in
  '' | *[!0-9]* | 0) echo "VV_JOBS must be a whole number of at least 1, not \"$jobs\"" >&2; exit 2 ;;
esac
variant=release
mode=serve
case "${1:-}" in
  test|build) mode=$1; shift ;;
esac
serve_args=("$@")
ctest_args=()
for a in "$@"; do
  case "$a" in
    --sanitize) variant=asan ;;
    --tsan) variant=tsan ;;
    *) ctest_args+=("$a") ;;
  esac
done

build_dir=build
cmake_flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVV_WERROR=ON)
case "$variant" in
  asan) build_dir=build-asan; cmake_flags+=(-DVV_SANITIZE=ON -DVV_BENCH=OFF) ;;
  tsan) build_dir=build-tsan; cmake_flags+=(-DVV_TSAN=ON -DVV_BENCH=OFF) ;;
esac

configure_and_build() {
  # Configuring every time is cheap and picks up module folders added since the last run.
  cmake -S . -B "$build_dir" "${cmake_flags[@]}" >/dev/null
  cmake --build "$build_dir" -j "$jobs"
}

case "$mode" in
  test)
    if [ -n "${VV_UPDATE_GOLDENS:-}" ]; then
      echo "./run.sh test never rewrites goldens: unset VV_UPDATE_GOLDENS (rewrite them by running the test program by hand)" >&2
      exit 2
    fi
    ./tools/bootstrap.sh
    configure_and_build
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}
    if [ "$variant" = tsan ] && [ -z "${TSAN_OPTIONS:-}" ]; then
      # Every process's reports go to files, a child's too (a test may never read its child's
      # output): the run shows them at its end and fails if there are any.
      reports=$(mktemp -d)
      export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:log_path=$reports/report"
      show_reports() {
        local status=$?
        if compgen -G "$reports/report.*" >/dev/null; then
          cat "$reports"/report.*
          echo "ThreadSanitizer reported in $(ls "$reports" | wc -l) processes (above)"
          status=1
        fi
        rm -rf "$reports"
        exit $status
      }
      trap show_reports EXIT
    fi
    export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tools/tsan.supp}
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${ctest_args[@]+"${ctest_args[@]}"}"
    # ctest arguments choose some tests: the whole programs and the browser are left out.
    if [ ${#ctest_args[@]} -gt 0 ]; then
      echo "ctest arguments given: the shuffled whole programs and the browser tests are not run"
      exit 0
    fi
    # ctest gives every test a process of its own; every program also runs whole, in an order
    # shuffled anew each run, the three largest in shares side by side (the desktop's whole, under
    # the thread sanitizer on a busy machine, ran past the 20 minutes one share may take).
    ./tools/shuffled-tests.sh "$build_dir" ostrin_localisation_tests vv_ui_tests shared_ui_tests vevuvez_app_tests:2 \
      vv_platform_tests shared_readers_tests vevuvez_kit_tests:3 vevuvez_web_tests:4
    if [ -x tools/browser-tests.sh ]; then
      ./tools/browser-tests.sh "$build_dir"
    fi
    ;;
  build)
    ./tools/bootstrap.sh
    configure_and_build
    ;;
  serve)
    ./tools/bootstrap.sh
    configure_and_build
    server="$PWD/$build_dir/bin/VevuvezWeb"
    echo "Serving the default library of the data folder (set VEVUVEZ_DB for another); the program is $server"
    exec "$server" "${serve_args[@]+"${serve_args[@]}"}"
    ;;
  *)
    echo "usage: ./run.sh [test [--sanitize|--tsan]] | build | [--config FILE]" >&2
    exit 2
    ;;
esac
