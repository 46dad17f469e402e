#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Korvix
# need, when any of them is missing.  Runs apt-get update once, only when
# something has to be installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t pkgs < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # No package may start a daemon while it is installed: a policy-rc.d that
  # refuses every service start (101) stands for the time of the install.
  policy=/usr/sbin/policy-rc.d
  made_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    made_policy=1
  fi
  trap '[ -n "$made_policy" ] && $sudo rm -f "$policy"' EXIT
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  # Packages of another architecture ("name:i386") need it added first, and
  # come without their recommendations (only the program itself is wanted).
  native=()
  foreign=()
  for p in "${missing[@]}"; do
    case "$p" in
      *:*) foreign+=("$p")
           arch=${p#*:}
           if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
             $sudo dpkg --add-architecture "$arch"
           fi ;;
      *) native+=("$p") ;;
    esac
  done
  $sudo "${apt[@]}" update -qq
  if [ ${#native[@]} -gt 0 ]; then
    $sudo "${apt[@]}" install -y -qq "${native[@]}"
  fi
  if [ ${#foreign[@]} -gt 0 ]; then
    $sudo "${apt[@]}" install -y -qq --no-install-recommends "${foreign[@]}"
  fi
fi
