#!/usr/bin/env bash
# 200 concurrent searches over a 10,000-film catalogue, on the SQLite store
# and on PostgreSQL (a throw-away cluster on loopback): runs the load
# generator (it starts its own zunvo-service) for each and checks p99 < 20 ms.
#
# Usage: bench/service/compare-search.sh BUILD_DIR   (built with -DZUNVO_BENCH=ON)
set -euo pipefail
build=${1:-build}
[[ $build = /* ]] || build="$PWD/$build"
load="$build/benchbin/bench_service_search_load"
[[ -x $load ]] || { echo "compare-search: $load is not built (configure with -DZUNVO_BENCH=ON)"; exit 0; }
goal=20

run() {  # run NAME [DATABASE]
  local out p99
  out=$(ZUNVO_PROGRAM_DIR="$build/bin" ZUNVO_BENCH_DATABASE="${2:-}" "$load" --benchmark_format=console 2>&1)
  echo "$out"
  p99=$(grep -o 'p99_ms=[0-9.]*' <<<"$out" | tail -n1 | cut -d= -f2)
  [[ -n $p99 ]] || { echo "FAIL $1: no p99 reported"; return 1; }
  awk -v p="$p99" -v g="$goal" -v n="$1" 'BEGIN { printf "%s: p99 %.1f ms: %s\n", n, p, (p < g ? "PASS (under " g " ms)" : "FAIL (" g " ms or more)"); exit (p < g ? 0 : 1) }'
}

status=0
run sqlite || status=1

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [[ ! -x "$pgbin/initdb" ]]; then
  echo "FAIL postgresql: not installed (scripts/install-deps)"; exit 1
fi
root=$(mktemp -d /tmp/zunvo-bench-pg-XXXXXX)
as_owner() { if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[[ $(id -u) -eq 0 ]] && chown postgres: "$root"
stop_pg() {
  [[ -f "$root/data/postmaster.pid" ]] && as_owner "$pgbin/pg_ctl" -D "$root/data" -m fast -w stop >/dev/null 2>&1
  rm -rf "$root"
}
trap stop_pg EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
as_owner "$pgbin/initdb" -D "$root/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
as_owner "$pgbin/pg_ctl" -D "$root/data" -l "$root/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$root -c max_connections=300" start >/dev/null
as_owner "$pgbin/createdb" -h 127.0.0.1 -p "$port" -U postgres bench
run postgresql "postgresql://postgres@127.0.0.1:$port/bench" || status=1
exit $status
