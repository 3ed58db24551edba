#!/usr/bin/env bash
# Loopback benchmark of the site watch: miravelctl listen --watch on 127.0.0.1 with 50 and then 200 simulated
# terminals (127.0.43.x and 127.0.44.x, heartbeats every 5 s, callbacks pointed at the listener), a tenth of
# them stopped. Prints the duration of a round of checks (miravel_watch_check_duration_seconds, the median of
# five rounds, the first one with its logins and roster samples apart) beside its limit, the watch interval,
# and the listener's resident memory.
#   bench/watch.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
ctl="$build/cli/miravelctl"
sim="$build/sim/miravel-sim"
pass=bench-pass
port=9951
if [ ! -x "$ctl" ] || [ ! -x "$sim" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target miravelctl miravelctl-tools miravel-sim >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log"; exit 1; }
fi

work=$(mktemp -d)
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
interval=2
export MIRAVEL_SETTINGS="$work/none.ini" MIRAVEL_PASS="$pass" MIRAVEL_LISTENER_HOST=127.0.0.1
export MIRAVEL_LISTENER_PORT=$port MIRAVEL_WATCH_INTERVAL_S=$interval MIRAVEL_FLEET_CONNECT_TIMEOUT_MS=1000

metric() { curl -s "http://127.0.0.1:$port/metrics" | awk -v name="$1" '$1 == name {print $2}'; }

run() {  # count, third octet
  local count=$1 net=$2 i
  export MIRAVEL_DATA_DIR="$work/data-$count"
  for ((i = 1; i <= count; i++)); do
    local ip="127.0.$((net + (i - 1) / 250)).$(((i - 1) % 250 + 1))"
    if ((i % 10 != 0)); then
      "$sim" --host "$ip" --password "$pass" --device-key "W$count-$i" --heartbeat-interval 5 </dev/null >/dev/null 2>&1 &
      pids+=($!)
    fi
    "$ctl" devices add --name "t$i" --ip "$ip" >/dev/null
  done
  "$ctl" listen --watch --journal "$work/events-$count.db" >/dev/null 2>"$work/err-$count" &
  local listener=$!
  pids+=($listener)
  sleep 1
  "$ctl" fleet callbacks --parallel 32 >/dev/null 2>&1 || true
  local rounds=0 first="" times=()
  while ((rounds < 6)); do
    local now
    now=$(metric miravel_watch_rounds_total)
    if [ -n "$now" ] && ((${now%.*} > rounds)); then
      rounds=${now%.*}
      local took
      took=$(metric miravel_watch_check_duration_seconds)
      if [ -z "$first" ]; then first=$took; else times+=("$took"); fi
    fi
    sleep 0.2
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 3p)
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$listener/status")
  printf '%4d terminals (%d stopped): first round %6.3f s (logins), then %6.3f s per round; limit %d s; listener %d MiB\n' \
    "$count" "$((count / 10))" "$first" "$median" "$interval" "$((rss / 1024))"
  stop_all
}

run 50 43
run 200 44
