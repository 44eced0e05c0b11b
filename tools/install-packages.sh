#!/usr/bin/env bash
# Installs the Debian packages named in the given lists (one per line, # for comments)
# that are not installed yet. Usage: tools/install-packages.sh LIST...
set -euo pipefail
mapfile -t packages < <(cat "$@" | sed 's/#.*//' | sed '/^\s*$/d' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
