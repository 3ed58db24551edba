#!/usr/bin/env bash
# Loopback benchmark of the device client beside curl, both against nginx serving fixed terminal replies on
# 127.0.10.50:8090, side by side in one run (hyperfine):
#   1. one `miravelctl getDeviceKey` process against one curl process;
#   2. 1000 findRecords of a 200-record reply (about 20 KB) through `miravelctl --batch` against `curl --config`
#      making the same 1000 requests with the bodies thrown away, and against `curl --config … | jq -c .data`
#      giving the same data texts, in both batch forms (the default escaped one and `--batch-form reply`);
#   3. 2000 getDeviceKey on one kept-alive client against a bare libcurl loop (bench/ClientLoop.cpp);
#   4. the start-up cost of Debian's hardening flags (dpkg-buildflags: fortify, stack protector, relro, now):
#      one getDeviceKey process and one `miravelctl-tools --version` of this build beside the same sources built
#      with -DMIRAVEL_HARDENING=OFF (in BUILD_DIR-unhardened).
# Each figure is the median of several runs (BENCH_RUNS, default 10; the single process 10 times as many).
# Wall times swing on a shared machine; with valgrind installed a second table gives the instructions of the same
# commands (callgrind, every process of a command added up), which do not.
# BENCH_BASELINE=/path/to/another/checkout adds its figures in a "before" column, built the same way there.
# The history the client keeps goes to a temporary data folder, never to the user's own.
#   bench/client.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-release}
ctl="$build/cli/miravelctl"
address=127.0.10.50
runs=${BENCH_RUNS:-10}

for tool in nginx curl jq hyperfine; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)"; exit 1; }
done
# Builds a checkout's miravelctl and its kept-alive loop: prepare SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]
prepare() {
  local source=$1 into=$2
  shift 2
  mkdir -p "$into"
  if [ ! -f "$into/build.ninja" ]; then
    cmake -S "$source" -B "$into" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF "$@" >"$into/configure.log" 2>&1 ||
      { cat "$into/configure.log"; exit 1; }
  fi
  cmake --build "$into" -j4 --target miravelctl miravel_client $(grep -q miravel_base "$source/CMakeLists.txt" && echo miravel_base) >"$into/build.log" 2>&1 ||
    { tail -n 40 "$into/build.log"; exit 1; }
  local loop="$into/bench-client-loop"
  if [ ! -x "$loop" ] || [ bench/ClientLoop.cpp -nt "$loop" ] || [ "$into/client/libmiravel_client.a" -nt "$loop" ]; then
    # shellcheck disable=SC2046
    # Both include forms, so that a baseline checkout from before the includes were rooted builds too.
    c++ -std=c++20 -O2 -fPIC -o "$loop" bench/ClientLoop.cpp -I"$source" -I"$source/client" \
      "$into/client/libmiravel_client.a" $(ls "$into"/base/libmiravel_base.a 2>/dev/null) \
      $(pkg-config --cflags --libs Qt6Core libcurl)
  fi
}
prepare "$root" "$build"
loop="$build/bench-client-loop"
unhardened="$build-unhardened"
prepare "$root" "$unhardened" -DMIRAVEL_HARDENING=OFF
baseline=${BENCH_BASELINE:-}
if [ -n "$baseline" ]; then
  baseline=$(cd "$baseline" && pwd)
  prepare "$baseline" "$baseline/build-release"
  baseCtl="$baseline/build-release/cli/miravelctl"
  baseLoop="$baseline/build-release/bench-client-loop"
fi

source bench/work.sh

# A page of 200 records as the terminal sends it.
python3 - "$work/records.json" <<'PY'
import json, sys
records = [{"id": i, "personId": str(10001 + i % 50), "state": 1, "time": str(1546272000000 + i * 1000),
            "type": "face_0", "path": "ftp://127.0.10.50:8010/record/%d.jpg" % i} for i in range(200)]
reply = {"success": True, "msg": "ok",
         "data": {"pageInfo": {"index": 0, "length": 200, "size": 200, "total": 5000}, "records": records}}
