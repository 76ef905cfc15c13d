#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test, then builds the
# tests of the areas that read outside input or store into the heap again
# under AddressSanitizer and UndefinedBehaviorSanitizer and runs them, with a
# short run of each fuzz target.
# jobs=N sets the number of parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=${jobs:-$(nproc)}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DHV_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs" --target sanitized_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
