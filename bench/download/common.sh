# Sourced by the download comparisons.

calc() { awk "BEGIN { print ($1) }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# start_file_server NAME: a scratch folder (in ZUNVO_SCRATCH when set, which
# picks the file system written to, e.g. /dev/shm to leave the disk out) and
# the loopback server of $tools offering $size bytes; sets scratch and url.
# Both go when the script exits.
start_file_server() {
  scratch=$(mktemp -d "${ZUNVO_SCRATCH:-${TMPDIR:-/tmp}}/zunvo-$1.XXXXXX")
  coproc SERVER { exec "$tools/loopback_file_server" "$size"; }
  server_pid=$SERVER_PID
  trap stop_file_server EXIT
  local port
  read -r _ port <&"${SERVER[0]}"
  url="http://127.0.0.1:$port/file"
}

stop_file_server() {
  exec {SERVER[1]}>&- 2>/dev/null || true  # the server ends when its input closes
  wait "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
