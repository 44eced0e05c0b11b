#!/usr/bin/env bash
# Installs what building and playing need (tools/apt-packages.txt; the tests' tools are
# ./test.sh's), gets libxmp's source once, builds the show (the two programs and their data
# files, not the tests) and starts it in a window. Arguments go to vortalo: ./run.sh nomusic, ./run.sh +,
# ./run.sh --help.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-packages.sh tools/apt-packages.txt
third_party/libxmp/fetch.sh

if [ ! -f build/CMakeCache.txt ]; then
  echo "Configuring the build in build/ ..."
  mkdir -p build
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTALO_TESTS=OFF >build/configure.log 2>&1 ||
    { cat build/configure.log; exit 1; }
fi

# One line of progress while something is built, nothing when nothing changed. The whole
# output of the build goes to build/build.log.
progress() {
  local line said=""
  while IFS= read -r line; do
    [[ "$line" =~ ^\[\ *([0-9]+)%\]\ (Building|Linking|Generating|Composing|Drawing) ]] || continue
    if [ -t 1 ]; then
      printf '\rBuilding the show: %3s%%' "${BASH_REMATCH[1]}"
    elif [ -z "$said" ]; then
      echo "Building the show ..."
    fi
    said=1
  done
  if [ -n "$said" ] && [ -t 1 ]; then printf '\rBuilding the show: done.\n'; fi
}
log=build/build.log
set +e
cmake --build build -j"$(nproc)" --target vortalo-show 2>&1 | tee "$log" | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo
  grep -E 'error|Error' "$log" | head -20
  echo "The build failed; its whole output is in $log."
  exit "$status"
fi
exec build/show/vortalo "$@"
