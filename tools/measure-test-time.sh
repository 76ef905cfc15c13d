#!/usr/bin/env bash
# Times the test command as a new CI machine runs it: a fresh clone of the
# current commit into a temporary folder, 2 cores, an empty compiler cache
# (the install script installs ccache; within the run the sanitizer build takes
# the tests' own code from what the main build put there).
#   tools/measure-test-time.sh [git revision, default HEAD]
# HV_MEASURE_CPUS picks the two cores (default "0,1"). Only committed work is
# measured. Prints each phase's times as the test command states them, then
# the whole command's wall time and CPU time (user + system).
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-HEAD}
cpus=${HV_MEASURE_CPUS:-0,1}
commit=$(git rev-parse --verify "$rev^{commit}")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
git clone -q --no-local . "$tmp/src"
git -C "$tmp/src" checkout -q "$commit"

export CCACHE_DIR="$tmp/ccache"
unset CCACHE_DISABLE CCACHE_BASEDIR
start=$(date +%s)
/usr/bin/time -f '%U %S %M' -o "$tmp/usage" \
  taskset -c "$cpus" "$tmp/src/tools/test.sh" >"$tmp/log" 2>&1 || {
  tail -n 40 "$tmp/log"
  echo "measure-test-time: the test command failed" >&2
  exit 1
}
wall=$(($(date +%s) - start))
read -r user sys maxkb <"$tmp/usage"
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", u + s }')
grep '^test.sh: ' "$tmp/log" || true
printf 'commit %s, cores %s, empty compiler cache\n' "${commit:0:10}" "$cpus"
printf 'wall time %dm%02ds, CPU time %dm%02ds (user %.0fs, system %.0fs), peak memory %d MB\n' \
  $((wall / 60)) $((wall % 60)) $((cpu / 60)) $((cpu % 60)) "$user" "$sys" $((maxkb / 1024))
