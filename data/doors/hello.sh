#!/bin/sh
# The starter system's demo door.  The doors menu runs it as
#   sh "$KORVIX/doors/hello.sh" *W
# so it gets the caller's line as the descriptor named by its first
# argument (3), with door.sys and the other door files in its current
# directory (the node's).  It greets the caller by the name on line 10 of
# door.sys, echoes the keys the caller types until Q, and ends with
# errorlevel 7, which the node writes to the system log.
line=${1:-3}
case $line in
  [0-9]) ;;
  *) echo "hello.sh: no caller's line (run it with *W)" >&2; exit 1 ;;
esac

say() {
  printf '%b' "$1" >&"$line"
}

name=$(sed -n '10p' door.sys 2>/dev/null | tr -d '\r')
[ -n "$name" ] || name="caller"

say "\r\n\033[1;33mHello \033[1;37m"
printf '%s' "$name" >&"$line"
say "\033[0;37m, this is the demo door.\r\n"
say "Type a few keys and see them come back; Q goes back to the BBS.\r\n\r\n"

while :; do
  # One byte from the caller; nothing means the caller has gone.
  key=$(dd bs=1 count=1 <&"$line" 2>/dev/null | od -An -tu1 | tr -d ' \n')
  [ -n "$key" ] || exit 0
  case $key in
    81|113) break ;;                     # Q, q
    13) say "\r\n" ;;                    # Enter (its LF or NUL follows)
    8|127) say "\b \b" ;;                # back space
    3[2-9]|[4-9][0-9]|1[01][0-9]|12[0-6])
      say "\\0$(printf '%o' "$key")" ;;  # a printable character
    *) ;;                                # telnet's NUL, LF and the rest
  esac
done

say "\r\n\033[1;32mGoodbye from the demo door.\033[0;37m\r\n"
exit 7
