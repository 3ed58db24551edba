#!/usr/bin/env bash
# The roster's figures: the photo gate on a labelled variant set beside the former Haar-cascade gate (photos
# per second on every core and on one), a sync of 200 persons with photos to three simulators embedded in the
# benchmark (127.0.13.101-103), parallel against one at a time, `miravelctl roster import` of N distinct
# photos (default 5000) and a dry-run import of 16 PNGs of 4800 × 4800 (a few KB each): wall time and peak
# memory.
#   bench/roster.sh [BUILD_DIR] [N] [BASELINE]
# BUILD_DIR defaults to build-release (an optimised build made here when missing). BASELINE, a git revision
# (a commit, a branch, a tag), is built beside it from `git archive` (BUILD_DIR-baseline-COMMIT, kept for the
# next run) and measured in the same run: each figure is printed for it and for this tree, runs alternating
# (RUNS, default 1, the median taken).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
count=${2:-5000}
baseline=${3:-}
runs=${RUNS:-1}

make_build() {  # source folder, build folder
  mkdir -p "$2"
  if [ ! -f "$2/build.ninja" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$2/configure.log" 2>&1 ||
      { cat "$2/configure.log"; exit 1; }
  fi
  cmake --build "$2" -j6 --target miravel-roster-bench miravelctl >"$2/build.log" 2>&1 || { tail -n 40 "$2/build.log"; exit 1; }
}
make_build . "$build"
builds=("$build")
names=("this tree")
if [ -n "$baseline" ]; then
  commit=$(git rev-parse --short "$baseline^{commit}")
  base_build="$build-baseline-$commit"
  if [ ! -x "$base_build/cli/miravelctl" ]; then
    mkdir -p "$base_build/src"
    git archive "$commit" | tar -x -C "$base_build/src"
    make_build "$base_build/src" "$base_build/out"
    ln -sfn out/cli "$base_build/cli"
    ln -sfn out/roster "$base_build/roster"
  fi
  builds=("$base_build" "$build")
  names=("baseline $baseline ($commit)" "this tree")
fi
export QT_QPA_PLATFORM=offscreen MIRAVEL_SETTINGS=/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The gate: the Haar column and the figure names from this tree, a dlib column per build.
for i in "${!builds[@]}"; do
  "${builds[$i]}/roster/miravel-roster-bench" tests/pictures --gate-only >"$work/gate$i" 2>/dev/null
done
header="| figure | Haar gate (before) |"
rule="|---|---|"
for name in "${names[@]}"; do
  header+=" dlib gate, $name |"
  rule+="---|"
done
echo "$header"
echo "$rule"
for figure in "one-face variants kept" "others refused" "labelled variants given their code" \
  "one-face variants with both eyes found" "photos/s, " "photos/s, one" "misjudged"; do
  line=$({ grep -F "| $figure" "$work/gate$((${#builds[@]} - 1))" || true; } | head -n1)
  row=$(echo "$line" | awk -F'|' '{printf "|%s|%s|", $2, $3}')
  for i in "${!builds[@]}"; do
    cell=$({ grep -F "| $figure" "$work/gate$i" || true; } | head -n1 | awk -F'|' '{printf "%s|", $4}')
    row+=${cell:- (not measured) |}
  done
  echo "$row"
done

# The sync, from this tree only (the baseline's is the same engine).
"$build/roster/miravel-roster-bench" tests/pictures 2>/dev/null | sed -n '/^| figure | value |/,$p'

"$build/roster/miravel-roster-bench" tests/pictures --make-import "$work/import" "$count"
"$build/roster/miravel-roster-bench" tests/pictures --make-bombs "$work/bombs" 16

# One timed run: "seconds CPU-seconds peak-MB kept" (time's last line: it starts with a line of its own when
# the command exits non-zero, as an import with refused rows does).
timed() {  # ctl, then the command line
  local ctl=$1
  shift
  rm -rf "$work/data"
  MIRAVEL_DATA_DIR="$work/data" /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$ctl" "$@" >"$work/out.jsonl" 2>"$work/err" || true
  local seconds user system kilobytes
  read -r seconds user system kilobytes < <(tail -n 1 "$work/time")
  echo "$seconds $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') $((kilobytes / 1024)) $(grep -c -E '"status":"(ok|warning)"' "$work/out.jsonl" || true)"
}
median() { sort -n | awk '{v[NR]=$0} END {print v[int((NR + 1) / 2)]}'; }

declare -A import_s import_cpu import_mb import_kept check_s check_mb bomb_s bomb_mb
for _ in $(seq "$runs"); do
  for i in "${!builds[@]}"; do
    ctl="${builds[$i]}/cli/miravelctl"
    read -r s cpu mb kept < <(timed "$ctl" roster import --csv "$work/import/people.csv" --photos "$work/import/photos")
    import_s[$i]+="$s "
    import_cpu[$i]+="$cpu "
    import_mb[$i]+="$mb "
    import_kept[$i]=$kept
    # The roster just stored, checked again (the data folder is kept until the next import).
    MIRAVEL_DATA_DIR="$work/data" /usr/bin/time -f '%e %M' -o "$work/time" "$ctl" roster check >/dev/null 2>&1 || true
    read -r s kb < <(tail -n 1 "$work/time")
    check_s[$i]+="$s "
    check_mb[$i]+="$((kb / 1024)) "
    read -r s cpu mb _ < <(timed "$ctl" roster import --dry-run --csv "$work/bombs/people.csv" --photos "$work/bombs/photos")
    bomb_s[$i]+="$s "
    bomb_mb[$i]+="$mb "
  done
done
pick() { tr ' ' '\n' <<<"$1" | grep -v '^$' | median; }

echo
header="| figure ($(nproc) cores) |"
rule="|---|"
for name in "${names[@]}"; do
  header+=" $name |"
  rule+="---|"
done
header+=" goal |"
rule+="---|"
echo "$header"
echo "$rule"
row="| miravelctl roster import, $count photos |"
for i in "${!builds[@]}"; do
  row+=" $(pick "${import_s[$i]}") s ($(pick "${import_cpu[$i]}") s CPU), $(pick "${import_mb[$i]}") MB peak, ${import_kept[$i]} kept |"
done
echo "$row <= 10 s, <= 300 MB |"
row="| miravelctl roster check of the imported roster |"
for i in "${!builds[@]}"; do row+=" $(pick "${check_s[$i]}") s, $(pick "${check_mb[$i]}") MB peak |"; done
echo "$row - |"
row="| miravelctl roster import --dry-run, 16 PNGs of 4800 × 4800 |"
for i in "${!builds[@]}"; do row+=" $(pick "${bomb_s[$i]}") s, $(pick "${bomb_mb[$i]}") MB peak |"; done
echo "$row <= 700 MB |"
