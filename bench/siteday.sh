#!/usr/bin/env bash
# A simulated site day through the event journal: 50 terminals heartbeating every 5 s (864,000 heartbeats) and
# 5,000 records, with heartbeat_retention_hours (default 24) in force. Prints the journal's size, then how long
# `miravelctl events health` takes on it, whole process, and the journal log left after the clean stop.
#   bench/siteday.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
bench="$build/intake/miravel-journal-bench"
ctl="$build/cli/miravelctl"
if [ ! -x "$bench" ] || [ ! -x "$ctl" ] || [ bench/JournalBench.cpp -nt "$bench" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target miravel-journal-bench miravelctl >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log"; exit 1; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MIRAVEL_SETTINGS=/dev/null "$bench" siteday "$work"
echo "log after the clean stop: $(stat -c %s "$work/events.db-wal" 2>/dev/null || echo none)"
start=$(date +%s%N)
MIRAVEL_SETTINGS=/dev/null MIRAVEL_DATA_DIR="$work" "$ctl" events health --journal "$work/events.db" >"$work/health.jsonl"
end=$(date +%s%N)
echo "miravelctl events health: $(wc -l <"$work/health.jsonl") terminals in $(( (end - start) / 1000000 )) ms (whole process)"
