# Shared by the benchmarks (sourced, with `work` set): nginx as a foreground process with one worker, its own
# prefix and config below $work/nginx, no access log.
#   start_nginx_serving LISTEN LOCATIONS   e.g. start_nginx_serving "127.0.0.1:8090" 'location / { return 200; }'
# starts it in the background; `nginx_pid` is its master.
start_nginx_serving() {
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
    listen $1;
    $2
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
  nginx_pid=$!
}
