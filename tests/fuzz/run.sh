#!/usr/bin/env bash
# The libFuzzer targets, built with clang into build-fuzz/ with coverage, AddressSanitizer
# and UndefinedBehaviorSanitizer over the whole show and the libxmp built with it.
#
#   tests/fuzz/run.sh [target ...]
#       Replays every input of the checked-in corpus (tests/fuzz/corpus/<target>/: the seeds
#       and every input that ever crashed, hung or leaked) once. This is what CI runs: the
#       same commit always gives the same answer. Fails when one input fails.
#
#   tests/fuzz/run.sh --explore SECONDS [target ...]
#       Fuzzes each target open-ended for SECONDS, starting from its corpus, in a scratch
#       copy (build-fuzz/fuzz-corpus/<target>/), on one core. A crash, hang, leak or
#       sanitizer report stops the target and keeps its input in build-fuzz/findings/. Mend
#       the fault, then minimise the input and add it to the corpus with the fix:
#         build-fuzz/fuzz/<target> -minimize_crash=1 -runs=20000 -exact_artifact_path=\
#           tests/fuzz/corpus/<target>/<what-it-is> build-fuzz/findings/<target>-crash-...
#       The module target's open-ended run, half an hour in the background at low priority,
#       with real modules among the seeds (cut to the length limit):
#         VORTALO_FUZZ_SEEDS=/path/to/modules JOBS=2 \
#           nice tests/fuzz/run.sh --explore 1800 fuzz_module > fuzz.log 2>&1 &
#
# Environment: VORTALO_FUZZ_BUILD (default build-fuzz), JOBS (build jobs), VORTALO_FUZZ_MAX_LEN,
# VORTALO_FUZZ_SEEDS (a folder of extra seeds for --explore, copied into the scratch corpus).
# docs/FUZZING.md says what each target plays and what it checks.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
explore=0
seconds=0
if [[ "${1:-}" == "--explore" ]]; then
  explore=1
  seconds="${2:?--explore needs a number of seconds}"
  shift 2
fi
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
common=(-timeout=20 -rss_limit_mb=2560)
mkdir -p "$build/findings"
status=0
for target in "${targets[@]}"; do
  corpus="$root/tests/fuzz/corpus/$target"
  dict=()
  [ -f "$root/tests/fuzz/$target.dict" ] && dict=(-dict="$root/tests/fuzz/$target.dict")
  log="$build/$target.log"
  if ((explore)); then
    work="$build/fuzz-corpus/$target"
    rm -rf "$work"
    mkdir -p "$work"
    cp -r "$corpus/." "$work/" 2>/dev/null || true
    [ -n "${VORTALO_FUZZ_SEEDS:-}" ] && cp -r "$VORTALO_FUZZ_SEEDS/." "$work/"
    echo "== $target: exploring for ${seconds} s"
    if "$build/fuzz/$target" "$work" "${dict[@]}" "${common[@]}" -max_total_time="$seconds" \
        -max_len="${VORTALO_FUZZ_MAX_LEN:-8192}" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" > "$log" 2>&1; then
      grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1
      grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
        "$log" | tr '\n' ' '
      echo
      continue
    fi
  else
    mapfile -t inputs < <(find "$corpus" -type f | sort)
    echo "== $target: ${#inputs[@]} inputs"
    if "$build/fuzz/$target" "${common[@]}" "${inputs[@]}" > "$log" 2>&1; then
      continue
    fi
  fi
  status=1
  tail -n 60 "$log"
  echo "== $target: FAILED (the input is named above; explored inputs are kept in $build/findings/)"
done
exit $status
