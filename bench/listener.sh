#!/usr/bin/env bash
# Loopback benchmark of the callback listener (`miravelctl listen`) beside nginx (one worker) answering a fixed
# 200 with a small JSON body: wrk against heartbeat and attendance posts at the same connection counts for
# both, the listener without its journal, then attendance with the journal on (synchronous=FULL) beside nginx
# and beside the SQLite limit in the same table at 8/64/256 connections, and the journal log's size.
# CPU per request comes from /proc (user + system time of the server process over the run). The journal's rows
# are medians of BENCH_RUNS paired runs (listener, the other build's listener when given, nginx, the SQLite limit
# one after another), with the listener's mean group (rows per commit, from its /metrics) beside the SQLite limit
# at both the connections' count and that mean group.
# Everything runs on 127.0.11.44 and is stopped again at the end.
#   bench/listener.sh [BUILD_DIR [OTHER_BUILD_DIR]]  (default: build-release, an optimised build made here when
#                                                   missing; OTHER_BUILD_DIR's miravelctl gives a "before" column)
#   BENCH_DURATION=10s BENCH_CONNECTIONS="8 64 256 1024" BENCH_JOURNAL_CONNECTIONS="8 64 256" BENCH_RUNS=3
#   (BENCH_CONNECTIONS=" " leaves out the rows without the journal)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
other=${2:-}
address=127.0.11.44
ctl_port=9901
journal_port=9903
nginx_port=9902
other_port=9904
runs=${BENCH_RUNS:-3}
duration=${BENCH_DURATION:-10s}
connections=(${BENCH_CONNECTIONS:-8 64 256 1024})
journal_connections=(${BENCH_JOURNAL_CONNECTIONS:-8 64 256})
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

command -v wrk >/dev/null || { echo "bench: wrk is missing (scripts/setup installs it)"; exit 1; }
source bench/listener-common.sh
bench="$build/intake/miravel-journal-bench"
if [ ! -x "$bench" ] || [ bench/JournalBench.cpp -nt "$bench" ]; then
  cmake --build "$build" -j4 --target miravel-journal-bench >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
fi
start_nginx
# The listener keeps wrk's connections as long as nginx does.
export MIRAVEL_LISTENER_REQUESTS_PER_CONNECTION=100000
MIRAVEL_DATA_DIR="$work" "$ctl" listen --host "$address" --port "$ctl_port" --no-journal >/dev/null 2>"$work/listen.err" &
ctl_pid=$!
pids+=($ctl_pid)
MIRAVEL_DATA_DIR="$work" "$ctl" listen --host "$address" --port "$journal_port" --journal "$work/events.db" >/dev/null 2>"$work/listen-journal.err" &
journal_pid=$!
pids+=($journal_pid)
if [ -n "$other" ]; then
  [ -x "$other/cli/miravelctl" ] || { echo "bench: $other/cli/miravelctl is missing"; exit 1; }
  MIRAVEL_DATA_DIR="$work" "$other/cli/miravelctl" listen --host "$address" --port "$other_port" \
    --journal "$work/other.db" >/dev/null 2>"$work/listen-other.err" &
  other_pid=$!
  pids+=($other_pid)
fi

wait_port "$nginx_port"
wait_port "$ctl_port"
# The requests are served by nginx's worker, a child of the master started here.
nginx_worker=$(pgrep -P "$nginx_pid" | head -n 1)
wait_port "$journal_port"
[ -z "$other" ] || wait_port "$other_port"

cat >"$work/heartbeat.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "deviceKey=84E0F42A3B6C1D07&time=1700000000000&ip=127.0.11.44&personCount=120&faceCount=118"
LUA
cat >"$work/attendance.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "deviceKey=84E0F42A3B6C1D07&personId=3F9C2B7A1E0D4C6B8A5F2E1D0C9B8A71&time=1700000000000" ..
           "&type=face_0&path=%2Fsdcard%2Frecord%2F1.jpg&ip=127.0.11.44"
LUA

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# One wrk run against PID's port; sets rps, p99 (ms), errors, cpu_us (per request).
measure() {
  local pid=$1 port=$2 route=$3 c=$4
  local threads=$(( c < 4 ? c : 4 ))
  local before after out requests
  before=$(ticks "$pid")
  out=$(wrk -t"$threads" -c"$c" -d"$duration" --timeout 5s --latency -s "$work/$route.lua" "http://$address:$port/$route")
  after=$(ticks "$pid")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub("us","",v); v/=1000} else if (v ~ /ms$/) {sub("ms","",v)} else if (v ~ /s$/) {sub("s","",v); v*=1000}; printf "%.2f", v}' <<<"$out")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); n+=$4+$6+$8+$10} /Non-2xx/ {n+=$5} END {print n+0}' <<<"$out")
  cpu_us=$(awk -v t=$((after - before)) -v hz="$hz" -v r="$requests" 'BEGIN {printf "%.1f", (r > 0 ? t * 1e6 / hz / r : 0)}')
}

printf '%-22s %6s %11s %11s %6s %9s %9s %6s %7s %7s %6s\n' route conns "miravel/s" "nginx/s" ratio \
       "p99 mir" "p99 ngx" errors "cpu mir" "cpu ngx" "cpu x"
