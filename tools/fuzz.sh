#!/usr/bin/env bash
# A long fuzzing run of the fuzz targets (loader, builtins, ds_text), each for
# FUZZ_SECONDS (default 600) under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# - With clang: the libFuzzer targets, built in build-fuzz/, start from the
#   targets' seeds; what they find stays in build-fuzz/corpus/<target>/ for the
#   next run, and a failing input is written as build-fuzz/crash-<target>-*.
# - Without clang: the mutation loop of the sanitizer build (build-asan/).
#   tools/fuzz.sh [target...]        (jobs=N limits the build's parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
seconds=${FUZZ_SECONDS:-600}
jobs=${jobs:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(loader builtins ds_text bytecode vault_file net_unpack ws_server rely_receive ws_client wallpaper_link rollback_state flexpanel effects page_codec debug_packet zedir_mapping skeleton_text)

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DHV_FUZZ=ON -DHV_SANITIZE=ON -DHV_BENCH=OFF >/dev/null
  for t in "${targets[@]}"; do
    cmake --build build-fuzz -j "$jobs" --target "fuzz_$t" "fuzz_${t}_loop"
    corpus="build-fuzz/corpus/$t"
    mkdir -p "$corpus"
    build-fuzz/tests/fuzz/"fuzz_${t}_loop" --write-seeds "build-fuzz/corpus/$t-seeds"
    # Collected objects outlive an input by design: no per-input leak check.
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      build-fuzz/tests/fuzz/"fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -artifact_prefix="build-fuzz/crash-$t-" "$corpus" "build-fuzz/corpus/$t-seeds"
  done
else
  cmake -S . -B build-asan -G Ninja -DHV_SANITIZE=ON >/dev/null
  for t in "${targets[@]}"; do
    cmake --build build-asan -j "$jobs" --target "fuzz_${t}_loop"
    (cd build-asan/tests/fuzz && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ./"fuzz_${t}_loop" --seconds "$seconds" --seed "$RANDOM" --malloc-limit-mb 512)
  done
fi
