#!/usr/bin/env bash
# UI-thread stalls of the client while it starts, logs in and plays a demo
# film from the reference service, against the goal: no stall over 50 ms.
#
#   bench/app/compare-stalls.sh <build folder> [runs]
#
# Each run is scripts/demo without a display (the client under Xvfb with
# ZUNVO_STALL_LOG set, playing the longest-prepared demo film for a few
# seconds). Reported: the stalls of each run, the longest overall with what
# ran in it, and the first web-engine start on its own line when one was
# logged. Needs the client and the service built in <build folder>.
set -uo pipefail

build=${1:?usage: compare-stalls.sh <build folder> [runs]}
runs=${2:-3}
goal_ms=50
root="$(cd "$(dirname "$0")/../.." && pwd)"
for program in "zunvo影音" zunvo-service; do
  [[ -x $build/bin/$program ]] || { echo "no $program in $build/bin (build it first)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
all="$work/all-stalls.log"
: >"$all"
for run in $(seq "$runs"); do
  data="$work/run-$run"
  mkdir -p "$data"
  if ! env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$data" ZUNVO_DEMO_HEADLESS=1 \
      "$root/scripts/demo" "$build" >"$data/demo.log" 2>&1; then
    echo "run $run: the demo did not play (log: kept below)"
    tail -n 15 "$data/demo.log"
    continue
  fi
  log="$data/zunvo-demo/stalls.log"
  stalls=$(grep -v 'start-up before the first window' "$log" 2>/dev/null)
  count=$(grep -c . <<<"$stalls")
  longest=$(sed -n 's/.* stall \([0-9]*\) ms.*/\1/p' <<<"$stalls" | sort -n | tail -n 1)
  echo "run $run: $count stalls over $goal_ms ms, longest ${longest:-0} ms"
  cat "$log" >>"$all"
done

web=$(grep -m 1 -i 'web engine' "$all" || true)
[[ -n $web ]] && echo "first web-engine start: $web"
# The start-up pass runs before any window is shown (compare-startup.sh
# measures start-up); the goal is about a window that stops answering.
startup=$(grep 'start-up before the first window' "$all" | sort -t' ' -k3,3nr | head -n 1)
[[ -n $startup ]] && echo "longest start-up before the first window: $startup"
worst=$(grep -v 'start-up before the first window' "$all" | sort -t' ' -k3,3nr | head -n 1)
worst_ms=$(sed -n 's/.* stall \([0-9]*\) ms.*/\1/p' <<<"$worst")
if [[ -z $worst ]]; then
  echo "goal met: no UI stall over $goal_ms ms"
elif ((worst_ms <= goal_ms)); then
  echo "goal met: longest stall $worst_ms ms"
else
  echo "goal missed ($goal_ms ms): longest stall $worst"
fi
