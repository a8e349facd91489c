#!/usr/bin/env bash
# Test programs run whole, in one process each and in a shuffled order, so that a test leaving
# state behind that breaks another shows (ctest runs every test in a process of its own).
# ./tools/shuffled-tests.sh [build-dir] [program[:shards]…]; called by ./run.sh test. A program
# named with ":N" runs as N processes side by side, each a shuffled share of its tests, so the
# large programs take no longer than the rest. VV_SHUFFLE_SEED repeats a run's order;
# VV_SHUFFLE_REPEAT=N runs each program N times over. A program still running after
# VV_SHUFFLE_LIMIT seconds (1200) is stopped and fails, naming the test it was in, so a hang
# costs minutes and says where it is.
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
limit=${VV_SHUFFLE_LIMIT:-1200}
echo "Shuffled test programs, seed $seed (VV_SHUFFLE_SEED=$seed repeats this order): ${programs[*]}"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen VEVUVEZ_TEST_HOST=1
started=$SECONDS
pids=()
names=()
for entry in "${programs[@]}"; do
  program=${entry%%:*}
  shards=1
  if [ "$entry" != "$program" ]; then shards=${entry#*:}; fi
  for ((i = 0; i < shards; i++)); do
    name=$program
    if [ "$shards" -gt 1 ]; then name="$program (share $((i + 1)) of $shards)"; fi
    (
      cd "$build_dir/bin"
      export GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i
      # The browser stage runs the Browser* tests on its own.
      timeout --kill-after=30 "$limit" \
        "./$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_repeat="$repeat" \
        --gtest_filter='-Browser*' >"$logs/${#names[@]}.log" 2>&1
    ) &
    pids+=($!)
    names+=("$name")
  done
done
failed=0
for i in "${!names[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "  ${names[$i]}: passed"
    continue
  fi
  failed=1
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    last=$(grep "^\[ RUN      \]" "$logs/$i.log" | tail -n 1)
    echo "  ${names[$i]}: STOPPED after ${limit} s (seed $seed), still in: ${last#*] }"
  else
    echo "  ${names[$i]}: FAILED (seed $seed)"
  fi
  # Passing tests and the offscreen platform's notes would hide the failures.
  grep -v -e "^$" -e "^This plugin does not support" -e "^\[       OK \]" -e "^\[ RUN      \]" \
    "$logs/$i.log" | tail -n 120
done
echo "Shuffled test programs: $((SECONDS - started)) s"
exit $failed