open(sys.argv[1], "w").write(json.dumps(reply, separators=(", ", ": ")))
PY

# nginx workers may run as another user (when started by root): the reply file must be readable to them.
chmod 755 "$work"
chmod 644 "$work/records.json"
source bench/nginx.sh
start_nginx_serving "$address:8090" \
  "location = /getDeviceKey { default_type application/json; return 200 '{\"success\":true,\"msg\":\"ok\",\"data\":\"SN0001\"}'; }
    location = /findRecords { default_type application/json; alias $work/records.json; }"
pids+=($nginx_pid)
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/$address/8090") 2>/dev/null && break
  sleep 0.1
done

records="http://$address:8090/findRecords?pass=pw&personId=10001&length=200&index=0&startTime=0&endTime=0"
for _ in $(seq 1000); do
  echo '{"op":"findRecords","args":{"persongId":"10001","length":200,"index":0,"startTime":"0","endTime":"0"}}'
done >"$work/batch.jsonl"
for _ in $(seq 1000); do printf 'url = "%s"\noutput = /dev/null\n' "$records"; done >"$work/discard.cfg"
for _ in $(seq 1000); do printf 'url = "%s"\n' "$records"; done >"$work/keep.cfg"
export MIRAVEL_SETTINGS=/nonexistent/miravel.ini
export MIRAVEL_DATA_DIR="$work/data"
mkdir -p "$MIRAVEL_DATA_DIR"

# Sanity: the batch gives the same data texts as curl and jq.
head -n 1 "$work/batch.jsonl" | "$ctl" --ip "$address" --pass pw --batch | jq -r .out.reData >"$work/ours.txt"
curl -s "$records" | jq -c .data >"$work/theirs.txt"
cmp -s "$work/ours.txt" "$work/theirs.txt" || { echo "bench: the data texts differ"; diff "$work/ours.txt" "$work/theirs.txt" | head; exit 1; }
head -n 1 "$work/batch.jsonl" | "$ctl" --ip "$address" --pass pw --batch --batch-form reply | jq -c .reply.data >"$work/ours.txt"
cmp -s "$work/ours.txt" "$work/theirs.txt" || { echo "bench: the reply form's data differs"; exit 1; }

median() { jq -r ".results[$1].median" "$work/$2.json"; }
# The commands of one measurement, ours first and the baseline's (when given) last.
oneCmds=("$ctl --ip $address --pass pw getDeviceKey" "curl -s -o /dev/null http://$address:8090/getDeviceKey?pass=pw")
batchCmds=("$ctl --ip $address --pass pw --batch < $work/batch.jsonl > /dev/null" "curl -s --config $work/discard.cfg"
  "curl -s --config $work/keep.cfg | jq -c .data > /dev/null"
  "$ctl --ip $address --pass pw --batch --batch-form reply < $work/batch.jsonl > /dev/null")
loopCmds=("$loop miravel $address 2000" "$loop curl $address 2000")
if [ -n "$baseline" ]; then
  oneCmds+=("$baseCtl --ip $address --pass pw getDeviceKey")
  batchCmds+=("$baseCtl --ip $address --pass pw --batch < $work/batch.jsonl > /dev/null")
  loopCmds+=("$baseLoop miravel $address 2000")
fi
hyperfine -N --style none --warmup 5 --runs $((runs * 10)) --export-json "$work/one.json" "${oneCmds[@]}" >/dev/null
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/batch.json" "${batchCmds[@]}" >/dev/null
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/loop.json" "${loopCmds[@]}" >/dev/null
hyperfine -N --style none --warmup 5 --runs $((runs * 10)) --export-json "$work/hardening.json" \
  "$ctl --ip $address --pass pw getDeviceKey" "$unhardened/cli/miravelctl --ip $address --pass pw getDeviceKey" \
  "$build/cli/miravelctl-tools --version" "$unhardened/cli/miravelctl-tools --version" >/dev/null

