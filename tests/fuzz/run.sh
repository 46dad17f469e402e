#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/targets.txt) with clang and runs each
# on a corpus seeded from its fixtures, then prints how many inputs each
# target ran.  Fails when a fuzzer finds a crash, a hang or a sanitizer
# report; the input that did it is left in the build directory.
#
#   tests/fuzz/run.sh [--long] [-j N] [-w N] [TARGET...]
#
# By default every target gets its share of KORVIX_FUZZ_SECONDS (240 in
# all, at least 5 each), one after the other: the test run's short pass.
# KORVIX_FUZZ_RUNS=N runs each target for N inputs instead.  --long is the
# long run: a million inputs each (or KORVIX_FUZZ_RUNS), with no time limit.
# -j N runs up to N targets at once (1 by default).  -w N (with --long or
# KORVIX_FUZZ_RUNS) shares each target's inputs among N fuzzer processes on
# its one corpus, so a slow target reaches its count sooner; the count
# printed is their sum.  A target's corpus is
# kept in the build directory (KORVIX_FUZZ_BUILD, build/fuzz), so each run
# goes on from what the last one found.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KORVIX_FUZZ_BUILD:-$root/build/fuzz}
seconds=${KORVIX_FUZZ_SECONDS:-240}
runs=${KORVIX_FUZZ_RUNS:-}
jobs=1
workers=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) runs=${KORVIX_FUZZ_RUNS:-1000000} ;;
    -j) jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    -w) workers=$2; shift ;;
    -w*) workers=${1#-w} ;;
    -*) echo "usage: $0 [--long] [-j N] [-w N] [TARGET...]" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "-j takes a number of targets" >&2; exit 2; }
[[ "$workers" =~ ^[1-9][0-9]*$ ]] || { echo "-w takes a number of processes" >&2; exit 2; }
[ -n "$runs" ] || workers=1

mapfile -t rows < <(grep -v -E '^\s*(#|$)' "$here/targets.txt")
if [ ${#names[@]} -gt 0 ]; then
  wanted=" ${names[*]} "
  kept=()
  for row in "${rows[@]}"; do
    read -r name _ <<<"$row"
    case "$wanted" in *" $name "*) kept+=("$row") ;; esac
  done
  rows=("${kept[@]}")
fi
[ ${#rows[@]} -gt 0 ] || { echo "no such fuzz target: ${names[*]}" >&2; exit 2; }
share=$(( seconds / ${#rows[@]} ))
[ "$share" -ge 5 ] || share=5

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"

# One target: its corpus seeded, the fuzzer run (by its workers, each with
# a log of its own); the outcome goes to <target>.result as
# "inputs seconds status".
fuzz_one() {
  local name=$1 maxlen=$2 seeds=$3
  local corpus=$build/corpus-$name limit
  mkdir -p "$corpus"
  for d in $seeds "tests/fuzz/corpus/$name"; do
    if [ -d "$root/$d" ]; then find "$root/$d" -maxdepth 1 -type f -exec cp {} "$corpus"/ \; ; fi
  done
  if [ -n "$runs" ]; then limit=-runs=$(( (runs + workers - 1) / workers )); else limit=-max_total_time="$share"; fi
  local start=$SECONDS status=ok w pids=()
  rm -f "$build/$name".log*
  for (( w = 1; w <= workers; w++ )); do
    "$build/$name" "$limit" -timeout=10 -max_len="$maxlen" -rss_limit_mb=2048 \
      -artifact_prefix="$build/$name-" -print_final_stats=1 "$corpus" >"$build/$name.out.$w" 2>"$build/$name.log.$w" &
    pids+=($!)
  done
  for w in "${pids[@]}"; do wait "$w" || status=FAULT; done
  local inputs=0 n
  for (( w = 1; w <= workers; w++ )); do
    n=$(grep -E '^stat::number_of_executed_units:' "$build/$name.log.$w" | awk '{print $2}' | tail -n 1)
    if [ -n "$n" ]; then inputs=$(( inputs + n )); else inputs='?'; break; fi
  done
  cat "$build/$name".log.* >"$build/$name.log"
  echo "$inputs $(( SECONDS - start )) $status" >"$build/$name.result"
}

if [ -n "$runs" ]; then
  echo "Fuzzing ${#rows[@]} targets for $runs inputs each ($workers processes each), $jobs at a time"
else
  echo "Fuzzing ${#rows[@]} targets for ${share}s each, $jobs at a time"
fi
running=0
for row in "${rows[@]}"; do
  read -r name maxlen seeds <<<"$row"
  rm -f "$build/$name.result"
  fuzz_one "$name" "$maxlen" "$seeds" &
  running=$(( running + 1 ))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$(( running - 1 ))
  fi
done
wait || true

failed=0
printf '%-18s %12s %9s  %s\n' target inputs seconds result
for row in "${rows[@]}"; do
  read -r name _ <<<"$row"
  read -r inputs took status <"$build/$name.result" || { inputs='?' took='?' status=FAULT; }
  printf '%-18s %12s %9s  %s\n' "$name" "$inputs" "$took" "$status"
  [ "$status" = ok ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  for row in "${rows[@]}"; do
    read -r name _ <<<"$row"
    if ! grep -q ' ok$' "$build/$name.result" 2>/dev/null; then
      tail -n 60 "$build/$name.log"
      echo "The fuzz target $name found a fault; the input is in $build/" >&2
    fi
  done
  exit 1
fi
