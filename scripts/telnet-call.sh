# One telnet call of scripts/telnet-bbs.sh (run by socat with the caller's
# socket as standard input and output): the node takes the socket over and
# the first free line; afterwards one line on the BBS's terminal gives the
# time, the node, the caller's address and the node's exit code.
#
# Environment (set by telnet-bbs.sh and socat): KORVIX, KORVIX_BIN,
# KORVIX_NODE_ARGS, SOCAT_PEERADDR, SOCAT_PEERPORT.

# The node runs beside this shell, which watches it.  A command started
# with "&" gets /dev/null as its input before its own redirections, so the
# socket goes to it through descriptor 3.
exec 3<&0
# shellcheck disable=SC2086  # the node's extra options are words
"$KORVIX_BIN" -XT -H0 -N-1 -B65529 $KORVIX_NODE_ARGS <&3 3<&- &
pid=$!
# The socket is the node's now: the connection ends when the node lets go.
exec </dev/null >/dev/null 3<&-

# The node works in the directory of the line it took (nodes/node<N>).
node=?
tries=0
while [ "$tries" -lt 100 ]; do
  dir=$(readlink "/proc/$pid/cwd" 2>/dev/null) || break
  case "$dir" in
    */node[0-9]*)
      node=${dir##*/node}
      break
      ;;
  esac
  sleep 0.05
  tries=$((tries + 1))
done

wait "$pid"
rc=$?
echo "$(date +%H:%M:%S)  node $node  ${SOCAT_PEERADDR:-?}:${SOCAT_PEERPORT:-?}  exit code $rc" >&2
