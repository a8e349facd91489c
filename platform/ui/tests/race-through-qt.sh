#!/usr/bin/env bash
# race-through-qt.sh PEER SUPPRESSIONS: under ThreadSanitizer with the project's suppressions, the
# race PEER makes between a worker and a task Qt's event loop runs is reported, so that what the
# suppressions say of Qt hides no race in project code that Qt calls.
set -uo pipefail
peer=$1
suppressions=$2
output=$(TSAN_OPTIONS="suppressions=$suppressions:exitcode=66" QT_QPA_PLATFORM=offscreen "$peer" 2>&1)
status=$?
if [ "$status" -ne 66 ] || ! grep -q "WARNING: ThreadSanitizer: data race" <<<"$output" ||
  ! grep -q "readOnTheInterfaceThread" <<<"$output"; then
  echo "FAIL: the race in project code run by Qt's event loop was not reported (exit $status)"
  echo "$output" | tail -n 40
  exit 1
fi
echo "the race through Qt's event loop is reported"
