#!/usr/bin/env bash
# A long fuzzing run of the fuzz targets (loader, builtins, ds_text), each for
# FUZZ_SECONDS (default 600) under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# - With clang: the libFuzzer targets, built in build-fuzz/, start from the
#   targets' seeds; what they find stays in build-fuzz/corpus/<target>/ for the
#   next run.
# - Without clang: the mutation loop of the sanitizer build (build-asan/).
# Every target runs, whatever an earlier one found. The inputs a run leaves
# (crash-, oom-, timeout- and leak-, libFuzzer's names, which the mutation
# loop shares for crashes and allocations above the limit) go to
# build-fuzz/artifacts/<run>/<target>-*; each target ends with a line
#   fuzz <target>: exit <code>, <n> crash, <n> oom, <n> timeout, <n> leak
# and the run ends with those lines again: it fails (exit 1) when any target
# exited other than 0 or left an input, so a finding is never a clean run.
#   tools/fuzz.sh [target...]        (jobs=N limits the build's parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
seconds=${FUZZ_SECONDS:-600}
jobs=${jobs:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(loader builtins ds_text bytecode vault_file net_unpack ws_server rely_receive ws_client wallpaper_link rollback_state flexpanel effects page_codec debug_packet zedir_mapping skeleton_text image_decode unzip)
root=$PWD
# The malloc limit of a target: the targets that weigh memory as the program
# does (the system's figure, not the 128 MiB budget) have a lower one, below
# what a block sized from a declared size would take (as tests/fuzz/CMakeLists.txt).
malloc_limit() {
  case "$1" in
    image_decode | unzip) echo 128 ;;
    *) echo 512 ;;
  esac
}
artifacts="$root/build-fuzz/artifacts/$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$artifacts"

# status <target> <exit code>: the target's line; failed says whether any was not clean.
statuses=()
failed=0
status() {
  local t=$1 rc=$2 line kind n found=0
  line="fuzz $t: exit $rc"
  for kind in crash oom timeout leak; do
    n=$(find "$artifacts" -maxdepth 1 -name "$t-$kind-*" | wc -l)
    found=$((found + n))
    line+=", $n $kind"
  done
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    line+="  FAILED (inputs in $artifacts/$t-*)"
  fi
  echo "$line"
  statuses+=("$line")
}

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DHV_FUZZ=ON -DHV_SANITIZE=ON -DHV_BENCH=OFF >/dev/null
  for t in "${targets[@]}"; do
    cmake --build build-fuzz -j "$jobs" --target "fuzz_$t" "fuzz_${t}_loop"
    corpus="build-fuzz/corpus/$t"
    mkdir -p "$corpus"
    build-fuzz/tests/fuzz/"fuzz_${t}_loop" --write-seeds "build-fuzz/corpus/$t-seeds"
    # Collected objects outlive an input by design: no per-input leak check.
    rc=0
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      build-fuzz/tests/fuzz/"fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb="$(malloc_limit "$t")" \
      -artifact_prefix="$artifacts/$t-" "$corpus" "build-fuzz/corpus/$t-seeds" || rc=$?
    status "$t" "$rc"
  done
else
  cmake -S . -B build-asan -G Ninja -DHV_SANITIZE=ON >/dev/null
  for t in "${targets[@]}"; do
    cmake --build build-asan -j "$jobs" --target "fuzz_${t}_loop"
    rc=0
    mkdir -p "$artifacts/$t"
    (cd "$artifacts/$t" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "$root/build-asan/tests/fuzz/fuzz_${t}_loop" --seconds "$seconds" --seed "$RANDOM" --malloc-limit-mb "$(malloc_limit "$t")") || rc=$?
    # The loop writes <kind>-<pid> where it runs.
    for f in "$artifacts/$t"/*; do
      if [ -e "$f" ]; then mv "$f" "$artifacts/$t-$(basename "$f")"; fi
    done
    rmdir "$artifacts/$t"
    status "$t" "$rc"
  done
fi
echo
printf '%s\n' "${statuses[@]}"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed or left an input (see the lines above)"
  exit 1
fi
echo "fuzz: every target ran clean"
