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
ctl="$build/cli/miravelctl"
address=127.0.11.46
ctl_port=9901
nginx_port=9902
idle=${FAULT_IDLE:-10000}
slow=${FAULT_SLOW:-2000}
beats=${FAULT_HEARTBEATS:-200}
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
[ "$(ulimit -n)" -gt $((idle + slow + 1000)) ] || { echo "bench: needs $((idle + slow + 1000)) file descriptors per process"; exit 1; }
command -v nginx >/dev/null || { echo "bench: nginx is missing (scripts/setup installs it)"; exit 1; }
if [ ! -x "$ctl" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target miravelctl >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
worker_rlimit_nofile $(ulimit -n);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log crit;
events { worker_connections 32768; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen $address:$nginx_port backlog=16384;
    location / { default_type text/html; return 200 '{"result":1,"success":true}'; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)
# The limits stay at their defaults except the idle and request times, which outlast the bench (nginx's
# own defaults are 60 s as well), and the connection limit, which is raised above the 12 000 peers (by
# default the oldest idle connections past 10 000 give way), so that every idle and slow peer stays open.
MIRAVEL_DATA_DIR="$work" MIRAVEL_LISTENER_KEEPALIVE_MS=60000 MIRAVEL_LISTENER_REQUEST_TIMEOUT_MS=60000 \
  MIRAVEL_LISTENER_MAX_CONNECTIONS=$((idle + slow + 1000)) \
  "$ctl" listen --host "$address" --port "$ctl_port" --journal "$work/events.db" >/dev/null &
pids+=($!)

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: nothing listens on $address:$1"; exit 1
}
wait_port "$nginx_port"
wait_port "$ctl_port"

printf '%-8s %7s %7s %9s %8s %8s %8s\n' server idle slow answered "p50 ms" "p99 ms" "max ms"
/usr/bin/python3 bench/listener-faults.py miravel "$address" "$ctl_port" "$idle" "$slow" "$beats"
/usr/bin/python3 bench/listener-faults.py nginx "$address" "$nginx_port" "$idle" "$slow" "$beats"
