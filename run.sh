#!/usr/bin/env bash
# Installs what is missing, builds, and starts the show in build/show/.
# Usage: ./run.sh [nomusic | +]
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cd build/show
exec ./vortalo "$@"
