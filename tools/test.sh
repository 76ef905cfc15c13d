#!/usr/bin/env bash
# Installs what is missing, builds everything but the benchmarks, runs every
# test, then builds the tests of the areas that read outside input or store
# into the heap again under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them, with a short run of each fuzz target. With HV_TEST_CLANG=1 (and
# clang installed) the libFuzzer targets are also built with clang; with
# HV_TEST_BENCH=1 the benchmarks are built too.
# jobs=N sets the number of parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

# phase <name> <command...> runs the command, then prints its wall time and
# CPU time (user + system of the processes it ran, as bash's times counts
# them) on stderr; tools/measure-test-time.sh shows these lines.
phase_times=$(mktemp)
asan_log=$(mktemp)
trap 'rm -f "$phase_times" "$asan_log"' EXIT
cpu_seconds() {
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } print t }' "$phase_times"
}
# It answers the command's status (a failure still ends the script under
# set -e, unless the caller takes the status).
phase() {
  local name=$1 start=$SECONDS before status=0
  shift
  times >"$phase_times" # here, not in a subshell: that would count its own children
  before=$(cpu_seconds)
  "$@" || status=$?
  times >"$phase_times"
  printf 'test.sh: %-15s wall %5ds, CPU %5.0fs\n' "$name" $((SECONDS - start)) \
    "$(awk -v a="$(cpu_seconds)" -v b="$before" 'BEGIN { print a - b }')" >&2
  return "$status"
}

phase install tools/install-deps.sh
jobs=${jobs:-$(nproc)}
# The sanitizer build compiles the tests' own code exactly as the main build
# does (hv_uninstrumented in cmake/Holvane.cmake): the compiler cache serves it
# from there, also on a fresh machine, when the paths it hashes are taken
# relative to the source folder, the same for both build folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

phase configure cmake -S . -B build -G Ninja >/dev/null
phase build cmake --build build -j "$jobs"

# The sanitizer build runs beside the main build's tests at the lowest
# priority: the tests keep the processors, and the build takes what they leave
# (tests that wait on a display, a helper process or a timer leave much). Its
# output is kept apart and shown when it fails. Below, "asan-build" is the wait
# for what is left of it after the tests, with the CPU time of all of it.
phase asan-configure cmake -S . -B build-asan -G Ninja -DHV_SANITIZE=ON >/dev/null
nice -n 19 cmake --build build-asan -j "$jobs" --target sanitized_tests >"$asan_log" 2>&1 &
asan_pid=$!
wait_asan_build() {
  if ! wait "$asan_pid"; then
    cat "$asan_log"
    return 1
  fi
  tail -n 1 "$asan_log"
}
ctest_status=0
phase ctest ctest --test-dir build --output-on-failure -j "$jobs" || ctest_status=$?
phase asan-build wait_asan_build
if [ "$ctest_status" -ne 0 ]; then
  exit "$ctest_status"
fi

# Benchmarks are not part of the default build (they are measured in Release
# builds); asked for, this checks that they all still compile and link.
if [ "${HV_TEST_BENCH:-0}" = 1 ]; then
  phase bench-build cmake --build build -j "$jobs" --target benchmarks
fi

# The libFuzzer targets of tools/fuzz.sh build with clang; asked for, this
# checks that they compile (only those targets, without the sanitizers and
# without optimisation). Not by default: it compiles the runtime a third time,
# and the same sources already run as the mutation loops below.
if [ "${HV_TEST_CLANG:-0}" = 1 ] && command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ phase clang-configure cmake -S . -B build-clang -G Ninja -DHV_FUZZ=ON -DHV_BENCH=OFF -DCMAKE_BUILD_TYPE=None >/dev/null
  phase clang-build cmake --build build-clang -j "$jobs" --target fuzz_loader fuzz_builtins fuzz_ds_text fuzz_bytecode fuzz_vault_file fuzz_net_unpack fuzz_ws_server fuzz_rely_receive fuzz_ws_client fuzz_wallpaper_link fuzz_rollback_state fuzz_flexpanel fuzz_effects fuzz_page_codec fuzz_debug_packet fuzz_zedir_mapping fuzz_skeleton_text fuzz_image_decode fuzz_unzip
fi

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  phase asan-ctest ctest --test-dir build-asan --output-on-failure -j "$jobs"
