#!/usr/bin/env bash
# The listener under made-up deviceKeys: BENCH_KEYS (40,000) heartbeats, each from a key of its own, posted on
# 8 keep-alive connections to `miravelctl listen` with its journal. Prints the listener's resident memory before
# and after, the rows of terminal state the journal holds and the drops /metrics counts: with the default
# journal_unknown_terminals (1,000) beside the same run keeping every terminal (the setting at 10,000,000).
# Everything runs on 127.0.11.46 and is stopped again at the end.
#   bench/unknown-terminals.sh [BUILD_DIR]     (default: build-release, an optimised build made here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
address=127.0.11.46
port=9904
keys=${BENCH_KEYS:-40000}
command -v sqlite3 >/dev/null || { echo "bench: sqlite3 is missing (scripts/setup installs it)"; exit 1; }
source bench/common.sh

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

post_keys() {
  python3 - "$address" "$port" "$keys" <<'PY'
import http.client, sys, threading
host, port, keys = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def poster(n, count):
    connection = http.client.HTTPConnection(host, port)
    for i in range(count):
        body = f"deviceKey=MADEUP{n:02d}{i:07d}&time=1700000000000&ip=10.9.9.9&personCount=1&faceCount=1"
        connection.request("POST", "/heartbeat", body, {"Content-Type": "application/x-www-form-urlencoded"})
        reply = connection.getresponse()
        reply.read()
        if reply.getheader("Connection", "").lower() == "close":
            connection.close()
            connection = http.client.HTTPConnection(host, port)
threads = [threading.Thread(target=poster, args=(n, keys // 8)) for n in range(8)]
for t in threads: t.start()
for t in threads: t.join()
PY
}

printf '%-26s %8s %10s %10s %9s %14s %9s\n' "journal_unknown_terminals" keys "rss before" "rss after" growth "terminal rows" dropped
for limit in 1000 10000000; do
  dir="$work/limit-$limit"
  mkdir -p "$dir"
  MIRAVEL_JOURNAL_UNKNOWN_TERMINALS=$limit MIRAVEL_DATA_DIR="$dir" "$ctl" listen --host "$address" --port "$port" \
    --journal "$dir/events.db" >/dev/null 2>"$dir/listen.err" &
  pid=$!
  pids+=($pid)
  wait_port "$port"
  before=$(rss_kb "$pid")
  post_keys
  sleep 1  # the last heartbeats' commit
  after=$(rss_kb "$pid")
  dropped=$(python3 -c "import urllib.request; print(next((l.split()[1] for l in urllib.request.urlopen('http://$address:$port/metrics').read().decode().splitlines() if l.startswith('miravel_journal_terminals_dropped_total ')), '-'))")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  rows=$(sqlite3 -readonly "$dir/events.db" "SELECT COUNT(*) FROM terminals")
  printf '%-26s %8s %7s MB %7s MB %6s MB %14s %9s\n' "$limit" "$keys" "$((before / 1024))" "$((after / 1024))" \
         "$(( (after - before) / 1024 ))" "$rows" "$dropped"
done
echo "(rss before: the listener just started; after: once every key posted and its heartbeat committed)"
