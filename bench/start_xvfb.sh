# Sourced by the benches that need a display of their own.
#
# start_xvfb: starts Xvfb on a free display and waits until it answers; sets
# XVFB_PID and XVFB_DISPLAY. A server that does not come up is tried again.
# Uses the scratch folder $work of the sourcing script.
start_xvfb() {
  local attempt fifo
  for attempt in 1 2 3; do
    fifo="$work/displayfd.$RANDOM"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    XVFB_DISPLAY=""
    read -r -t 10 XVFB_DISPLAY <"$fifo"
    rm -f "$fifo"
    if [[ -n $XVFB_DISPLAY ]] && DISPLAY=":$XVFB_DISPLAY" xdotool getdisplaygeometry >/dev/null 2>&1; then
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
  done
  return 1
}
