#!/usr/bin/env bash
# The longer checks, run by test.sh after the normal tests:
#   - every fuzz target over its checked-in corpus (tests/fuzz/run.sh, clang, build-fuzz/):
#     each seed and each input that ever failed, once, so a commit always gets one answer;
#   - the player's threads under ThreadSanitizer (build-tsan/): the player and music tests
#     and the background poll beside the frame polls, with no report allowed (the
#     whole-show music test is left out: it runs without the timer thread).
# JOBS sets the build jobs. Open-ended fuzzing is `tests/fuzz/run.sh --explore SECONDS`.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"

echo "== fuzz targets over their corpus"
JOBS="$jobs" tests/fuzz/run.sh

echo "== player threads under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTALO_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target vortalo_tests modcompose_music
# Kernels with more address-space randomisation than ThreadSanitizer's memory layout
# allows make it stop at start ("unexpected memory mapping"); run without it then.
run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
  run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "${run[@]}" build-tsan/tests/vortalo_tests \
  --gtest_filter='Player*:Music*:Threads*:-MusicShow.ChangesOfMusicOverTheWholeShow' --gtest_brief=1
