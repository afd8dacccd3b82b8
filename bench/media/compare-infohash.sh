#!/usr/bin/env bash
# TorrentInfoHash against sha1sum on the same 10 MB torrent: both read the
# whole file and hash it. The reader must reach at least 70% of sha1sum's
# throughput. Usage: compare-infohash.sh <build folder>
set -euo pipefail
build=${1:?build folder}
bench="$build/benchbin/bench_torrent_info_hash"
[[ -x $bench ]] || { echo "missing $bench (build with -DZUNVO_BENCH=ON)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
torrent="$work/bench.torrent"

# The torrent: a 10 MB pieces string inside the info dictionary.
pieces=10000000
{
  printf 'd8:announce30:http://127.0.0.1:6969/announce4:infod6:lengthi%se' $((pieces / 20 * 16384))
  printf '4:name9:movie.mkv12:piece lengthi16384e6:pieces%s:' "$pieces"
  head -c "$pieces" /dev/urandom
  printf 'ee'
} > "$torrent"
size=$(stat -c %s "$torrent")

# sha1sum: best of 15 runs, whole process (start-up included, as for a real
# one-file job).
best_ns=
for _ in $(seq 15); do
  start=$(date +%s%N)
  sha1sum "$torrent" > /dev/null
  elapsed=$(( $(date +%s%N) - start ))
  if [[ -z $best_ns || $elapsed -lt $best_ns ]]; then best_ns=$elapsed; fi
done
sha1sum_mbs=$(awk -v b="$size" -v ns="$best_ns" 'BEGIN { printf "%.1f", b / (ns / 1e9) / 1e6 }')

# The reader: Google Benchmark on the same file, best repetition.
json="$work/bench.json"
ZUNVO_BENCH_TORRENT="$torrent" "$bench" --benchmark_filter=BM_TorrentInfoHashFile \
  --benchmark_repetitions=5 --benchmark_format=json > "$json"
reader_mbs=$(python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
print("%.1f" % (max(b["bytes_per_second"] for b in runs) / 1e6))
PY
)
ratio=$(awk -v r="$reader_mbs" -v s="$sha1sum_mbs" 'BEGIN { printf "%.0f", 100 * r / s }')
echo "file: $size bytes"
echo "sha1sum:         $sha1sum_mbs MB/s"
echo "TorrentInfoHash: $reader_mbs MB/s ($ratio% of sha1sum, target >= 70%)"
if (( ratio < 70 )); then
  echo "FAIL: below target"
  exit 1
fi
echo "PASS"
