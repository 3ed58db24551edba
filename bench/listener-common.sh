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

# nginx as a foreground process with its own prefix and config; `nginx_pid` is its master.
start_nginx() {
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
  keepalive_requests 100000;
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
  nginx_pid=$!
  pids+=($nginx_pid)
}

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: nothing listens on $address:$1"; exit 1
}
