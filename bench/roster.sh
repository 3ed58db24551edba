#!/usr/bin/env bash
# The roster's figures: photo checks per second on every core (1000 photos made from tests/pictures), the face
# detector alone per 640 x 480 photo, and a sync of 200 persons with photos to three simulators embedded in
# the benchmark (127.0.13.101-103), parallel against one at a time.
#   bench/roster.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
bench="$build/roster/miravel-roster-bench"
if [ ! -x "$bench" ] || [ bench/RosterBench.cpp -nt "$bench" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target miravel-roster-bench >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
fi
QT_QPA_PLATFORM=offscreen MIRAVEL_SETTINGS=/dev/null "$bench" tests/pictures
