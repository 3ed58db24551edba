# Shared by bench/listener.sh and bench/listener-faults.sh (sourced, with `build`, `address` and
# `nginx_port` set): the optimised miravelctl, a work folder removed at exit with every process started here,
# nginx with one worker answering a fixed 200, and wait_port.
ctl="$build/cli/miravelctl"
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

# nginx answering a fixed 200 on $address:$nginx_port; `nginx_pid` is its master.
source bench/nginx.sh
start_nginx() {
  start_nginx_serving "$address:$nginx_port backlog=16384" \
    "location / { default_type text/html; return 200 '{\"result\":1,\"success\":true}'; }"
  pids+=($nginx_pid)
}

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: nothing listens on $address:$1"; exit 1
}
