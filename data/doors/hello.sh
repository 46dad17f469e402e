#!/bin/sh
# The starter system's demo door.  The doors menu runs it as
#   sh "$KORVIX/doors/hello.sh" *W
# so a remote caller's line is the descriptor named by its first argument
# (3); in a local call there is no line (*W gives -2) and the door talks to
# the sysop's terminal instead.  door.sys and the other door files are in
# its current directory (the node's).  It greets the caller by the name on
# line 10 of door.sys, echoes the keys the caller types until Q, and ends
# with errorlevel 7, which the node writes to the system log.
case ${1:-} in
  [0-9]) in=$1 out=$1 ;;
  *) in=0 out=1 ;;
esac

# The sysop's terminal gives each key as it is typed, and is put back.
if [ "$in" = 0 ] && [ -t 0 ]; then
  saved=$(stty -g)
  trap 'stty "$saved"' EXIT
  stty raw -echo
fi

say() {
  printf '%b' "$1" >&"$out"
}

name=$(sed -n '10p' door.sys 2>/dev/null | tr -d '\r')
[ -n "$name" ] || name="caller"

say "\r\n\033[1;33mHello \033[1;37m"
printf '%s' "$name" >&"$out"
say "\033[0;37m, this is the demo door.\r\n"
say "Type a few keys and see them come back; Q goes back to the BBS.\r\n\r\n"

while :; do
  # One byte from the caller; nothing means the caller has gone.
  key=$(dd bs=1 count=1 <&"$in" 2>/dev/null | od -An -tu1 | tr -d ' \n')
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
