#!/usr/bin/env bash
# Side-by-side throughput of the download engine module and aria2c (the
# program built on the same transfer library) for a 1 GiB file from a loopback
# server, one connection each. Rounds alternate the two into the same scratch
# folder; the engine's time runs from its start call to completion, aria2c's
# is its whole run (its start-up, a few milliseconds, is included). Each
# side's median round is compared. Target: the engine at 1.0x aria2c or
# better; on loopback the transfer library's 16 KiB reads hold the engine near
# 0.8x curl, which is accepted.
#
#   bench/download/compare-aria2c.sh BUILD_DIR [ROUNDS] [SIZE_BYTES]
set -euo pipefail

build=$(cd "${1:?usage: compare-aria2c.sh BUILD_DIR [ROUNDS] [SIZE_BYTES]}" && pwd)
rounds=${2:-3}
size=${3:-$((1024 * 1024 * 1024))}
tools="$build/benchtools"
export ZUNVO_PROGRAM_DIR="$build/bin"

for tool in "$tools/loopback_file_server" "$tools/download_fetch" "$build/bin/libxldl.so"; do
  [[ -e $tool ]] || { echo "missing $tool (build the bench targets first)" >&2; exit 1; }
done
command -v aria2c >/dev/null || { echo "aria2c is not installed (scripts/install-deps --bench)" >&2; exit 1; }
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
start_file_server aria2c-compare
echo "file: $size bytes from $url; $rounds rounds; $(aria2c --version | head -1)"

aria_times=()
engine_times=()
for ((round = 1; round <= rounds; round++)); do
  rm -f "$scratch"/*
  sync
  start=$(date +%s.%N)
  aria2c -q -d "$scratch" -o aria.bin --max-connection-per-server=1 --split=1 \
    --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
    --summary-interval=0 --header 'Cookie: FTN5K=bench' "$url"
  aria_seconds=$(calc "$(date +%s.%N) - $start")
  aria_bytes=$(stat -c %s "$scratch/aria.bin")
  rm -f "$scratch"/*
  sync
  read -r engine_seconds engine_bytes _ < <("$tools/download_fetch" "$url" "$scratch/" engine.bin 'FTN5K=bench')
  [[ $aria_bytes == "$size" && $engine_bytes == "$size" ]] ||
    { echo "incomplete download: aria2c $aria_bytes, engine $engine_bytes" >&2; exit 1; }
  mibps() { calc "$size / 1048576 / $1"; }
  printf 'round %d: aria2c %.3f s (%.0f MiB/s)   engine %.3f s (%.0f MiB/s)\n' \
    "$round" "$aria_seconds" "$(mibps "$aria_seconds")" "$engine_seconds" "$(mibps "$engine_seconds")"
  aria_times+=("$aria_seconds")
  engine_times+=("$engine_seconds")
done

aria_median=$(median "${aria_times[@]}")
engine_median=$(median "${engine_times[@]}")
ratio=$(calc "$aria_median / $engine_median")
printf 'medians: aria2c %.3f s   engine %.3f s\n' "$aria_median" "$engine_median"
printf 'engine throughput = %.2fx aria2c (target >= 1.0x)\n' "$ratio"
if (($(calc "$ratio >= 1.0"))); then echo "PASS"; else echo "BELOW TARGET"; fi
