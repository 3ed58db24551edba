#!/usr/bin/env bash
# The window's idle memory beside a bare Qt Widgets window (app/BareWindow.cpp: a QApplication and a shown
# QMainWindow), both on the offscreen platform plugin: each started, left until its resident size has not moved
# for a while, then read from /proc (RSS from status; PSS and private dirty from smaps_rollup) and ended.
# Medians of BENCH_RUNS (5) paired runs, and the ratio Miravel / bare of each.
#   bench/window.sh [BUILD_DIR]        (default build-release, made here when missing)
#   BENCH_BASELINE=/path/to/another/Miravel   adds that program (say, the one before a change) as a column
#   BENCH_RUNS=5
# A last row, the bare window holding one line of Chinese text, shows what the CJK font alone takes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${BENCH_RUNS:-5}
baseline=${BENCH_BASELINE:-}
source bench/work.sh

if [ ! -x "$build/app/Miravel" ] || [ ! -x "$build/app/miravel-bare-window" ]; then
  mkdir -p "$build"
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target Miravel miravel-bare-window >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log"; exit 1; }
fi

kb() { awk -v key="$1:" '$1 == key {print $2}' "$2"; }

# Starts the program with a data folder and settings of its own, waits until it is idle and prints
# "RSS PSS PRIVATE_DIRTY" in KB. Idle: the resident size within 64 KB for 2 s, at least 1.5 s after the start.
measure() {
  local run=$1; shift
  local home="$work/$run"
  mkdir -p "$home/data" "$home/config"
  : >"$home/settings.ini"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" MIRAVEL_DATA_DIR="$home/data" \
    MIRAVEL_SETTINGS="$home/settings.ini" QT_QPA_PLATFORM=offscreen "$@" >"$home/out.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local last=0 still=0 waited=0 rss
  while :; do
    sleep 0.25
    waited=$((waited + 1))
    [ -e "/proc/$pid/status" ] || { echo "bench: $1 ended early:" >&2; cat "$home/out.log" >&2; exit 1; }
    rss=$(kb VmRSS "/proc/$pid/status")
    if [ $((rss - last)) -le 64 ] && [ $((last - rss)) -le 64 ]; then still=$((still + 1)); else still=0; fi
    last=$rss
    { [ "$still" -ge 8 ] && [ "$waited" -ge 6 ]; } && break
    [ "$waited" -ge 240 ] && { echo "bench: $1 never settled" >&2; exit 1; }
  done
  local figures
  figures="$(kb VmRSS "/proc/$pid/status") $(kb Pss "/proc/$pid/smaps_rollup") $(kb Private_Dirty "/proc/$pid/smaps_rollup")"
  # Ended before the figures are told, so that no program is still ending while the next one is measured.
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$figures"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

programs=("$build/app/miravel-bare-window" "$build/app/Miravel")
names=(bare now)
if [ -n "$baseline" ]; then programs+=("$baseline"); names+=(before); fi
# The bare window with one Chinese line: what the CJK font alone adds (Miravel's texts are Chinese by default).
programs+=("$build/app/miravel-bare-window --chinese")
names+=("bare + Chinese line")
declare -A figures
for run in $(seq "$runs"); do
  for i in "${!programs[@]}"; do
    read -r rss pss dirty < <(measure "$run-$i" ${programs[$i]})
    figures[$i.rss]+="$rss "
    figures[$i.pss]+="$pss "
    figures[$i.dirty]+="$dirty "
    if [ "$i" -gt 0 ]; then
      read -r brss bpss bdirty <<<"$(echo "${figures[0.rss]}" | awk '{print $NF}') $(echo "${figures[0.pss]}" | awk '{print $NF}') $(echo "${figures[0.dirty]}" | awk '{print $NF}')"
      figures[$i.rssratio]+="$(awk -v a="$rss" -v b="$brss" 'BEGIN {printf "%.3f", a / b}') "
      figures[$i.pssratio]+="$(awk -v a="$pss" -v b="$bpss" 'BEGIN {printf "%.3f", a / b}') "
      figures[$i.dirtyratio]+="$(awk -v a="$dirty" -v b="$bdirty" 'BEGIN {printf "%.3f", a / b}') "
    fi
  done
done

mb() { tr ' ' '\n' | grep . | median | awk '{printf "%.1f MB", $1 / 1024}'; }
ratio() { tr ' ' '\n' | grep . | median; }
echo "window idle memory, offscreen, medians of $runs paired runs (ratios: medians of each run's ratio)"
printf '%-22s %12s %12s %12s %s\n' "program" "RSS" "PSS" "private dirty" "ratio to bare (RSS / PSS / dirty)"
for i in "${!programs[@]}"; do
  if [ "$i" -eq 0 ]; then
    line="—"
  else
    line="$(echo "${figures[$i.rssratio]}" | ratio) / $(echo "${figures[$i.pssratio]}" | ratio) / $(echo "${figures[$i.dirtyratio]}" | ratio)"
  fi
  printf '%-22s %12s %12s %12s %s\n' "${names[$i]}" "$(echo "${figures[$i.rss]}" | mb)" \
    "$(echo "${figures[$i.pss]}" | mb)" "$(echo "${figures[$i.dirty]}" | mb)" "$line"
done
echo "goal: RSS ratio ≤ 1.25"