row() {
  local label=$1 route=$2 c=$3 pid=$4 port=$5
  measure "$pid" "$port" "$route" "$c"
  local m_rps=$rps m_p99=$p99 m_err=$errors m_cpu=$cpu_us
  measure "$nginx_worker" "$nginx_port" "$route" "$c"
  printf '%-22s %6s %11s %11s %6s %9s %9s %6s %7s %7s %6s\n' "$label" "$c" "$m_rps" "$rps" \
         "$(awk -v a="$m_rps" -v b="$rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" "$m_p99" "$p99" \
         "$((m_err + errors))" "$m_cpu" "$cpu_us" "$(awk -v a="$m_cpu" -v b="$cpu_us" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
}
for route in heartbeat attendance; do
  for c in "${connections[@]}"; do
    row "$route" "$route" "$c" "$ctl_pid" "$ctl_port"
  done
done
# The journal's rows beside nginx and beside what this SQLite build commits on this disk with the journal's table,
# pragmas and rows: as many rows per commit as there are connections (the most a commit can gather when each
# connection waits for its answer) and as many as the listener's groups held on average in the same run.
# The listener's process is the one serving (miravelctl hands `listen` to miravelctl-tools with exec).
counter() {  # counter PORT NAME: a counter of the listener's /metrics
  curl -s "http://$address:$1/metrics" | awk -v n="$2" '$1 == n {printf "%d", $2}'
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
# One listener run; sets rps, cpu_us and group (its mean rows per commit, when it tells them).
journal_run() {
  local pid=$1 port=$2 c=$3 g0 r0 g1 r1
  g0=$(counter "$port" miravel_journal_groups_total) r0=$(counter "$port" miravel_journal_group_rows_total)
  measure "$pid" "$port" attendance "$c"
  g1=$(counter "$port" miravel_journal_groups_total) r1=$(counter "$port" miravel_journal_group_rows_total)
  group=$(awk -v g="$((${g1:-0} - ${g0:-0}))" -v r="$((${r1:-0} - ${r0:-0}))" 'BEGIN {printf "%.1f", (g > 0 ? r / g : 0)}')
}
echo
printf '%-20s %5s %10s %10s %9s %9s %8s %7s %10s %10s %7s %7s %7s %9s %6s\n' "attendance, journal" conns \
       "miravel/s" "before/s" "nginx/s" "p99 mir" "cpu mir" group "sqlite@c" "sqlite@g" "÷@c" "÷@g" "before÷c" \
       "bound/s" "÷bound"
for c in "${journal_connections[@]}"; do
  : >"$work/rows"
  for _ in $(seq "$runs"); do
    journal_run "$journal_pid" "$journal_port" "$c"
    m_rps=$rps m_p99=$p99 m_cpu=$cpu_us m_group=$group m_err=$errors
    o_rps=0
    if [ -n "$other" ]; then
      journal_run "$other_pid" "$other_port" "$c"
      o_rps=$rps
    fi
    measure "$nginx_worker" "$nginx_port" attendance "$c"
    n_rps=$rps
    limit_c=$("$bench" limit "$work" "$c" 3)
    # A build whose /metrics has no group counters gets no limit at its group.
    g=$(awk -v g="$m_group" 'BEGIN {print int(g + 0.5)}')
    limit_g=0
    [ "$g" -lt 1 ] || limit_g=$("$bench" limit "$work" "$g" 3)
    # Each connection waits for its answer: a commit of a full group and a bare HTTP round trip (nginx's, at
    # the same connections) one after the other is the most any listener answering after its commit can do.
    bound=$(awk -v l="$limit_c" -v n="$n_rps" 'BEGIN {printf "%.0f", (l > 0 && n > 0 ? 1 / (1 / l + 1 / n) : 0)}')
    echo "$m_rps $o_rps $n_rps $m_p99 $m_cpu $m_group $limit_c $limit_g $(ratio "$m_rps" "$limit_c") $(ratio "$m_rps" "$limit_g") $(ratio "$o_rps" "$limit_c") $m_err $bound $(ratio "$m_rps" "$bound")" >>"$work/rows"
  done
  col() { awk -v k="$1" '{print $k}' "$work/rows" | median; }
  printf '%-20s %5s %10s %10s %9s %9s %8s %7s %10s %10s %7s %7s %7s %9s %6s\n' "attendance, journal" "$c" \
         "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)" "$(col 8)" "$(col 9)" \
         "$(col 10)" "$(col 11)" "$(col 13)" "$(col 14)"
  [ "$(awk '{n += $12} END {print n + 0}' "$work/rows")" = 0 ] || echo "  (errors in these runs: $(awk '{n += $12} END {print n}' "$work/rows"))"
done
echo "(medians of $runs paired runs; p99 in ms; cpu in µs of server CPU per request; group: the listener's mean rows"
echo " per commit; sqlite@c / sqlite@g: SQLite's own group commit of the same rows into the same table with conns /"
echo " group rows per commit; ÷: acknowledged records over it; before: OTHER_BUILD_DIR's listener, ÷ its sqlite@c;"
echo " bound: sqlite@c's commit and nginx's round trip in series, 1 / (1/sqlite@c + 1/nginx), per connection)"
echo "journal log while running: $(stat -c %s "$work/events.db-wal" 2>/dev/null || echo none) bytes"
kill -TERM "$journal_pid"
wait "$journal_pid" 2>/dev/null || true
echo "journal log after a clean stop: $(stat -c %s "$work/events.db-wal" 2>/dev/null || echo none)"
