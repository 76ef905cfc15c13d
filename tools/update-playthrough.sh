#!/usr/bin/env bash
# Rewrites the recorded playthrough's expected checksums and rooms
# (tests/playthrough/<name>.checksums and .rooms, name clear_test_level
# unless given) from a headless run, after a deliberate change of pictures,
# and prints which rooms' pictures changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${build:-$root/build}"
name="${1:-clear_test_level}"
source="$root/tests/playthrough/$name"
[ -f "$source.txt" ] || { echo "no input script $source.txt" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${jobs:-2}" --target test_playthrough inputscript zindle
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/inputscript" build "$source.txt" "$work/$name.rec"
if ! "$build/tests/test_playthrough" -game "$build/src/data.win" -input "$work/$name.rec" \
        -output "$work/$name" >"$work/run.log" 2>&1; then
    tail -20 "$work/run.log" >&2
    exit 1
fi
if [ -f "$source.checksums" ]; then
    # A room changed when one of its frames' lines did (or a frame came or went).
    changed="$(awk 'FNR == NR { old[$1] = $2 " " $3; next }
                    { seen[$1] = 1; if (old[$1] != $2 " " $3) print $2 }
                    END { for (f in old) if (!(f in seen)) { split(old[f], a, " "); print a[1] } }' \
                   "$source.checksums" "$work/$name.checksums" | awk '!seen[$0]++')"
    if [ -n "$changed" ]; then
        echo "Rooms whose pictures changed:"
        echo "$changed" | sed 's/^/  /'
    else
        echo "No picture changed."
    fi
    diff -u "$source.rooms" "$work/$name.rooms" || true
fi
cp "$work/$name.checksums" "$source.checksums"
cp "$work/$name.rooms" "$source.rooms"
echo "Wrote $source.checksums ($(wc -l <"$source.checksums") frames) and $source.rooms"
