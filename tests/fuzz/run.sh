#!/usr/bin/env bash
# Builds the questionnaire engine's fuzz target with clang and runs it for a
# bounded time (KORVIX_FUZZ_SECONDS, 60 by default) on a corpus seeded from
# the script fixtures.  Fails when the fuzzer finds a crash, a hang or a
# sanitizer report; the input that did it is left in the build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KORVIX_FUZZ_BUILD:-$root/build/fuzz}
seconds=${KORVIX_FUZZ_SECONDS:-60}

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

corpus=$build/corpus
mkdir -p "$corpus"
cp "$root"/tests/session/qa/*.q-a "$here"/corpus/* "$corpus"/

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
echo "Fuzzing the questionnaire engine for ${seconds}s"
"$build/qa_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=0 "$corpus" 2>"$build/fuzz.log" || {
  tail -n 60 "$build/fuzz.log"
  echo "The questionnaire fuzzer found a fault; the input is in $build/" >&2
  exit 1
}
grep -E '^Done [0-9]+ runs' "$build/fuzz.log" || tail -n 2 "$build/fuzz.log"
