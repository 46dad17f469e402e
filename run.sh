#!/usr/bin/env bash
# Sets up a fresh Debian machine for Korvix, builds it and runs its main job.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKORVIX_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/app/korvix ]; then
  exec build/release/app/korvix "$@"
fi
echo "Korvix is built; the node program itself is not there yet (see README)."
