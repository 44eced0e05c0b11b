#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# too) into build-fuzz and runs each for a bounded time, starting from its corpus in
# tests/fuzz/corpus/<target>/. New inputs go to a scratch copy, never into the repository.
# A crash, a hang, a leak or a sanitizer report fails the run; its input is kept in
# build-fuzz/findings/.
#
# Usage: tests/fuzz/run.sh [seconds per target, default 25] [target ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-25}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_data_files fuzz_module fuzz_unpack_picture fuzz_command_line)
build="${VORTALO_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORTALO_TESTS=OFF \
  -DCMAKE_PROJECT_INCLUDE="$root/tests/fuzz/project_include.cmake" >/dev/null
# The asset builders run instrumented too; their leaks are not the show's.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j"$jobs" --target "${targets[@]}" modcompose_music

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/findings"
status=0
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$root/tests/fuzz/corpus/$target/." "$work/" 2>/dev/null || true
  dict=()
  [ -f "$root/tests/fuzz/$target.dict" ] && dict=(-dict="$root/tests/fuzz/$target.dict")
  echo "== $target: ${seconds} s"
  if ! "$build/fuzz/$target" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2560 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" > "$build/$target.log" 2>&1; then
    status=1
    tail -n 60 "$build/$target.log"
    echo "== $target: FAILED (input in $build/findings/)"
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/$target.log" | tr '\n' ' '
    echo
  fi
done
exit $status
