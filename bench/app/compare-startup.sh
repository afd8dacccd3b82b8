#!/usr/bin/env bash
# Start-up and idle memory of the client, side by side with mpv and Celluloid,
# each on its own fresh Xvfb display.
#
#   bench/app/compare-startup.sh <build folder> [runs]
#
# Start-up: time from the process start to the first visible (mapped) window
# of the process, median of <runs> (default 7). Memory: the summed RSS of the
# process and all its descendants 5 s after the window mapped, idle.
# Targets: the client's median at most 1.5x mpv's (vo=x11 and vo=gpu) and
# below Celluloid's; its memory at most Celluloid's.
set -uo pipefail

build=${1:?usage: compare-startup.sh <build folder> [runs]}
runs=${2:-7}
client="$build/bin/zunvo影音"
[[ -x $client ]] || { echo "no client at $client (build the zunvo_client target)"; exit 1; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "Xvfb and xdotool are needed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Starts Xvfb on a free display; sets XVFB_PID and XVFB_DISPLAY.
start_xvfb() {
  local fifo="$work/displayfd.$RANDOM"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 10 XVFB_DISPLAY <"$fifo"
  rm -f "$fifo"
}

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

# One run: writes "<ms to map> <KiB after 5 s>" or "fail" to $work/result.
measure_once() {
  start_xvfb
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
    result="$(( t1 - t0 )) $(tree_rss_kib "$pid")"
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

# Measures one program; sets MEDIAN_MS and MEDIAN_MIB.
measure() {
  local label=$1; shift
  local times="$work/times.$label" mems="$work/mems.$label"
  : >"$times"; : >"$mems"
  for _ in $(seq 1 "$runs"); do
    local r
    measure_once "$@"
    r=$(cat "$work/result")
    [[ $r == fail ]] && continue
    echo "${r% *}" >>"$times"
    echo "${r#* }" >>"$mems"
  done
  MEDIAN_MS=$(median <"$times")
  local kib
  kib=$(median <"$mems")
  if [[ $kib == n/a ]]; then MEDIAN_MIB=n/a; else MEDIAN_MIB=$(( kib / 1024 )); fi
  printf '%-22s start-up median %6s ms   memory median %6s MiB   (%s runs ok)\n' \
    "$label" "$MEDIAN_MS" "$MEDIAN_MIB" "$(wc -l <"$times")"
}

measure "zunvo影音" "$client"; client_ms=$MEDIAN_MS; client_mib=$MEDIAN_MIB
verdict=0
check() { # description, condition
  if eval "$2"; then echo "PASS  $1"; else echo "FAIL  $1"; verdict=1; fi
}
if command -v mpv >/dev/null; then
  for vo in x11 gpu; do
    # Xvfb's OpenGL is rasterised on the CPU, which vo=gpu refuses unless told.
    extra=()
    [[ $vo == gpu ]] && extra=(--gpu-sw=yes)
    measure "mpv vo=$vo" mpv --idle --force-window --no-config --vo="$vo" "${extra[@]}"
    [[ $MEDIAN_MS != n/a && $client_ms != n/a ]] &&
      check "start-up at most 1.5x mpv vo=$vo ($client_ms vs $MEDIAN_MS ms)" \
            "(( client_ms * 2 <= MEDIAN_MS * 3 ))"
  done
else
  echo "SKIP  mpv is not installed (scripts/install-deps --bench)"
fi
if command -v celluloid >/dev/null; then
  measure "celluloid" celluloid
  [[ $MEDIAN_MS != n/a && $client_ms != n/a ]] &&
    check "start-up faster than Celluloid ($client_ms vs $MEDIAN_MS ms)" \
          "(( client_ms < MEDIAN_MS ))"
  [[ $MEDIAN_MIB != n/a && $client_mib != n/a ]] &&
    check "memory at most Celluloid's ($client_mib vs $MEDIAN_MIB MiB)" \
          "(( client_mib <= MEDIAN_MIB ))"
else
  echo "SKIP  celluloid is not installed (scripts/install-deps --bench)"
fi
exit $verdict
