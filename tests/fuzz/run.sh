#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/targets.txt) with clang and runs each
# for its share of a bounded time (KORVIX_FUZZ_SECONDS in all, 60 by
# default; KORVIX_FUZZ_RUNS=N runs each for N inputs instead) on a corpus
# seeded from its fixtures.  Fails when a fuzzer finds a crash, a hang or a
# sanitizer report; the input that did it is left in the build directory.
#   tests/fuzz/run.sh [TARGET...]   only these targets
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KORVIX_FUZZ_BUILD:-$root/build/fuzz}
seconds=${KORVIX_FUZZ_SECONDS:-60}

mapfile -t rows < <(grep -v -E '^\s*(#|$)' "$here/targets.txt")
if [ $# -gt 0 ]; then
  wanted=" $* "
  kept=()
  for row in "${rows[@]}"; do
    read -r name _ <<<"$row"
    case "$wanted" in *" $name "*) kept+=("$row") ;; esac
  done
  rows=("${kept[@]}")
fi
[ ${#rows[@]} -gt 0 ] || { echo "no such fuzz target: $*" >&2; exit 2; }
share=$(( seconds / ${#rows[@]} ))
[ "$share" -ge 5 ] || share=5

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
for row in "${rows[@]}"; do
  read -r name maxlen seeds <<<"$row"
  corpus=$build/corpus-$name
  mkdir -p "$corpus"
  for d in $seeds "tests/fuzz/corpus/$name"; do
    if [ -d "$root/$d" ]; then find "$root/$d" -maxdepth 1 -type f -exec cp {} "$corpus"/ \; ; fi
  done
  if [ -n "${KORVIX_FUZZ_RUNS:-}" ]; then
    limit=(-runs="$KORVIX_FUZZ_RUNS")
    echo "Fuzzing $name for $KORVIX_FUZZ_RUNS inputs"
  else
    limit=(-max_total_time="$share")
    echo "Fuzzing $name for ${share}s"
  fi
  "$build/$name" "${limit[@]}" -timeout=10 -max_len="$maxlen" -rss_limit_mb=2048 \
    -artifact_prefix="$build/$name-" -print_final_stats=0 "$corpus" 2>"$build/$name.log" || {
    tail -n 60 "$build/$name.log"
    echo "The fuzz target $name found a fault; the input is in $build/" >&2
    exit 1
  }
  grep -E '^Done [0-9]+ runs' "$build/$name.log" || tail -n 2 "$build/$name.log"
done
