#!/usr/bin/env bash
# Loopback benchmark of forwarding at a stress rate: 15,000 attendances/s offered for 20 s into
# `miravelctl listen` with its journal, once with no sinks and once with a PostgreSQL and an MQTT sink (servers
# started here in a temporary folder), the two runs side by side. Prints the acknowledged rates and their ratio
# (goal >= 0.9), the forward lag p50/p99 per sink from the listener's /metrics histogram (goal p99 <= 1 s; for
# MQTT from receipt to the broker's acknowledgement), the catch-up time after the load, and the rows in
# PostgreSQL against the acknowledged count. Everything runs on 127.0.23.100 and is stopped again at the end.
#   bench/forward.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
#   BENCH_RATE=15000 BENCH_SECONDS=20 BENCH_CONNECTIONS=32
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
address=127.0.23.100
plain_port=9911
forward_port=9912
pg_port=9913
mqtt_port=9914
rate=${BENCH_RATE:-15000}
seconds=${BENCH_SECONDS:-20}
connections=${BENCH_CONNECTIONS:-32}
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
source bench/common.sh
load="$build/bench-forward-load"
if [ ! -x "$load" ] || [ bench/ForwardLoad.cpp -nt "$load" ]; then
  c++ -std=c++20 -O2 -pthread -o "$load" bench/ForwardLoad.cpp
fi

chmod 755 "$work"
# PostgreSQL refuses to run as root: as root, its processes run as the postgres user.
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

mkdir "$work/pg"
[ "$(id -u)" = 0 ] && chown postgres "$work/pg"
as_pg "$pgbin/initdb" -D "$work/pg/data" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log"; exit 1; }
as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-h $address -p $pg_port -k $work/pg" start >/dev/null
trap 'as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m fast stop >/dev/null 2>&1 || true; cleanup' EXIT
printf 'listener %s %s\nallow_anonymous true\npersistence false\nuser root\nlog_dest none\nmax_queued_messages 0\n' \
  "$mqtt_port" "$address" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>/dev/null &
pids+=($!)
wait_port "$pg_port"
wait_port "$mqtt_port"
until as_pg "$pgbin/pg_isready" -q -h "$address" -p "$pg_port"; do sleep 0.1; done
pg_url="postgresql://postgres@$address:$pg_port/postgres"
mqtt_url="mqtt://$address:$mqtt_port/bench"

export MIRAVEL_SETTINGS="$work/none.ini" MIRAVEL_DATA_DIR="$work"
# The listener keeps the load's connections (as bench/listener.sh does).
export MIRAVEL_LISTENER_REQUESTS_PER_CONNECTION=100000
"$ctl" listen --host "$address" --port "$plain_port" --journal "$work/plain.db" >/dev/null 2>"$work/plain.err" &
plain_pid=$!
pids+=($plain_pid)
"$ctl" listen --host "$address" --port "$forward_port" --journal "$work/forward.db" --forward "$pg_url" \
  --forward "$mqtt_url" >/dev/null 2>"$work/forward.err" &
forward_pid=$!
pids+=($forward_pid)
wait_port "$plain_port"
wait_port "$forward_port"

run() { "$load" "$address" "$1" "$rate" "$seconds" "$connections"; }
plain=$(run "$plain_port")
forwarded=$(run "$forward_port")
acked=$(awk '{print $4}' <<<"$forwarded")

# Wait until both sinks have caught up, then read the lag histograms.
caught_start=$(date +%s.%N)
for _ in $(seq 3000); do
  lag=$("$ctl" events forward-status --journal "$work/forward.db" | jq -s 'map(.lagEvents) | add')
  [ "$lag" = 0 ] && break
  sleep 0.1
done
caught=$(awk -v a="$caught_start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
metrics=$(curl -s "http://$address:$forward_port/metrics")
quantile() {  # SCHEME Q: the Q-quantile of the sink's miravel_forward_delay_seconds, interpolated in its bucket
  grep "^miravel_forward_delay_seconds_bucket{sink=\"$1:" <<<"$metrics" |
    sed -E 's/.*le="([^"]+)"\} (.*)/\1 \2/' |
    awk -v q="$2" '{le[NR]=$1; n[NR]=$2} END {t=n[NR]*q; pl=0; pn=0;
      for (i=1;i<=NR;i++) { if (n[i] >= t) { if (le[i]=="+Inf") {print ">" pl; exit}
        printf "%.3f\n", pl + (le[i]-pl) * (n[i]>pn ? (t-pn)/(n[i]-pn) : 0); exit } pl=le[i]; pn=n[i] } }'
}
# CPU seconds of each listener (user + system), less noisy than the rates on a shared machine.
cpu() { awk -v t="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t}' "/proc/$1/stat"; }
plain_cpu=$(cpu "$plain_pid")
forward_cpu=$(cpu "$forward_pid")
rows=$(as_pg "$pgbin/psql" -At -h "$address" -p "$pg_port" -U postgres -d postgres -c "SELECT count(*) FROM miravel_events")

echo "offered: $rate attendances/s for $seconds s over $connections connections"
echo "no sinks:        $plain"
echo "pg + mqtt sinks: $forwarded"
awk -v a="$(awk '{print $8}' <<<"$forwarded")" -v b="$(awk '{print $8}' <<<"$plain")" \
  'BEGIN {printf "acknowledged rate ratio: %.3f (goal >= 0.9)\n", (b > 0 ? a / b : 0)}'
for sink in postgresql mqtt; do
  echo "forward lag $sink: p50 $(quantile "$sink" 0.5) s, p99 $(quantile "$sink" 0.99) s (goal p99 <= 1 s)"
done
echo "both sinks caught up ${caught} s after the load ended"
awk -v p="$plain_cpu" -v f="$forward_cpu" -v a="$acked" -v b="$(awk '{print $4}' <<<"$plain")" 'BEGIN {
  printf "listener CPU per 1,000 acknowledged: no sinks %.1f ms, pg + mqtt sinks %.1f ms (%.2fx)\n",
    p * 1e6 / b, f * 1e6 / a, (p > 0 ? (f / a) / (p / b) : 0)}'
echo "rows in PostgreSQL: $rows, acknowledged: $acked ($([ "$rows" = "$acked" ] && echo equal || echo DIFFERENT))"
