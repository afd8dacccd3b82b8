#!/usr/bin/env bash
# Side by side with mpv, same file, same flags, whole processes:
#  1. open a local 1080p H.264 file headless and exit at the first decoded
#     frame: wall time at most 1.3x `mpv --no-config --vo=null --no-audio --frames=1`;
#  2. 20 s of 1080p playback headless: CPU seconds at most 1.2x and peak
#     memory at most 1.2x `mpv --no-config --vo=null --ao=null --length=20`.
# Usage: bench/player/compare-player.sh [build-folder] [runs]
# Needs mpv, ffmpeg and GNU time (scripts/install-deps --bench); the build
# folder must be configured with -DZUNVO_BENCH=ON and have player_bench_run.
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${2:-5}
runner="$build/benchtools/player_bench_run"
export ZUNVO_PROGRAM_DIR="$build/bin"
[[ -x "$runner" ]] || { echo "missing $runner (cmake --build $build --target player_bench_run)"; exit 1; }
command -v mpv >/dev/null || { echo "mpv is not installed (scripts/install-deps --bench)"; exit 1; }

media="$build/bench-media"
clip="$media/bench-1080p-h264.mp4"
mkdir -p "$media"
if [[ ! -s "$clip" ]]; then
  echo "making $clip ..."
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=25 \
    -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -shortest \
    -movflags +faststart "$clip.tmp.mp4"
  mv "$clip.tmp.mp4" "$clip"
fi

# Runs a command `runs` times; prints the median of wall seconds, CPU seconds
# (user + system) and peak RSS in KiB, one per line.
measure() {
  local out walls=() cpus=() rss=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$media/time.txt" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || true
    out=$(tail -1 "$media/time.txt")
    read -r wall user sys maxrss <<<"$out"
    walls+=("$wall")
    cpus+=("$(echo "$user + $sys" | bc -l)")
    rss+=("$maxrss")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  median "${walls[@]}"
  median "${cpus[@]}"
  median "${rss[@]}"
}

verdict() {  # name ours theirs limit
  local ratio
  ratio=$(echo "scale=3; $2 / $3" | bc -l)
  if (($(echo "$ratio <= $4" | bc -l))); then
    printf '%-28s ours %-10s mpv %-10s ratio %-6s (limit %s) PASS\n' "$1" "$2" "$3" "$ratio" "$4"
  else
    printf '%-28s ours %-10s mpv %-10s ratio %-6s (limit %s) FAIL\n' "$1" "$2" "$3" "$ratio" "$4"
    failed=1
  fi
}

failed=0
echo "first decoded frame, $runs runs each (median)"
mapfile -t ours < <(ZUNVO_MPV_OPTIONS="aid=no" measure "$runner" --first-frame "$clip")
mapfile -t theirs < <(measure mpv --no-config --vo=null --no-audio --frames=1 "$clip")
verdict "time to first frame (s)" "${ours[0]}" "${theirs[0]}" 1.3

echo "20 s of playback, $runs runs each (median)"
mapfile -t ours < <(measure "$runner" --play 20 "$clip")
mapfile -t theirs < <(measure mpv --no-config --vo=null --ao=null --length=20 "$clip")
verdict "CPU seconds" "${ours[1]}" "${theirs[1]}" 1.2
verdict "peak memory (KiB)" "${ours[2]}" "${theirs[2]}" 1.2
exit "$failed"