before() { if [ -n "$baseline" ]; then median "$1" "$2"; else echo 0; fi; }
row() { awk -v n="$1" -v a="$2" -v b="$3" -v g="$4" -v u="$5" -v o="$6" 'BEGIN {
  printf "| %-59s |", n
  if (o > 0) printf " %10.2f (%5.2f×) |", o * u, o / b
  printf " %10.2f | %10.2f | %6.2f× | %-7s |\n", a * u, b * u, a / b, g }'; }
echo
echo "medians of $runs runs (the single process: $((runs * 10)))"
if [ -n "$baseline" ]; then
  echo "| measurement (ms)                                            |  before (ratio)    |    miravel |       peer |  ratio | goal    |"
  echo "|-------------------------------------------------------------|-------------------:|-----------:|-----------:|-------:|---------|"
else
  echo "| measurement (ms)                                            |    miravel |       peer |  ratio | goal    |"
  echo "|-------------------------------------------------------------|-----------:|-----------:|-------:|---------|"
fi
row "one getDeviceKey process vs one curl process" "$(median 0 one)" "$(median 1 one)" "≤ 1.3×" 1000 "$(before 2 one)"
row "1000 findRecords (--batch) vs curl --config, bodies dropped" "$(median 0 batch)" "$(median 1 batch)" "≤ 2×" 1000 \
  "$(before 4 batch)"
row "1000 findRecords (--batch-form reply) vs curl --config" "$(median 3 batch)" "$(median 1 batch)" "≤ 2×" 1000 \
  "$(before 4 batch)"
row "1000 findRecords (--batch) vs curl --config | jq -c .data" "$(median 0 batch)" "$(median 2 batch)" "≤ 0.3×" 1000 \
  "$(before 4 batch)"
row "2000 getDeviceKey, one kept-alive client vs libcurl loop" "$(median 0 loop)" "$(median 1 loop)" "≤ 1.1×" 1000 \
  "$(before 2 loop)"
echo
echo "Debian's hardening flags on start-up (medians of $((runs * 10)) runs; peer: the same build without them)"
row "one getDeviceKey process, hardened vs not" "$(median 0 hardening)" "$(median 1 hardening)" "≤ 1.05×" 1000 0
row "one miravelctl-tools --version, hardened vs not" "$(median 2 hardening)" "$(median 3 hardening)" "≤ 1.05×" 1000 0

if command -v valgrind >/dev/null; then
  # Instructions of one command, all its processes (a hand-over to miravelctl-tools included).
  instructions() {
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null bash -c "$1" 2>&1 >/dev/null |
      awk '/Collected/ { sum += $4 } END { print sum }'
  }
  head -n 100 "$work/batch.jsonl" >"$work/batch100.jsonl"
  head -n 200 "$work/discard.cfg" >"$work/discard100.cfg"
  # bash itself is counted on both sides: it execs the last command of its line.
  oneIr=$(instructions "exec ${oneCmds[0]}") curlIr=$(instructions "exec ${oneCmds[1]}")
  batchIr=$(instructions "exec $ctl --ip $address --pass pw --batch < $work/batch100.jsonl > /dev/null")
  replyIr=$(instructions "exec $ctl --ip $address --pass pw --batch --batch-form reply < $work/batch100.jsonl > /dev/null")
  curlBatchIr=$(instructions "exec curl -s --config $work/discard100.cfg")
  oneBefore=0 batchBefore=0
  if [ -n "$baseline" ]; then
    oneBefore=$(instructions "exec ${oneCmds[2]}")
    batchBefore=$(instructions "exec $baseCtl --ip $address --pass pw --batch < $work/batch100.jsonl > /dev/null")
  fi
  echo
  echo "instructions (millions, callgrind; the same commands, 100 findRecords for the batch)"
  row "one getDeviceKey process vs one curl process" "$oneIr" "$curlIr" "≤ 1.3×" 0.000001 "$oneBefore"
  row "100 findRecords (--batch) vs curl --config" "$batchIr" "$curlBatchIr" "≤ 2×" 0.000001 "$batchBefore"
  row "100 findRecords (--batch-form reply) vs curl --config" "$replyIr" "$curlBatchIr" "≤ 2×" 0.000001 "$batchBefore"
fi
