# Shared by bench/listener.sh and bench/listener-faults.sh (sourced, with `build`, `address` and
# `nginx_port` set): bench/common.sh, and nginx with one worker answering a fixed 200.
command -v nginx >/dev/null || { echo "bench: nginx is missing (scripts/setup installs it)"; exit 1; }
source bench/common.sh

# nginx answering a fixed 200 on $address:$nginx_port; `nginx_pid` is its master.
source bench/nginx.sh
start_nginx() {
  start_nginx_serving "$address:$nginx_port backlog=16384" \
    "location / { default_type text/html; return 200 '{\"result\":1,\"success\":true}'; }"
  pids+=($nginx_pid)
}
