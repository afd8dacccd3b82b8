#!/usr/bin/env bash
# 1,000 concurrent slow readers of streams through nginx and the service
# (first-byte p99 of a new viewer, memory and threads), and a 1 GiB stream
# through the service's address beside nginx alone. With SWARM=1 the readers
# read a torrent the service is still downloading from a loopback seeder.
#
# Usage: [SWARM=1] bench/service/compare-slow-readers.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
[[ $build = /* ]] || build="$PWD/$build"
[[ -x $build/bin/zunvo-service ]] || { echo "compare-slow-readers: zunvo-service is not built"; exit 0; }
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || { echo "FAIL: nginx is not installed"; exit 1; }
mode=plain
if [[ ${SWARM:-0} = 1 ]]; then
  [[ -x $build/benchbin/bench_service_swarm_seeder ]] ||
    { echo "compare-slow-readers: the benches are not built (-DZUNVO_BENCH=ON)"; exit 0; }
  mode=swarm
fi
exec python3 "$(dirname "$0")/slow_readers.py" "$build" "${READERS:-1000}" "$mode"
