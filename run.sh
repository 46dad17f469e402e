#!/usr/bin/env bash
# Korvix's main job on a fresh Debian machine: installs what is missing,
# builds the programs, makes a starter system the first time and starts a
# call.
#
#   ./run.sh                  a local call: the sysop at the console, in this
#                             terminal (the sysop is logged on at once)
#   ./run.sh --telnet [PORT]  a telnet BBS on 127.0.0.1:PORT (default 2323):
#                             every connection gets a node of its own
#   ./run.sh -- OPTIONS...    the node program with these options (-? lists
#                             them), e.g. ./run.sh -- -L -N2
#
# The system lives in $KORVIX (default: bbs/ beside this script).  A new
# system gets the sysop name $KORVIX_SYSOP_NAME (default "System Operator")
# and a made-up password, printed once.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
. scripts/telnet-port.sh

mode=local
port=2323
case "${1:-}" in
  --telnet)
    mode=telnet
    if [ -n "${2:-}" ]; then port=$2; fi
    ;;
  --)
    mode=args
    shift
    ;;
  "") ;;
  *)
    # Options without "--" go to the node program as they are.
    mode=args
    ;;
esac

if [ "$mode" = telnet ]; then
  # Refused now, not after the build.
  problem=$(telnet_port_problem "$port")
  if [ -n "$problem" ]; then
    echo "run.sh: $problem" >&2
    exit 1
  fi
fi

echo "run.sh: checking the Debian packages Korvix needs (scripts/packages.txt) ..."
bash scripts/install-deps.sh
log=build/release/build.log
mkdir -p build/release
echo "run.sh: building Korvix into build/release (the first build takes a few minutes; the output goes to $log) ..."
build_failed() {
  tail -n 40 "$log"
  echo "run.sh: the build failed (whole output in $log)" >&2
  exit 1
}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKORVIX_TESTS=OFF >"$log" 2>&1 || build_failed
if [ -t 1 ]; then
  # The build's progress on one line.
  cmake --build build/release -j "$(nproc)" 2>&1 | tee -a "$log" |
    while IFS= read -r line; do
      case "$line" in
        "["*"%]"*) printf '\r  %s' "${line%%]*}]" ;;
      esac
    done || build_failed
  printf '\r'
else
  cmake --build build/release -j "$(nproc)" >>"$log" 2>&1 || build_failed
fi
echo "run.sh: Korvix is built."
korvix=$here/build/release/app/korvix
mksys=$here/build/release/tools/mksys/korvix-mksys

system=${KORVIX:-$here/bbs}
case "$system" in /*) ;; *) system=$here/$system ;; esac
if [ ! -e "$system/config.ra" ]; then
  echo "Making a starter system in $system ..."
  "$mksys" "$system" --sysop-name "${KORVIX_SYSOP_NAME:-System Operator}" --data "$here/data"
  echo "Write the password down now: it is shown only this once, and the sysop"
  echo "logs on with it.  The system is in $system; set KORVIX=$system to run"
  echo "a node on it by hand."
  if [ "$mode" != telnet ] && [ -t 0 ]; then
    # The sysop's window is about to cover this terminal.
    read -r -p "Press Enter to start the call ... " _
  fi
  echo
fi
export KORVIX=$system

case "$mode" in
  local)
    cd "$system"
    exec "$korvix" -L
    ;;
  telnet)
    exec bash "$here/scripts/telnet-bbs.sh" "$port"
    ;;
  args)
    cd "$system"
    exec "$korvix" "$@"
    ;;
esac
