#!/usr/bin/env bash
# 200 concurrent searches over a 10,000-film catalogue: runs the load
# generator (it starts its own zunvo-service) and checks p99 < 50 ms.
#
# Usage: bench/service/compare-search.sh BUILD_DIR   (built with -DZUNVO_BENCH=ON)
set -euo pipefail
build=${1:-build}
[[ $build = /* ]] || build="$PWD/$build"
load="$build/benchbin/bench_service_search_load"
[[ -x $load ]] || { echo "compare-search: $load is not built (configure with -DZUNVO_BENCH=ON)"; exit 0; }
out=$(ZUNVO_PROGRAM_DIR="$build/bin" "$load" --benchmark_format=console 2>&1)
echo "$out"
p99=$(grep -o 'p99_ms=[0-9.]*' <<<"$out" | tail -n1 | cut -d= -f2)
[[ -n $p99 ]] || { echo "FAIL: no p99 reported"; exit 1; }
awk -v p="$p99" 'BEGIN { printf "p99 %.1f ms: %s\n", p, (p < 50 ? "PASS (under 50 ms)" : "FAIL (50 ms or more)"); exit (p < 50 ? 0 : 1) }'
