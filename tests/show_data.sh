#!/usr/bin/env bash
# The show's data as built (the data files in show/, and the tables made at build time from
# assets/ and compiled into the programs, in generated/) against the SHA-256 hashes recorded
# in tests/show_data.sha256. Their bytes must follow from the repository alone: a font, a
# library or a tool of the build machine that changes them fails here, naming the file.
#
# Usage: show_data.sh BUILD_DIR             check
#        show_data.sh --record BUILD_DIR    write the hashes of a build into the list, after
#                                           a change to an asset or a tool that is meant
set -euo pipefail
record=no
if [[ "${1:-}" == --record ]]; then
  record=yes
  shift
fi
[[ $# -eq 1 ]] || { echo "usage: show_data.sh [--record] BUILD_DIR" >&2; exit 2; }
build="$1"
list="$(cd "$(dirname "$0")" && pwd)/show_data.sha256"
cd "$build"

# Everything the build makes as show data. Not data: the version number and the window's icon.
mapfile -t built < <({ ls show/*.dat; find generated -type f; } |
                     grep -vxE 'generated/version\.h|generated/window_icon\.cpp' | LC_ALL=C sort)
[[ ${#built[@]} -gt 0 ]] || { echo "show_data: no data files in $build/show" >&2; exit 1; }

if [[ $record == yes ]]; then
  { echo "# SHA-256 of the show's data as built, checked by tests/show_data.sh (paths in the build"
    echo "# folder). Written by tests/show_data.sh --record BUILD_DIR."
    sha256sum "${built[@]}"; } > "$list"
  echo "show_data: ${#built[@]} hashes written to $list"
  exit 0
fi

failures=0
fail() {
  echo "show_data: $*" >&2
  failures=$((failures + 1))
}
declare -A recorded
while read -r hash path; do
  [[ -z "$hash" || "$hash" == \#* ]] && continue
  recorded[$path]=$hash
  if [[ ! -f "$path" ]]; then
    fail "$path: not built (its hash is recorded in tests/show_data.sha256)"
    continue
  fi
  actual=$(sha256sum "$path" | cut -d' ' -f1)
  [[ "$actual" == "$hash" ]] ||
    fail "$path: its bytes changed: SHA-256 $actual, recorded $hash"
done < "$list"
for path in "${built[@]}"; do
  [[ -n "${recorded[$path]:-}" ]] || fail "$path: built, but no hash is recorded for it"
done

if [[ $failures -gt 0 ]]; then
  echo "show_data: $failures of the show's data files differ from tests/show_data.sha256." >&2
  echo "show_data: when an asset or a tool was changed on purpose, record them again:" \
       "tests/show_data.sh --record $build" >&2
  exit 1
fi
echo "show_data: ${#built[@]} files as recorded"
