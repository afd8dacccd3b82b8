#!/usr/bin/env bash
# 1,000 concurrent slow readers of streams through nginx and the service
# (first-byte p99 of a new viewer, memory and threads), and a 1 GiB stream
# through the service's address beside nginx alone.
#
# Usage: bench/service/compare-slow-readers.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
[[ $build = /* ]] || build="$PWD/$build"
[[ -x $build/bin/zunvo-service ]] || { echo "compare-slow-readers: zunvo-service is not built"; exit 0; }
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || { echo "FAIL: nginx is not installed"; exit 1; }
exec python3 "$(dirname "$0")/slow_readers.py" "$build" "${READERS:-1000}"
