#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and capture tests, the
# window on a virtual X display, then the same tests and whole headless shows under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh

echo "== tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== the window on a virtual X display"
tests/window.sh

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORTALO_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

echo "== whole shows under the sanitizers"
for param in nomusic music; do
  build-asan/show/vortalo-capture --data build/show --param "$param" --summary > "build-asan/show-$param.json"
  grep -q '"exit_code": 0' "build-asan/show-$param.json"
  grep '"retraces"' "build-asan/show-$param.json"
done

echo "== fuzz targets and the player's threads under ThreadSanitizer"
tests/ci-extra.sh
