#!/usr/bin/env bash
# tools/fuzz.sh [seconds per target] [target…]
# Builds the file readers' fuzz targets (shared-readers/fuzz/*.cpp) with clang, libFuzzer, ASan and
# UBSan into build-fuzz/, then runs each for a bounded time with the test fixtures as seeds.
# Not part of ./run.sh test. Crashes and their inputs are left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
out=build-fuzz
CXX=${CXX:-clang++-14}
command -v "$CXX" >/dev/null || CXX=clang++
jobs=${JOBS:-8}

compile=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined)
libs=(-licui18n -licuuc -licudata -lexpat -lz -lyaz -lpthread)

rm -rf "$out/obj" && mkdir -p "$out/obj"
sources=(shared-readers/*.cpp OstrinLocalisation/*.cpp)
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c \
  '"$@" -c "$0" -o "'"$out"'/obj/$(basename "$0").o"' {} "$CXX" "${compile[@]}" -fsanitize=fuzzer-no-link
objects=("$out"/obj/*.o)

# Unclosed tags, the shape that once grew the parser's tag stack without bound.
deep_marcxml() {
  local f="$out/seed-deep.marcxml"
  { printf '<collection><record>'; for _ in $(seq 2000); do printf '<x>'; done; } >"$f"
  echo "$f"
}

# Seeds per target: the fixtures that exercise it.
seeds_for() {
  case "$1" in
    fuzz_delimited_text) echo shared-readers/tests/fixtures/text ;;
    fuzz_marc) echo shared-readers/tests/fixtures/marc ;;
    fuzz_marcxml) ls shared-readers/tests/fixtures/marc/*.marcxml; deep_marcxml ;;
  esac
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in shared-readers/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

status=0
for t in "${targets[@]}"; do
  "$CXX" "${compile[@]}" -fsanitize=fuzzer "shared-readers/fuzz/$t.cpp" "${objects[@]}" "${libs[@]}" -o "$out/$t"
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  for s in $(seeds_for "$t"); do
    if [ -d "$s" ]; then cp -n "$s"/* "$corpus"/; else cp -n "$s" "$corpus"/; fi
  done
  echo "== $t for ${seconds}s"
  # Bounded memory: one allocation over 512 MB or a process over 2 GB counts as a failure.
  if ! (cd "$out" && "./$t" "corpus/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -print_final_stats=1 2>"$t.log"); then
    status=1
    echo "$t: FAILED (see $out/$t.log)"
  fi
  tail -n 12 "$out/$t.log" | grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done|ERROR|SUMMARY" || true
done
exit $status
