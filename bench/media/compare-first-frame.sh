#!/usr/bin/env bash
# Magnet to first frame, side by side with mpv, under a private X server
# (where OpenGL is rasterised on the CPU, so the client takes its software
# render path and mpv is given --vo=x11 to match):
#  - the client: started (untimed) with a stored VIP login, a magnet typed
#    into the address box; from the Return key to the first frame of the film
#    in the window (two requests to the local reference service, the playback
#    engine starting, then the stream);
#  - mpv: started on the same stream address with its cookie, from the
#    process start to the first frame in its window. Like the client it opens
#    the default audio output; ZUNVO_MPV_EXTRA adds options (--ao=null spares
#    mpv that, which the client is not spared).
# The film is one solid colour, so "the first frame is on the screen" is the
# moment the middle of the video area takes that colour (first_frame_watch).
# Median of <runs> (default 7) each; target: the client at most 1.2x mpv.
#
#   bench/media/compare-first-frame.sh <build folder> [runs]
#
# Needs mpv, Xvfb, xdotool, ffmpeg and curl (scripts/install-deps --bench);
# the build folder needs zunvo_client, zunvo-service and first_frame_watch
# (configured with -DZUNVO_BENCH=ON).
set -uo pipefail

build=$(realpath "${1:-build}")
runs=${2:-7}
bin="$build/bin"
client="$bin/zunvo影音"
service="$bin/zunvo-service"
watch="$build/benchtools/first_frame_watch"
for tool in "$client" "$service" "$watch"; do
  [[ -x $tool ]] || { echo "missing $tool (build zunvo_client, zunvo-service, first_frame_watch)"; exit 1; }
done
for tool in mpv Xvfb xdotool ffmpeg curl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps --bench)"; exit 1; }
done

colour=FF5A00
media="$build/bench-media"
clip="$media/first-frame-$colour.mp4"
mkdir -p "$media"
if [[ ! -s $clip ]]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "color=c=0x$colour:size=640x360:rate=25:duration=120" \
    -f lavfi -i "sine=frequency=440:duration=120" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart \
    "$clip.partial.mp4" && mv "$clip.partial.mp4" "$clip"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# A private X server: DISPLAY is set for everything below.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 number <"$work/displayfd" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$number"

# The reference service with the film and a VIP account.
mkdir -p "$work/library"
cp "$clip" "$work/library/首帧 测试.mp4"
"$service" --library "$work/library" --data "$work/service" --listen 127.0.0.1 \
  --port 0 --port-8080 0 --add-user "影迷:zunvo:1:1" >"$work/ready" 2>"$work/service.log" &
pids+=($!)
for _ in $(seq 300); do grep -q 'ready' "$work/ready" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' "$work/ready")
port8080=$(sed -n 's/.* port8080=\([0-9]*\).*/\1/p' "$work/ready")
[[ -n $port ]] || { echo "the service did not start"; cat "$work/service.log"; exit 1; }
api="http://127.0.0.1:$port8080"
uid=$(curl -s -d "name=%E5%BD%B1%E8%BF%B7&password=zunvo&pc_android_ios=pc&mac=" \
  "$api/zazaderazud/zazaderazudServer?" | sed -n 's/.*"uid":"\{0,1\}\([0-9A-Za-z]*\).*/\1/p')
hash=$(curl -s "$api/zazaderazud/zazaderazudSeach?name=%E9%A6%96%E5%B8%A7&page=1" |
  sed -n 's/.*"torrent_hash":"\([0-9a-f]\{40\}\)".*/\1/p')
[[ -n $uid && -n $hash ]] || { echo "no login or no film at the service"; exit 1; }

# The client, logged in from its stored login, in a home of its own.
home="$work/home"
mkdir -p "$home/run" "$home/data/zazaderazud"
chmod 700 "$home/run"
printf '[User]\nusername=影迷\npwd=%s\nuid=%s\n' "$("$service" --client-password zunvo)" "$uid" \
  >"$home/data/zazaderazud/config.ini"
client_env=(HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data"
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=xcb
  ZUNVO_SERVICE_HOST=bench.test
  ZUNVO_CONNECT_TO="bench.test:80:127.0.0.1:$port,bench.test:8080:127.0.0.1:$port8080")
magnet="magnet:?xt=urn:btih:$hash&dn=bench"

# Each run starts the client afresh (not timed), so every magnet is the first
# the client plays: the playback engine starts with it, as mpv does.
ours=()
for ((i = 0; i < runs; i++)); do
  env "${client_env[@]}" "$client" >/dev/null 2>"$work/client.log" &
  client_pid=$!
  pids+=($client_pid)
  window=$(xdotool search --sync --onlyvisible --name '^zazaderazud$' | head -1)
  sleep 3  # the start-up steps: the history, the stored login
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The middle of the video area; the address box below the caption.
  video_x=$((X + WIDTH / 2))
  video_y=$((Y + (100 + HEIGHT - 91) / 2))
  xdotool mousemove --sync $((X + 300)) $((Y + 70)) click 1
  xdotool key ctrl+a
  xdotool type --delay 2 "$magnet"
  "$watch" "$video_x" "$video_y" "$colour" 30000 >"$work/seen" &
  watcher=$!
  sleep 0.2
  start=$(now_ms)
  xdotool key Return
  if wait "$watcher"; then
    ours+=($(($(cat "$work/seen") - start)))
  else
    echo "run $i: the client showed no frame"
  fi
  kill "$client_pid" 2>/dev/null
  wait "$client_pid" 2>/dev/null
  sleep 0.5
done

theirs=()
for ((i = 0; i < runs; i++)); do
  reply=$(curl -s "$api/zazaderazud/zazaderazudServer?hash=$hash&index=0")
  url=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' <<<"$reply")
  cookie=$(sed -n 's/.*"cookie":"\([^"]*\)".*/\1/p' <<<"$reply")
  "$watch" 320 180 "$colour" 30000 >"$work/seen" &
  watcher=$!
  sleep 0.2
  start=$(now_ms)
  # shellcheck disable=SC2086  # ZUNVO_MPV_EXTRA holds options, split on purpose
  mpv --no-config --vo=x11 --geometry=640x360+0+0 ${ZUNVO_MPV_EXTRA:-} \
    --http-header-fields="Cookie: $cookie" "$url" >/dev/null 2>&1 &
  player=$!
  if wait "$watcher"; then
    theirs+=($(($(cat "$work/seen") - start)))
  else
    echo "run $i: mpv showed no frame"
  fi
  kill "$player" 2>/dev/null
  wait "$player" 2>/dev/null
  sleep 0.5
done

[[ ${#ours[@]} -gt 0 && ${#theirs[@]} -gt 0 ]] || { echo "no measurement"; exit 1; }
mine=$(median "${ours[@]}")
mpvs=$(median "${theirs[@]}")
ratio=$(awk -v a="$mine" -v b="$mpvs" 'BEGIN { printf "%.2f", a / b }')
echo "magnet to first frame (ms), $runs runs: client ${ours[*]} | mpv --vo=x11 ${theirs[*]}"
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "PASS" : "FAIL" }')
printf 'median: client %s ms, mpv %s ms, ratio %s (limit 1.2) %s\n' "$mine" "$mpvs" "$ratio" "$verdict"
[[ $verdict == PASS ]]
