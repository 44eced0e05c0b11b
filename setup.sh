#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (when missing), gets libxmp's
# source (once) and builds everything, the tests included, into build/.
# Usage: ./setup.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")"

tools/install-packages.sh tools/apt-packages.txt tools/apt-packages-test.txt
third_party/libxmp/fetch.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTALO_TESTS=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"
