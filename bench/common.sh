# Shared by the listener and forwarding benches (sourced, with `build` and `address` set): the optimised
# miravelctl (built here when missing), bench/work.sh (the work folder and `pids`) and wait_port.
ctl="$build/cli/miravelctl"
if [ ! -x "$ctl" ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVEL_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j4 --target miravelctl >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
fi

source bench/work.sh

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: nothing listens on $address:$1"; exit 1
}
