#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test, then runs the
# core tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=${jobs:-$(nproc)}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DHV_SANITIZE=ON >/dev/null
sanitized=()
tests=()
for area in platform gpu core world builtins runner gfx io datafile audio requests; do
  [ -d "tests/$area" ] && sanitized+=("test_$area") && tests+=("$area")
done
# The fuzz targets' short mutation runs (a long run: tools/fuzz.sh).
for target in loader builtins ds_text; do
  [ -f "tests/fuzz/${target}_fuzz.cpp" ] && sanitized+=("fuzz_${target}_loop") && tests+=("fuzz_$target")
done
if [ ${#sanitized[@]} -gt 0 ]; then
  cmake --build build-asan -j "$jobs" --target "${sanitized[@]}"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tests[*]}"))\$"
fi
