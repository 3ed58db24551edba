#!/usr/bin/env bash
# Loopback benchmark of the fleet: a scan of 127.0.12.0/24 with three simulated terminals in it (all found,
# none extra, the time), then a 10-step plan on 20 simulated terminals at parallel 1, 4 and 8 beside the same
# plan on one terminal, with the speed-up and the peak memory of each run (each timed BENCH_REPEAT times, 5 by
# default, the median shown). Every terminal is a miravel-sim
# process on its own 127.0.12.x address; all of them are stopped at the end. Last, the same plan on 20 and 100
# terminals (127.0.14.x) that wait BENCH_LATENCY_MS (20) before each reply, at parallel 1, 8 and 32.
#   bench/fleet.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
ctl="$build/cli/miravelctl"
sim="$build/sim/miravel-sim"
pass=bench-pass

[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (scripts/setup installs it)"; exit 1; }
if [ ! -x "$ctl" ] || [ ! -x "$sim" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target miravelctl miravel-sim >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log"; exit 1; }
fi

work=$(mktemp -d)
pids=()
stop_sims() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_sims; rm -rf "$work"' EXIT
export MIRAVEL_DATA_DIR="$work/data" MIRAVEL_SETTINGS="$work/none.ini" MIRAVEL_PASS="$pass"

start_sim() {  # address
  "$sim" --host "$1" --password "$pass" --device-key "BENCH-${1##*.}" --heartbeat-interval 0 </dev/null >/dev/null 2>&1 &
  pids+=($!)
}
wait_port() {  # address
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$1/8090") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: no terminal on $1:8090"; exit 1
}
now() { date +%s.%N; }
repeat=${BENCH_REPEAT:-5}
# Runs miravelctl $repeat times; leaves the median wall time in $elapsed, the largest peak resident memory (KiB)
# in $peak and the last run's stdout in $work/out. The median keeps a busy machine's outliers out.
timed() {
  local start end times=() i
  peak=0
  for ((i = 0; i < repeat; i++)); do
    start=$(now)
    /usr/bin/time -f %M -o "$work/mem" "$ctl" "$@" >"$work/out" 2>"$work/err" || true
    end=$(now)
    times+=("$(echo "$end - $start" | bc -l)")
    local mem
    mem=$(tail -n 1 "$work/mem")
    ((mem > peak)) && peak=$mem
  done
  elapsed=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((repeat + 1) / 2))p")
}

# ---- Discovery ----
scan_hosts=(127.0.12.201 127.0.12.202 127.0.12.203)
for host in "${scan_hosts[@]}"; do start_sim "$host"; done
for host in "${scan_hosts[@]}"; do wait_port "$host"; done
timed devices scan 127.0.12.0/24
found=$(jq -r .ip "$work/out" | sort)
expected=$(printf '%s\n' "${scan_hosts[@]}" | sort)
hits=$(echo "$found" | grep -c . || true)
missing=$(comm -13 <(echo "$found") <(echo "$expected") | grep -c . || true)
extra=$(comm -23 <(echo "$found") <(echo "$expected") | grep -c . || true)
scan_time=$elapsed
scan_peak=$peak
stop_sims

# ---- A 10-step plan on 20 terminals ----
cat >"$work/plan.json" <<'PLAN'
{"steps":[
 {"op":"getDeviceKey"},
 {"op":"setConfig","args":{"companyName":"人脸识别","identifyDistance":0,"ttsMod":1,"serialPortMod":1,
   "showNameMod":"{name}","identifyScores":80,"saveIdentifyTime":0,"isReboot":true,"ttsModType":2,
   "ttsModContent":"{name}","displayModType":1,"displayModContent":"{name}","comModType":1,
   "comModContent":"#WG{idcardNum}#","slogan":"","intro":"","recStrangerType":1,"recStrangerTimesThreshold":"3",
   "ttsModStrangerType":"1","ttsModStrangerContent":"注意陌生人","multiplayerDetection":1,"recRank":1,
   "wg":"#WG{idcardNum}#","delayTimeForCloseDoor":500}},
 {"op":"setIdentifyModel","args":{"recModeFaceEnable":2,"recModeCardEnable":2,"recModeCardIntf":2,
   "recModeCardHardware":1,"recModeCardFaceEnable":1,"recModeCardFaceIntf":2,"recModeCardFaceHardware":1,
   "recModeIdcardFaceEnable":1,"recModeIdcardFaceIntf":3,"recModeIdcardFaceHardware":2,"recCardFaceValue":60}},
 {"op":"setScreenOrt","args":{"orientation":1}},
 {"op":"setScreenMode","args":{"screenMode":1}},
 {"op":"setBigScreenInfo","args":{"info":"欢迎光临"}},
 {"op":"setIdentifyCallBack","args":{"callbackUrl":"http://{pc}:9901/attendance"}},
 {"op":"setDeviceHeartBeat","args":{"url":"http://{pc}:9901/heartbeat"}},
 {"op":"setImgRegCallBack","args":{"url":"http://{pc}:9901/imgreg"}},
 {"op":"SetTime"}
]}
PLAN
plan_hosts=()
for i in $(seq 1 20); do plan_hosts+=("127.0.12.$((220 + i))"); done
for host in "${plan_hosts[@]}"; do start_sim "$host"; done
for host in "${plan_hosts[@]}"; do wait_port "$host"; done
for i in $(seq 1 20); do
  "$ctl" devices add --name "$(printf 't%02d' "$i")" --ip "${plan_hosts[$((i - 1))]}" --tag bench >/dev/null
done

runs=()
timed fleet run --plan "$work/plan.json" --devices t01 --parallel 1
[ "$(jq -r .outcome "$work/out")" = ok ] || { echo "bench: the one-terminal run failed"; cat "$work/out"; exit 1; }
one_time=$elapsed
one_peak=$peak
for parallel in 1 4 8; do
  timed fleet run --plan "$work/plan.json" --devices bench --parallel "$parallel"
  ok=$(jq -r 'select(.outcome=="ok") | .terminal' "$work/out" | grep -c . || true)
  jq -c 'select(.outcome!="ok")' "$work/out" >>"$work/failures"
  runs+=("$parallel $elapsed $peak $ok")
done
stop_sims

# ---- The table ----
if [ -s "$work/failures" ]; then
  printf '\nTerminals that failed:\n'
  cat "$work/failures"
fi
printf '\nDiscovery of 127.0.12.0/24 (254 addresses, 3 terminals)\n'
printf '| %-26s | %8s | %7s | %5s | %8s | %9s |\n' run found missing extra "time s" "peak MiB"
printf '|%s|\n' "----------------------------|----------|---------|-------|----------|-----------"
printf '| %-26s | %8s | %7s | %5s | %8.2f | %9.1f |\n' "devices scan" "$hits" "$missing" "$extra" "$scan_time" \
  "$(echo "$scan_peak / 1024" | bc -l)"

printf '\nA 10-step plan (setConfig, identify model, screens, callbacks at {pc}, SetTime, ...); time is the median\n'
printf 'of %d whole miravelctl runs, start-up included\n' "$repeat"
printf '| %-26s | %9s | %8s | %11s | %17s | %17s | %8s |\n' run terminals "time s" ms/terminal "vs 20 x one alone" \
  "vs parallel 1" "peak MiB"
printf '|%s|\n' "----------------------------|-----------|----------|-------------|-------------------|-------------------|----------"
printf '| %-26s | %9s | %8.2f | %11.0f | %17s | %17s | %8.1f |\n' "one terminal" "1/1" "$one_time" \
  "$(echo "$one_time * 1000" | bc -l)" "-" "-" "$(echo "$one_peak / 1024" | bc -l)"
base=""
for run in "${runs[@]}"; do
  read -r parallel elapsed peak ok <<<"$run"
  [ -n "$base" ] || base=$elapsed
  printf '| %-26s | %9s | %8.2f | %11.0f | %16.2fx | %16.2fx | %8.1f |\n' "20 terminals, parallel $parallel" \
    "$ok/20" "$elapsed" "$(echo "$elapsed * 1000 / 20" | bc -l)" "$(echo "20 * $one_time / $elapsed" | bc -l)" \
    "$(echo "$base / $elapsed" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
done

# ---- The same plan with a LAN's round trip: every simulator waits BENCH_LATENCY_MS (20) before each reply ----
latency=${BENCH_LATENCY_MS:-20}
repeat=${BENCH_LATENCY_REPEAT:-1}
start_slow_sim() {  # address
  "$sim" --host "$1" --password "$pass" --device-key "SLOW-${1##*.}" --heartbeat-interval 0 --latency-ms "$latency" \
    </dev/null >/dev/null 2>&1 &
  pids+=($!)
}
slow_hosts=()
for i in $(seq 1 100); do slow_hosts+=("127.0.14.$i"); done
for host in "${slow_hosts[@]}"; do start_slow_sim "$host"; done
for host in "${slow_hosts[@]}"; do wait_port "$host"; done
for i in $(seq 1 100); do
  tags=(--tag slow100)
  ((i <= 20)) && tags+=(--tag slow20)
  "$ctl" devices add --name "$(printf 's%03d' "$i")" --ip "${slow_hosts[$((i - 1))]}" "${tags[@]}" >/dev/null
done
slow_runs=()
for count in 20 100; do
  for parallel in 1 8 32; do
    timed fleet run --plan "$work/plan.json" --devices "slow$count" --parallel "$parallel"
    ok=$(jq -r 'select(.outcome=="ok") | .terminal' "$work/out" | grep -c . || true)
    slow_runs+=("$count $parallel $elapsed $ok")
  done
done
stop_sims

printf '\nThe plan at %s ms latency per reply (median of %d runs)\n' "$latency" "$repeat"
printf '| %-30s | %9s | %8s | %11s | %13s |\n' run terminals "time s" ms/terminal "vs parallel 1"
printf '|%s|\n' "--------------------------------|-----------|----------|-------------|---------------"
base=""
for run in "${slow_runs[@]}"; do
  read -r count parallel elapsed ok <<<"$run"
  [ "$parallel" = 1 ] && base=$elapsed
  printf '| %-30s | %9s | %8.2f | %11.0f | %12.2fx |\n' "$count terminals, parallel $parallel" "$ok/$count" "$elapsed" \
    "$(echo "$elapsed * 1000 / $count" | bc -l)" "$(echo "$base / $elapsed" | bc -l)"
done
