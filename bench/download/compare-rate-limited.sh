#!/usr/bin/env bash
# Side-by-side throughput of the download engine module and curl when the
# link is the limit: the reference service sends each stream reply at most
# 50 MB/s (--rate-limit), and both fetch the same film the way the client
# does (a catalogue lookup for its address and cookie, then the film with that
# cookie). Rounds alternate the two; each side's median round is compared.
# Target: the engine at 0.95x curl or better.
#
#   bench/download/compare-rate-limited.sh BUILD_DIR [ROUNDS] [SIZE_BYTES] [RATE_BYTES_PER_S]
set -euo pipefail

build=$(cd "${1:?usage: compare-rate-limited.sh BUILD_DIR [ROUNDS] [SIZE_BYTES] [RATE]}" && pwd)
rounds=${2:-3}
size=${3:-$((512 * 1024 * 1024))}
rate=${4:-50000000}
tools="$build/benchtools"
service="$build/bin/zunvo-service"
export ZUNVO_PROGRAM_DIR="$build/bin"

for tool in "$tools/download_fetch" "$build/bin/libxldl.so" "$service"; do
  [[ -e $tool ]] || { echo "missing $tool (build the service and the bench targets first)" >&2; exit 1; }
done
for program in curl sqlite3; do
  command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 1; }
done
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

work=$(mktemp -d "${ZUNVO_SCRATCH:-${TMPDIR:-/tmp}}/zunvo-rate-compare.XXXXXX")
service_pid=""
stop_service() {
  [[ -n $service_pid ]] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}
cleanup() { stop_service; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/library" "$work/data" "$work/out"
head -c "$size" /dev/urandom >"$work/library/film.mp4"
start_service() {
  : >"$work/ready"
  "$service" --library "$work/library" --data "$work/data" --listen 127.0.0.1 \
    --port 0 --port-8080 0 --parent-watch --rate-limit "$rate" "$@" \
    >"$work/ready" 2>>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 1500); do
    grep -q 'zunvo-service ready' "$work/ready" 2>/dev/null && return 0
    kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
    sleep 0.2
  done
  echo "the service never became ready" >&2
  exit 1
}

# The first start indexes the library; the second imports the film into the
# catalogue (the service imports only while starting).
start_service
read -r hash index < <(sqlite3 -readonly -batch -noheader -separator ' ' "$work/data/service.db" \
  "SELECT torrent_hash, file_index FROM films WHERE from_library = 1 LIMIT 1")
stop_service
sha1=$(printf 'zunvo-rate-compare' | sha1sum | cut -c1-40)
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "film" "$size" "2026-01-01 00:00:00" "$sha1" "$hash" "$index" \
  >"$work/catalogue.tsv"
start_service --import-catalogue "$work/catalogue.tsv"
port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' "$work/ready")

# The film's address and cookie, as the client's lookup reads them.
lookup() {
  local reply address cookie
  reply=$(curl -s "http://127.0.0.1:$port/weiyu.php?sha=$sha1&filename=blackcat")
  address=$(sed -n 's/.*"com_url":"\([^"]*\)".*/\1/p' <<<"$reply")
  cookie=$(sed -n 's/.*"com_cookie":"\([^"]*\)".*/\1/p' <<<"$reply")
  [[ -n $address && -n $cookie ]] || { echo "lookup failed: $reply" >&2; exit 1; }
  echo "$address FTN5K=$cookie"
}
echo "film: $size bytes, the service at $rate bytes/s per connection; $rounds rounds"

curl_times=()
engine_times=()
for ((round = 1; round <= rounds; round++)); do
  rm -f "$work/out"/*
  read -r address cookie < <(lookup)
  curl_seconds=$(curl -s -o "$work/out/curl.bin" -w '%{time_total}' -H "Cookie: $cookie" "$address")
  curl_bytes=$(stat -c %s "$work/out/curl.bin")
  rm -f "$work/out"/*
  read -r address cookie < <(lookup)
  read -r engine_seconds engine_bytes _ < <("$tools/download_fetch" "$address" "$work/out/" engine.bin "$cookie")
  [[ $curl_bytes == "$size" && $engine_bytes == "$size" ]] ||
    { echo "incomplete download: curl $curl_bytes, engine $engine_bytes" >&2; exit 1; }
  cmp -s "$work/out/engine.bin" "$work/library/film.mp4" || { echo "engine file differs" >&2; exit 1; }
  mbps() { calc "$size / 1000000 / $1"; }
  printf 'round %d: curl %.3f s (%.1f MB/s)   engine %.3f s (%.1f MB/s)\n' \
    "$round" "$curl_seconds" "$(mbps "$curl_seconds")" "$engine_seconds" "$(mbps "$engine_seconds")"
  curl_times+=("$curl_seconds")
  engine_times+=("$engine_seconds")
done

curl_median=$(median "${curl_times[@]}")
engine_median=$(median "${engine_times[@]}")
ratio=$(calc "$curl_median / $engine_median")
printf 'medians: curl %.3f s   engine %.3f s\n' "$curl_median" "$engine_median"
printf 'engine throughput = %.3fx curl (target >= 0.95x)\n' "$ratio"
if (($(calc "$ratio >= 0.95"))); then echo "PASS"; else echo "BELOW TARGET"; fi
