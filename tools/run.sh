#!/usr/bin/env bash
# Installs what is missing, builds zindle optimised for play and starts it
# with the given arguments. The play build is a Release build in its own
# folder (build-play/), so the test command's build (build/, the everyday
# Dev build) is left as it is; the speed figures in the README are
# measured in this build. It stays in the caller's folder, so relative paths
# in the arguments (-game, -output, ...) mean what they mean there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
cmake -S "$root" -B "$root/build-play" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-play" -j "${jobs:-$(nproc)}" --target zindle
# Headless, nothing shows and the game never ends on its own: say so.
if [[ "${HOLVANE_HEADLESS:-}" == 1 && " $* " != *" -headless "* ]]; then
  echo "run.sh: no window and no input: the game runs unseen until it is stopped (Ctrl+C)" >&2
fi
exec "$root/build-play/src/zindle" "$@"
