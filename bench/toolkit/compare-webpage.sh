#!/usr/bin/env bash
# The film-library page's time from the tab click to the page painted, beside
# a bare QtWebEngine window that makes its web view and loads the same page on
# a click. Each run starts a fresh Xvfb and a fresh program; the page is a
# local one filled with one colour, served on 127.0.0.1; the click is a real X
# input event and the paint is read back from the X server.
#
#   bench/toolkit/compare-webpage.sh <build folder> [runs]
#
# The build folder must be configured with -DZUNVO_BENCH=ON and have built
# zunvo_client, bare_web_window and paint_probe.
set -uo pipefail

build=$(realpath "${1:?usage: compare-webpage.sh <build folder> [runs]}")
runs=${2:-5}
client="$build/bin/zunvo影音"
bare="$build/benchtools/bare_web_window"
probe="$build/benchtools/paint_probe"
for tool in "$client" "$bare" "$probe"; do
  [[ -x $tool ]] || { echo "missing $tool (build zunvo_client bare_web_window paint_probe)"; exit 1; }
done
command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v python3 >/dev/null ||
  { echo "Xvfb, xdotool and python3 are needed"; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The page: one colour the probe looks for, and a line of text.
mkdir -p "$work/site"
cat >"$work/site/index.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>bench</title></head>
<body style="margin:0;background:#ff00ff;height:100vh"><p>片库</p></body></html>
HTML
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n ${port:-} ]] || { echo "the page server did not start"; exit 1; }
url="http://127.0.0.1:$port/"

# shellcheck source=../start_xvfb.sh
source "$(dirname "$0")/../start_xvfb.sh"

descendants() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid"); do descendants "$child"; done
}

# The biggest visible window of a process, once it is mapped.
main_window() {
  local pid=$1 best="" best_area=0 id w h
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
    w=${WIDTH:-0}; h=${HEIGHT:-0}
    if (( w * h > best_area )); then best_area=$(( w * h )); best=$id; fi
  done
  echo "$best"
}

# One run: the program, where to click, where to look. Prints the time or "fail".
measure_once() {
  local click_x=$1 click_y=$2 probe_x=$3 probe_y=$4; shift 4
  if ! start_xvfb; then echo fail; return; fi
  export DISPLAY=":$XVFB_DISPLAY"
  local home="$work/home.$RANDOM"
  mkdir -p "$home/run" "$home/data/zazaderazud"; chmod 700 "$home/run"
  printf '[Config]\nHomeUrl=%s\n' "$url" >"$home/data/zazaderazud/config.ini"
  env HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
      XDG_CONFIG_HOME="$home/config" QTWEBENGINE_DISABLE_SANDBOX=1 \
      "$@" >"$work/output" 2>&1 &
  local pid=$! window="" result=fail
  for _ in $(seq 1 300); do
    window=$(main_window "$pid")
    [[ -n $window ]] && break
    sleep 0.05
  done
  if [[ -n $window ]]; then
    sleep 3  # start-up work settles, as a person would look before clicking
    result=$("$probe" "$window" "$click_x" "$click_y" "$probe_x" "$probe_y" ff00ff 30000)
    [[ $result == timeout ]] && result=fail
  fi
  for p in $(descendants "$pid" | tac); do kill "$p" 2>/dev/null; done
  wait "$pid" 2>/dev/null
  kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
  [[ $result == fail ]] && { echo "  a run failed; its output:" >&2; tail -n 5 "$work/output" | sed 's/^/    /' >&2; }
  echo "$result"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else print a[int((NR+1)/2)]}'; }

# Measures one program `runs` times; sets MEDIAN.
measure() {
  local label=$1; shift
  local times="$work/times.$RANDOM"
  : >"$times"
  for _ in $(seq 1 "$runs"); do
    local r
    r=$(measure_once "$@")
    [[ $r == fail ]] || echo "$r" >>"$times"
  done
  MEDIAN=$(median <"$times")
  printf '%-34s click to painted: median %8s ms  (runs: %s)\n' "$label" "$MEDIAN" \
    "$(tr '\n' ' ' <"$times")"
}

# The client's 片库 tab sits at x 202..262 of its caption (40 high); the page
# fills the window below the caption.
measure "zunvo影音 片库 tab (first show)" 232 20 612 400 "$client"
client_ms=$MEDIAN
measure "bare QtWebEngine window" 600 400 612 400 "$bare" "$url"
bare_ms=$MEDIAN
if [[ $client_ms != n/a && $bare_ms != n/a ]]; then
  printf 'ratio client / bare: %.2f\n' "$(echo "$client_ms / $bare_ms" | bc -l)"
fi
