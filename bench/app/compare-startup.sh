#!/usr/bin/env bash
# Start-up and idle memory of the client, side by side with mpv's idle window,
# each on its own fresh Xvfb display.
#
#   bench/app/compare-startup.sh <build folder> [runs]
#
# Start-up: time from the process start to the first visible (mapped) window
# of the process, median of <runs> (default 7). Memory: the summed RSS of the
# process and all its descendants 5 s after the window mapped, idle.
# Targets: the client's median start-up at most 0.9x that of
# `mpv --idle --force-window --vo=x11`, and its memory at most 110 MiB, with
# the film-library web page wired but not yet shown: the web engine must not
# be loaded then (no QtWebEngine library mapped, no web process started).
# mpv vo=gpu and Celluloid are measured too when present, for reference.
set -uo pipefail

build=${1:?usage: compare-startup.sh <build folder> [runs]}
runs=${2:-7}
client="$build/bin/zunvo影音"
[[ -x $client ]] || { echo "no client at $client (build the zunvo_client target)"; exit 1; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "Xvfb and xdotool are needed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../start_xvfb.sh
source "$(dirname "$0")/../start_xvfb.sh"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

descendants() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid"); do descendants "$child"; done
}

tree_rss_kib() {
  local total=0 rss
  for p in $(descendants "$1"); do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    total=$(( total + ${rss:-0} ))
  done
  echo "$total"
}

# Whether any process of the tree has the web engine loaded or is a web process.
web_engine_loaded() {
  local p
  for p in $(descendants "$1"); do
    grep -q "libQt6WebEngineCore" "/proc/$p/maps" 2>/dev/null && return 0
    grep -q "QtWebEngineProcess" "/proc/$p/cmdline" 2>/dev/null && return 0
  done
  return 1
}

# One run: writes "<ms to map> <KiB after 5 s> <web engine loaded 0/1>" or
# "fail" to $work/result.
measure_once() {
  if ! start_xvfb; then
    echo "Xvfb did not start" >&2
    echo fail >"$work/result"
    return
  fi
  local display=$XVFB_DISPLAY
  local home="$work/home.$RANDOM"
  mkdir -p "$home/run"; chmod 700 "$home/run"
  local t0 t1 pid
  t0=$(now_ms)
  env DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
      XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
      "$@" >"$work/output" 2>&1 &
  pid=$!
  local mapped=""
  # Give up on a program that shows nothing within 15 s.
  while (( $(now_ms) - t0 < 15000 )); do
    if DISPLAY=":$display" xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      mapped=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  t1=$(now_ms)
  local result=fail
  if [[ -n $mapped ]]; then
    sleep 5
    local web=0
    web_engine_loaded "$pid" && web=1
    result="$(( t1 - t0 )) $(tree_rss_kib "$pid") $web"
  fi
  for p in $(descendants "$pid" | tac); do kill "$p" 2>/dev/null; done
  wait "$pid" 2>/dev/null
  local status=$?
  if [[ $result == fail ]]; then
    # Say why: a program that ended by itself, or one that showed nothing.
    echo "run failed on display :${display:-none} after $(( t1 - t0 )) ms, exit status $status; its output:" >&2
    tail -n 15 "$work/output" | sed 's/^/    /' >&2
  fi
  kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
  echo "$result" >"$work/result"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else print a[int((NR+1)/2)]}'; }

# Measures one program; sets MEDIAN_MS, MEDIAN_MIB and WEB_RUNS (runs in
# which the web engine was loaded).
measure() {
  local label=$1; shift
  local times="$work/times.$label" mems="$work/mems.$label"
  : >"$times"; : >"$mems"
  WEB_RUNS=0
  for _ in $(seq 1 "$runs"); do
    local r ms kib web
    measure_once "$@"
    r=$(cat "$work/result")
    [[ $r == fail ]] && continue
    read -r ms kib web <<<"$r"
    echo "$ms" >>"$times"
    echo "$kib" >>"$mems"
    WEB_RUNS=$(( WEB_RUNS + web ))
  done
  MEDIAN_MS=$(median <"$times")
  local kib
  kib=$(median <"$mems")
  if [[ $kib == n/a ]]; then MEDIAN_MIB=n/a; else MEDIAN_MIB=$(( kib / 1024 )); fi
  printf '%-22s start-up median %6s ms   memory median %6s MiB   (%s runs ok)\n' \
    "$label" "$MEDIAN_MS" "$MEDIAN_MIB" "$(wc -l <"$times")"
}

measure "zunvo影音" "$client"; client_ms=$MEDIAN_MS; client_mib=$MEDIAN_MIB; client_web=$WEB_RUNS
verdict=0
check() { # description, condition
  if eval "$2"; then echo "PASS  $1"; else echo "FAIL  $1"; verdict=1; fi
}
[[ $client_mib != n/a ]] &&
  check "memory 5 s after mapping at most 110 MiB ($client_mib MiB)" "(( client_mib <= 110 ))"
[[ $client_ms != n/a ]] &&
  check "the web engine is not loaded before its page is shown (loaded in $client_web runs)" \
        "(( client_web == 0 ))"
if command -v mpv >/dev/null; then
  measure "mpv vo=x11" mpv --idle --force-window --no-config --vo=x11
  [[ $MEDIAN_MS != n/a && $client_ms != n/a ]] &&
    check "start-up at most 0.9x mpv vo=x11 ($client_ms vs $MEDIAN_MS ms)" \
          "(( client_ms * 10 <= MEDIAN_MS * 9 ))"
  # Xvfb's OpenGL is rasterised on the CPU, which vo=gpu refuses unless told.
  measure "mpv vo=gpu (reference)" mpv --idle --force-window --no-config --vo=gpu --gpu-sw=yes
else
  echo "SKIP  mpv is not installed (scripts/install-deps --bench)"
  verdict=1
fi
if command -v celluloid >/dev/null; then
  measure "celluloid (reference)" celluloid
fi
exit $verdict
