#!/usr/bin/env bash
# A telnet BBS with Korvix: socat listens on a TCP port and hands every
# connection to a new node program, which takes the socket over (-XT -H0),
# picks the first free node number (-N-1) and runs headless.  Stop it with
# Ctrl-C or SIGTERM; calls in progress go on to their end.
#
#   scripts/telnet-bbs.sh [PORT]        (default 2323)
#
# Environment:
#   KORVIX             the system directory (required; ./run.sh --telnet
#                      sets it and makes a starter system the first time)
#   KORVIX_BIN         the node program (default: build/release/app/korvix)
#   KORVIX_BIND        the address to listen on (default 127.0.0.1; callers
#                      from other machines need 0.0.0.0 or the machine's own)
#   KORVIX_NODE_ARGS   more options for each node (e.g. "-E6")
#
# Each call that ends writes one line on standard error: the time, the
# node, the caller's address and the node's exit code
# ("12:03:44  node 1  127.0.0.1:53422  exit code 0").  socat itself reports
# only its errors.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/telnet-port.sh"
port=${1:-2323}
bind=${KORVIX_BIND:-127.0.0.1}
bin=${KORVIX_BIN:-$here/build/release/app/korvix}

if [ -z "${KORVIX:-}" ] || [ ! -e "$KORVIX/config.ra" ]; then
  echo "telnet-bbs.sh: KORVIX must name a system directory (./run.sh --telnet makes one)" >&2
  exit 1
fi
if [ ! -x "$bin" ]; then
  echo "telnet-bbs.sh: no node program at $bin (./run.sh --telnet builds it)" >&2
  exit 1
fi
if ! command -v socat >/dev/null; then
  echo "telnet-bbs.sh: socat is missing (apt-get install socat)" >&2
  exit 1
fi
problem=$(telnet_port_problem "$port")
if [ -n "$problem" ]; then
  echo "telnet-bbs.sh: $problem" >&2
  exit 1
fi
port=$((10#$port))

# Each node runs in a session of its own, without a terminal: it is
# headless, and Ctrl-C at the sysop's terminal reaches only socat.  Paths go
# to the shell through the environment, so that no blank or quote in them
# reaches socat's address syntax.
export KORVIX KORVIX_BIN=$bin KORVIX_HEADLESS=1 KORVIX_NODE_ARGS=${KORVIX_NODE_ARGS:-}
export KORVIX_CALL=$here/scripts/telnet-call.sh
cd "$KORVIX"
echo "Korvix telnet BBS on $bind:$port (system $KORVIX).  Callers: telnet $bind $port"
echo "Ctrl-C stops listening; calls in progress go on.  One line per call that ends:"
exec socat "TCP-LISTEN:$port,bind=$bind,reuseaddr,fork,backlog=64" \
  'SYSTEM:exec /bin/sh "$KORVIX_CALL",nofork,setsid' </dev/null
