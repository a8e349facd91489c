#!/usr/bin/env bash
# Test programs run whole, in one process each and in a shuffled order, so that a test leaving
# state behind that breaks another shows (ctest runs every test in a process of its own).
# ./tools/shuffled-tests.sh [build-dir] [program…]; called by ./run.sh test with the programs
# that hold process-wide state. VV_SHUFFLE_SEED repeats a run's order; VV_SHUFFLE_REPEAT=N runs
# each program N times over.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for p in "$build_dir"/bin/*_tests; do programs+=("$(basename "$p")"); done
fi

seed=${VV_SHUFFLE_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
repeat=${VV_SHUFFLE_REPEAT:-1}
echo "Shuffled test programs, seed $seed (VV_SHUFFLE_SEED=$seed repeats this order): ${programs[*]}"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen VEVUVEZ_TEST_HOST=1
pids=()
for program in "${programs[@]}"; do
  (
    cd "$build_dir/bin"
    # The browser stage runs the Browser* tests on its own.
    "./$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_repeat="$repeat" \
      --gtest_filter='-Browser*' --gtest_brief=1 >"$logs/$program.log" 2>&1
  ) &
  pids+=($!)
done
failed=0
for i in "${!programs[@]}"; do
  if wait "${pids[$i]}"; then
    echo "  ${programs[$i]}: passed"
  else
    echo "  ${programs[$i]}: FAILED (seed $seed)"
    tail -n 80 "$logs/${programs[$i]}.log"
    failed=1
  fi
done
exit $failed
