#!/usr/bin/env bash
# The roster's figures: the photo gate on a labelled variant set beside the former Haar-cascade gate (photos
# per second on every core and on one), a sync of 200 persons with photos to three simulators embedded in the
# benchmark (127.0.13.101-103), parallel against one at a time, and `miravelctl roster import` of N distinct
# photos (default 5000): wall time and peak memory.
#   bench/roster.sh [BUILD_DIR] [N]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
count=${2:-5000}
bench="$build/roster/miravel-roster-bench"
ctl="$build/cli/miravelctl"
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" -j8 --target miravel-roster-bench miravelctl >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
export QT_QPA_PLATFORM=offscreen MIRAVEL_SETTINGS=/dev/null
"$bench" tests/pictures

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" tests/pictures --make-import "$work/import" "$count"
echo
echo "| import of $count photos | value |"
echo "|---|---|"
MIRAVEL_DATA_DIR="$work/data" /usr/bin/time -f '%e %M' -o "$work/time" \
  "$ctl" roster import --csv "$work/import/people.csv" --photos "$work/import/photos" >"$work/out.jsonl" 2>"$work/err" ||
  true
read -r seconds kilobytes <"$work/time"
ok=$(grep -c -E '"status":"(ok|warning)"' "$work/out.jsonl" || true)
echo "| miravelctl roster import, $(nproc) cores (goal <= 20 s, <= 300 MB) | ${seconds} s, $((kilobytes / 1024)) MB peak, $ok of $count kept |"
MIRAVEL_DATA_DIR="$work/data" /usr/bin/time -f '%e %M' -o "$work/time" "$ctl" roster check >/dev/null 2>&1 || true
read -r seconds kilobytes <"$work/time"
echo "| miravelctl roster check of the imported roster | ${seconds} s, $((kilobytes / 1024)) MB peak |"
