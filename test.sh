#!/usr/bin/env bash
# Sets up a fresh Debian machine for Korvix's tests and runs all of them:
# installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
build=${KORVIX_TEST_BUILD:-build/asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKORVIX_SANITIZE=ON -DKORVIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
# Every fuzz target for its share of four minutes (clang build).
bash tests/fuzz/run.sh
