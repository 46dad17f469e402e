# Sourced by run.sh and scripts/telnet-bbs.sh: whether a telnet BBS can
# listen on a port, asked before anything is built or announced.
#
#   telnet_port_problem PORT    prints why PORT cannot be used; nothing when
#                               it can (a number from 1 to 65535, allowed to
#                               this user, and no socket listening on it)

telnet_port_problem() {
  local port=$1
  case "$port" in
    '' | *[!0-9]*)
      echo "the port must be a number from 1 to 65535, not \"$port\""
      return
      ;;
  esac
  if [ ${#port} -gt 5 ] || [ $((10#$port)) -lt 1 ] || [ $((10#$port)) -gt 65535 ]; then
    echo "the port must be a number from 1 to 65535, not $port"
    return
  fi
  port=$((10#$port))
  local first
  first=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
  if [ "$(id -u)" != 0 ] && [ "$port" -lt "$first" ]; then
    echo "only root may listen on port $port (below $first); choose a port from $first up"
    return
  fi
  # A listening socket (state 0A) on the port, on any address.
  local hex
  hex=$(printf '%04X' "$port")
  if awk -v p=":$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { found = 1 }
                       END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
    echo "port $port is in use (a program listens on it already); choose another"
  fi
}
