#!/usr/bin/env bash
# Side-by-side throughput of the download engine module and `curl -o` for a
# 1 GiB file from a loopback server. Each round runs both, alternately, into
# the same scratch folder; the transfer time is taken from the start of the
# request to completion (curl's time_total, the engine's start-to-complete
# time), so process start-up is left out of both. Each side's median round is
# compared, so one round disturbed by the machine does not decide. Target: the
# engine at 90% or more of curl's throughput.
#
#   bench/download/compare-download.sh BUILD_DIR [ROUNDS] [SIZE_BYTES]
set -euo pipefail

build=$(cd "${1:?usage: compare-download.sh BUILD_DIR [ROUNDS] [SIZE_BYTES]}" && pwd)
rounds=${2:-3}
size=${3:-$((1024 * 1024 * 1024))}
tools="$build/benchtools"
export ZUNVO_PROGRAM_DIR="$build/bin"

for tool in "$tools/loopback_file_server" "$tools/download_fetch" "$tools/aria2_direct_fetch" \
  "$build/bin/libxldl.so"; do
  [[ -e $tool ]] || { echo "missing $tool (build the bench targets first)" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 1; }
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
start_file_server download-compare
echo "file: $size bytes from $url; $rounds rounds"

curl_times=()
engine_times=()
direct_times=()
for ((round = 1; round <= rounds; round++)); do
  rm -f "$scratch"/*
  sync  # each transfer starts with no write-back pending from the last
  curl_seconds=$(curl -s -o "$scratch/curl.bin" -w '%{time_total}' -H 'Cookie: FTN5K=bench' "$url")
  curl_bytes=$(stat -c %s "$scratch/curl.bin")
  rm -f "$scratch"/*
  sync
  read -r engine_seconds engine_bytes engine_first < <("$tools/download_fetch" "$url" "$scratch/" engine.bin 'FTN5K=bench')
  cmp -s <(tail -c 1048576 "$scratch/engine.bin") <(curl -s -r "$((size - 1048576))-" "$url") ||
    { echo "engine file content differs" >&2; exit 1; }
  rm -f "$scratch"/*
  sync
  read -r direct_seconds direct_bytes < <("$tools/aria2_direct_fetch" "$url" "$scratch/" direct.bin 'FTN5K=bench')
  [[ $curl_bytes == "$size" && $engine_bytes == "$size" && $direct_bytes == "$size" ]] ||
    { echo "incomplete download: curl $curl_bytes, engine $engine_bytes, libaria2 $direct_bytes" >&2; exit 1; }
  mibps() { calc "$size / 1048576 / $1"; }
  printf 'round %d: curl %.3f s (%.0f MiB/s)   engine %.3f s (%.0f MiB/s, first byte after %.3f s)   libaria2 alone %.3f s (%.0f MiB/s)\n' \
    "$round" "$curl_seconds" "$(mibps "$curl_seconds")" "$engine_seconds" "$(mibps "$engine_seconds")" \
    "$engine_first" "$direct_seconds" "$(mibps "$direct_seconds")"
  curl_times+=("$curl_seconds")
  engine_times+=("$engine_seconds")
  direct_times+=("$direct_seconds")
done

curl_median=$(median "${curl_times[@]}")
engine_median=$(median "${engine_times[@]}")
direct_median=$(median "${direct_times[@]}")
printf 'medians: curl %.3f s   engine %.3f s   libaria2 alone %.3f s\n' \
  "$curl_median" "$engine_median" "$direct_median"
ratio=$(calc "$curl_median / $engine_median * 100")
printf 'engine throughput = %.1f%% of curl (target >= 90%%)\n' "$ratio"
printf 'engine throughput = %.1f%% of libaria2 driven plainly (run() to the end, its own poll waits)\n' \
  "$(calc "$direct_median / $engine_median * 100")"
if (($(calc "$ratio >= 90"))); then echo "PASS"; else echo "BELOW TARGET"; fi
