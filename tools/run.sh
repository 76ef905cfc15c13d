#!/usr/bin/env bash
# Installs what is missing, builds zindle and starts it with the given
# arguments. It stays in the caller's folder, so relative paths in the
# arguments (-game, -output, ...) mean what they mean there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "${jobs:-$(nproc)}" --target zindle
exec "$root/build/src/zindle" "$@"
