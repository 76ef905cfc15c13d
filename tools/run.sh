#!/usr/bin/env bash
# Installs what is missing, builds zindle and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${jobs:-$(nproc)}" --target zindle
exec build/src/zindle "$@"
