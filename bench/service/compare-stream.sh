#!/usr/bin/env bash
# Streams one 1 GiB file over loopback from zunvo-service (through the stream
# address and cookie it hands out, as the player fetches it) and from nginx
# serving the same file, side by side, and compares the throughput.
# Target: zunvo-service at 80 % of nginx or better.
#
# Usage: bench/service/compare-stream.sh BUILD_DIR   (nginx: scripts/install-deps --bench)
set -euo pipefail
build=${1:-build}
[[ $build = /* ]] || build="$PWD/$build"
service="$build/bin/zunvo-service"
runs=${RUNS:-5}
command -v nginx >/dev/null || { echo "compare-stream: nginx is not installed (scripts/install-deps --bench)"; exit 0; }
[[ -x $service ]] || { echo "compare-stream: $service is not built"; exit 1; }

work="$build/bench-service/stream"
mkdir -p "$work/library" "$work/nginx"
file="$work/library/bench-1g.mp4"
size=$((1024 * 1024 * 1024))
if [[ ! -f $file || $(stat -c %s "$file") -ne $size ]]; then
  echo "making a 1 GiB file of random bytes..."
  head -c "$size" /dev/urandom >"$file.partial" && mv "$file.partial" "$file"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

echo "starting zunvo-service (the first start hashes the file for its torrent)..."
"$service" --library "$work/library" --data "$work/data" --port 0 --port-8080 0 \
  --parent-watch >"$work/ready" 2>"$work/service.log" &
pids+=($!)
for _ in $(seq 600); do grep -q ready "$work/ready" 2>/dev/null && break; sleep 0.2; done
port8080=$(sed -n 's/.* port8080=\([0-9]*\).*/\1/p' "$work/ready")
[[ -n $port8080 ]] || { cat "$work/service.log"; exit 1; }
api="http://127.0.0.1:$port8080/zazaderazud"
found=$(curl -s "$api/zazaderazudSeach?name=bench-1g&page=1")
hash=$(grep -o '"torrent_hash":"[0-9a-f]*"' <<<"$found" | head -n1 | cut -d'"' -f4)
index=$(grep -o '"index":"[0-9]*"' <<<"$found" | head -n1 | cut -d'"' -f4)
reply=$(curl -s "$api/zazaderazudServer?hash=$hash&index=$index")
url=$(grep -o '"url":"[^"]*"' <<<"$reply" | cut -d'"' -f4)
cookie=$(grep -o '"cookie":"[^"]*"' <<<"$reply" | cut -d'"' -f4)

free_port() {
  local p
  while true; do
    p=$(shuf -i 20000-60000 -n 1)
    ss -ltn | grep -q ":$p " || { echo "$p"; return; }
  done
}
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  types { video/mp4 mp4; }
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$nginx_port; root $work/library; }
}
CONF
mkdir -p "$work/nginx/tmp"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
sleep 1
nginx_url="http://127.0.0.1:$nginx_port/bench-1g.mp4"

speed() { curl -s -o /dev/null -w '%{speed_download} %{size_download}\n' "$@"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Warm the page cache, then alternate the two servers.
speed -H "Cookie: $cookie" "$url" >/dev/null
speed "$nginx_url" >/dev/null
ours=() theirs=()
for i in $(seq "$runs"); do
  read -r s n < <(speed -H "Cookie: $cookie" "$url")
  [[ $n -eq $size ]] || { echo "zunvo-service sent $n bytes, not $size"; exit 1; }
  ours+=("$s")
  read -r s n < <(speed "$nginx_url")
  [[ $n -eq $size ]] || { echo "nginx sent $n bytes, not $size"; exit 1; }
  theirs+=("$s")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
theirs_median=$(printf '%s\n' "${theirs[@]}" | median)
awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN {
  ratio = a / b
  printf "1 GiB over loopback, median of runs: zunvo-service %.0f MB/s, nginx %.0f MB/s, ratio %.2f\n", a / 1e6, b / 1e6, ratio
  print (ratio >= 0.8 ? "PASS: at least 80 % of nginx" : "FAIL: below 80 % of nginx")
  exit (ratio >= 0.8 ? 0 : 1)
}'
