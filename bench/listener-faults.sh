#!/usr/bin/env bash
# Fault bench of the callback listener (`miravelctl listen`) beside nginx (one worker): while 10 000 idle
# connections and 2 000 slowloris connections (a request head trickled one byte a second) are open, 200
# heartbeats are posted one after another, each on a new connection. Prints, per server, how many idle and
# slow connections are still open at the end, how many heartbeats were answered and their latency.
# Everything runs on 127.0.11.46 and is stopped again at the end.
#   bench/listener-faults.sh [BUILD_DIR]     (default: build-release, made here when missing)
#   FAULT_IDLE=10000 FAULT_SLOW=2000 FAULT_HEARTBEATS=200
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
address=127.0.11.46
ctl_port=9901
nginx_port=9902
idle=${FAULT_IDLE:-10000}
slow=${FAULT_SLOW:-2000}
beats=${FAULT_HEARTBEATS:-200}
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
[ "$(ulimit -n)" -gt $((idle + slow + 1000)) ] || { echo "bench: needs $((idle + slow + 1000)) file descriptors per process"; exit 1; }
source bench/listener-common.sh
start_nginx
# The limits stay at their defaults except the idle and request times, which outlast the bench (nginx's
# own defaults are 60 s as well), and the connection limit, which is raised above the 12 000 peers (by
# default the oldest idle connections past 10 000 give way), so that every idle and slow peer stays open.
MIRAVEL_DATA_DIR="$work" MIRAVEL_LISTENER_KEEPALIVE_MS=60000 MIRAVEL_LISTENER_REQUEST_TIMEOUT_MS=60000 \
  MIRAVEL_LISTENER_MAX_CONNECTIONS=$((idle + slow + 1000)) \
  "$ctl" listen --host "$address" --port "$ctl_port" --journal "$work/events.db" >/dev/null 2>"$work/listen.err" &
pids+=($!)

wait_port "$nginx_port"
wait_port "$ctl_port"

printf '%-8s %7s %7s %9s %8s %8s %8s\n' server idle slow answered "p50 ms" "p99 ms" "max ms"
/usr/bin/python3 bench/listener-faults.py miravel "$address" "$ctl_port" "$idle" "$slow" "$beats"
/usr/bin/python3 bench/listener-faults.py nginx "$address" "$nginx_port" "$idle" "$slow" "$beats"
