#!/usr/bin/env bash
# Reading the journal beside sqlite3 doing the same on the same file: `miravelctl events health` (whole process)
# beside sqlite3 printing the terminals' state as JSON, `miravelctl events list` of BENCH_ROWS (1,000,000)
# attendance records as JSON lines beside sqlite3 writing the same rows with json_object, and the journal's bytes
# per row beside the records' payload (their form bodies as posted), with each table's and index's share. Medians
# of BENCH_RUNS (3) runs, output to /dev/null. The journal is filled by miravel-journal-bench as the listener
# journals (group commit, FULL sync).
#   bench/events.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (default build-release, made here when missing; a second
#                                                   build, say the one before a change, is measured in the
#                                                   same run on a journal of its own)
#   BENCH_ROWS=1000000 BENCH_RUNS=3
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${BENCH_ROWS:-1000000}
runs=${BENCH_RUNS:-3}
command -v sqlite3 >/dev/null || { echo "bench: sqlite3 is missing (scripts/setup installs it)"; exit 1; }
source bench/work.sh

prepare() {
  local build=$1
  if [ ! -x "$build/cli/miravelctl-tools" ] || [ ! -x "$build/intake/miravel-journal-bench" ]; then
    mkdir -p "$build"
    [ -f "$build/CMakeCache.txt" ] ||
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
      { cat "$build/configure.log"; exit 1; }
    cmake --build "$build" -j4 --target miravelctl miravelctl-tools miravel-journal-bench >"$build/build.log" 2>&1 ||
      { tail -n 40 "$build/build.log"; exit 1; }
  fi
}

# The median wall time of `runs` runs of the command, in ms, its output thrown away.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {printf "%.1f", v[int((NR+1)/2)] / 1000}'
}

health_sql="SELECT json_object('deviceKey', device_key, 'ip', CASE ip WHEN '' THEN peer ELSE ip END,
  'heartbeats', heartbeats, 'personCount', person_count, 'faceCount', face_count, 'clockOffsetMs', clock_offset_ms,
  'lastRecordMs', last_record_ms, 'notJournaled', not_journaled) FROM terminals ORDER BY device_key;"
list_sql="SELECT json_object('deviceKey', device_key, 'fields', json(fields), 'id', id, 'kind', kind, 'peer', peer,
  'personId', person_id, 'received', strftime('%Y-%m-%dT%H:%M:%fZ', received_ms / 1000.0, 'unixepoch'),
  'receivedMs', received_ms, 'status', status, 'time', device_time) FROM events ORDER BY id;"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

printf '%-34s %12s %12s %7s %6s\n' figure miravel sqlite3 ratio goal
measure() {
  local build=$1 label=$2
  prepare "$build"
  local dir="$work/$label"
  mkdir -p "$dir"
  local filled
  filled=$("$build/intake/miravel-journal-bench" fill "$dir" "$rows")
  local db="$dir/events.db" per_row payload
  per_row=$(awk '{print $2}' <<<"$filled")
  payload=$(awk '{print $3}' <<<"$filled")
  local ctl="$build/cli/miravelctl"
  # Each once before measuring, so that both read the file from the page cache.
  "$ctl" events health --journal "$db" >/dev/null
  sqlite3 -readonly "$db" "$health_sql" >/dev/null
  local m s
  m=$(median_ms "$ctl" events health --journal "$db")
  s=$(median_ms sqlite3 -readonly "$db" "$health_sql")
  printf '%-34s %10s ms %9s ms %7s %6s\n' "events health ($label)" "$m" "$s" "$(ratio "$m" "$s")" "≤ 2"
  # What each loads for it: miravelctl runs it itself, with no second program started.
  m=$(LD_DEBUG=files "$ctl" events health --journal "$db" 2>&1 >/dev/null | grep -c 'file=.*\[0\];  generating link map' || true)
  s=$(LD_DEBUG=files sqlite3 -readonly "$db" "$health_sql" 2>&1 >/dev/null | grep -c 'file=.*\[0\];  generating link map' || true)
  printf '%-34s %12s %12s %7s %6s\n' "  libraries loaded ($label)" "$m" "$s" "$(ratio "$m" "$s")" ""
  # The start alone: --version returns once the libraries are loaded, before any Qt object is made.
  m=$(median_ms "$ctl" --version)
  s=$(median_ms sqlite3 -readonly "$db" "$health_sql")
  printf '%-34s %10s ms %9s ms %7s %6s\n' "  miravelctl --version ($label)" "$m" "$s" "$(ratio "$m" "$s")" ""
  m=$(median_ms "$ctl" events list --journal "$db")
  s=$(median_ms sqlite3 -readonly "$db" "$list_sql")
  printf '%-34s %10s ms %9s ms %7s %6s\n' "events list, $rows rows ($label)" "$m" "$s" "$(ratio "$m" "$s")" "≤ 1.5"
  printf '%-34s %10s B  %9s B  %7s %6s\n' "journal per row vs payload ($label)" "$per_row" "$payload" \
         "$(ratio "$per_row" "$payload")" "≤ 1.25"
  # Where a row's bytes are: each table and index of the file, in bytes per row (pages, slack included).
  sqlite3 -readonly "$db" "SELECT printf('  %-32s %8.1f B', name, SUM(pgsize) * 1.0 / $rows) FROM dbstat
    GROUP BY name HAVING SUM(pgsize) * 1.0 / $rows >= 0.1 ORDER BY SUM(pgsize) DESC;" 2>/dev/null || true
}
measure "${1:-build-release}" this
[ -n "${2:-}" ] && measure "$2" other
echo "(sqlite3: the same state and rows as JSON from the same file; payload: the records' form bodies as posted)"
