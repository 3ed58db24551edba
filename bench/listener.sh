#!/usr/bin/env bash
# Loopback benchmark of the callback listener (`miravelctl listen`) beside nginx answering a fixed 200 with a
# small JSON body: wrk against heartbeat and attendance posts, the same connection counts for both, 10 s a run.
# Everything runs on 127.0.0.44 and is stopped again at the end.
#   bench/listener.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
ctl="$build/cli/miravelctl"
address=127.0.0.44
ctl_port=9901
nginx_port=9902
duration=${BENCH_DURATION:-10s}
connections=(${BENCH_CONNECTIONS:-8 64})

for tool in wrk nginx; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)"; exit 1; }
done
if [ ! -x "$ctl" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" --target miravelctl >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# nginx as a foreground process with its own prefix and config.
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen $address:$nginx_port;
    location / { default_type text/html; return 200 '{"result":1,"success":true}'; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)
"$ctl" listen --host "$address" --port "$ctl_port" >/dev/null &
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

cat >"$work/heartbeat.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "deviceKey=84E0F42A3B6C1D07&time=1700000000000&ip=127.0.0.44&personCount=120&faceCount=118"
LUA
cat >"$work/attendance.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "deviceKey=84E0F42A3B6C1D07&personId=3F9C2B7A1E0D4C6B8A5F2E1D0C9B8A71&time=1700000000000" ..
           "&type=face_0&path=%2Fsdcard%2Frecord%2F1.jpg&ip=127.0.0.44"
LUA

printf '%-10s %-11s %5s %12s %9s %9s %9s %9s %7s\n' server route conns "req/s" p50 p75 p90 p99 errors
for route in heartbeat attendance; do
  for c in "${connections[@]}"; do
    for server in miravel nginx; do
      port=$ctl_port; [ "$server" = nginx ] && port=$nginx_port
      threads=$(( c < 4 ? c : 4 ))
      out=$(wrk -t"$threads" -c"$c" -d"$duration" --timeout 5s --latency -s "$work/$route.lua" \
            "http://$address:$port/$route")
      rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
      pct() { awk -v p="$1" '$1 == p {print $2}' <<<"$out"; }
      errors=$(awk '/Socket errors:/ {gsub(",", ""); print $4+$6+$8+$10} /Non-2xx/ {n+=$5} END {}' <<<"$out")
      printf '%-10s %-11s %5s %12s %9s %9s %9s %9s %7s\n' "$server" "$route" "$c" "$rps" \
             "$(pct 50%)" "$(pct 75%)" "$(pct 90%)" "$(pct 99%)" "${errors:-0}"
    done
  done
done
