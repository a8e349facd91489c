#!/usr/bin/env bash
# tools/calendar-run.sh [--only NAME[,NAME…]] [--no-browser] [build-dir]
#
# Runs the whole suite (ctest, then the browser tests) with the clock moved by libfaketime to days
# that break calendar assumptions: the ends of the week, the year and the school year, a leap day,
# the clock changes of two time zones and a day past the 32-bit time limit. Build first
# (`./run.sh build`); the build itself never runs under a moved clock. Every process of a run
# (the browser and the Python peers too) sees the same moved clock, which keeps running.
set -uo pipefail
cd "$(dirname "$0")/.."

only=""
browser=1
build_dir=build
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=",$2,"; shift 2 ;;
    --no-browser) browser=0; shift ;;
    -h|--help) sed -n 2,9p "$0"; exit 0 ;;
    *) build_dir=$1; shift ;;
  esac
done

lib=$(find /usr/lib -name libfaketime.so.1 -path '*faketime*' 2>/dev/null | head -n1)
if [ -z "$lib" ]; then
  echo "libfaketime is missing: run tools/bootstrap.sh" >&2
  exit 2
fi
if [ ! -x "$build_dir/bin/vevuvez_kit_tests" ]; then
  echo "no build in $build_dir: run ./run.sh build first" >&2
  exit 2
fi

# name | TZ (empty: UTC) | the moment, in that zone
dates=(
  "monday||2027-01-04 09:00:00"
  "sunday||2027-01-10 20:00:00"
  "new-year||2027-01-01 00:30:00"
  "leap-day||2028-02-29 12:00:00"
  "july-31||2027-07-31 22:00:00"
  "august-31||2027-08-31 22:00:00"
  "london-spring|Europe/London|2027-03-28 00:30:00"
  "london-autumn|Europe/London|2027-10-31 00:30:00"
  "new-york-spring|America/New_York|2027-03-14 00:30:00"
  "new-york-autumn|America/New_York|2027-11-07 00:30:00"
  "after-2038||2038-03-01 12:00:00"
)

# What libfaketime can't move, so these tests can't run under it: a timed wait on the monotonic
# clock (pthread_cond_clockwait) keeps its unmoved deadline and never times out, and fstatat
# reports files' times unmoved, so a page written a moment ago reads as days old.
outside='^(Windows\.TheWayOutWaitsForWorkersStillRunning|Receipts\..*)$'

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 4)
failed=()
started=$(date +%s)
for entry in "${dates[@]}"; do
  IFS='|' read -r name zone moment <<<"$entry"
  if [ -n "$only" ] && [[ "$only" != *",$name,"* ]]; then continue; fi
  target=$(TZ=${zone:-UTC} date -d "$moment" +%s)
  # An offset, not a start time, so every process started during the run agrees on the clock.
  offset=$((target - $(date +%s)))
  echo "=== $name: $moment ${zone:-UTC} (offset ${offset}s)"
  run_started=$(date +%s)
  ok=1
  (
    if [ -n "$zone" ]; then export TZ=$zone; else export TZ=UTC; fi
    if [ "$offset" -ge 0 ]; then FAKETIME="+$offset"; else FAKETIME="$offset"; fi
    # The monotonic clocks move by the same offset: Chromium stalls and Python's sleep fails when
    # only the wall clock moves. Times given to utimensat are moved back, so a file's age reads
    # back as it was set.
    export LD_PRELOAD=$lib FAKETIME FAKE_UTIME=1
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -E "$outside" || exit 1
    if [ "$browser" = 1 ] && [ -x tools/browser-tests.sh ]; then
      ./tools/browser-tests.sh "$build_dir" || exit 1
    fi
  ) || ok=0
  echo "=== $name: $([ $ok = 1 ] && echo passed || echo FAILED) in $(($(date +%s) - run_started)) s"
  [ $ok = 1 ] || failed+=("$name")
done
echo "calendar run: ${#failed[@]} date(s) failed${failed[*]:+: ${failed[*]}}; $(($(date +%s) - started)) s in all"
[ ${#failed[@]} -eq 0 ]
