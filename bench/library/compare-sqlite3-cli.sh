#!/usr/bin/env bash
# Side by side: the history store (bench_library) and the sqlite3 command-line
# tool running the same statements on the same machine and disk.
#  - recording a 1,000-file torrent listing: BEGIN, 1,000 INSERTs, COMMIT
#  - loading 100,000 history rows: the history SELECT over a 100,000-row table
# Usage: compare-sqlite3-cli.sh <build folder> [runs]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-11}
bench="$build/benchbin/bench_library"
command -v sqlite3 >/dev/null || { echo "sqlite3 tool missing" >&2; exit 1; }
[[ -x $bench ]] || { echo "$bench missing (configure with -DZUNVO_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d "$build/compare-library-XXXXXX")  # on the build's disk, not in memory
trap 'rm -rf "$work"' EXIT

hash=3f786850e387550fdab836ed7e6dc881de23001b
create='CREATE TABLE IF NOT EXISTS "tb_record" ("id"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"play_mode"  INTEGER,"hash"  TEXT,"torrent_index"  TEXT,"name"  TEXT);'

# The statements the store runs for one listing, names with an apostrophe
# doubled as the store writes them.
listing() {  # <files> <offset>
  awk -v n="$1" -v off="$2" -v h="$hash" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "insert into tb_record(play_mode,hash,torrent_index,name) values(1,'"'"'%s'"'"',%d,'"'"'Series'"''"'s Name 第%d集 S01E%04d.1080p.mkv'"'"');\n", h, i, off + i, off + i
  }'
}

{ echo "BEGIN;"; listing 1000 0; echo "COMMIT;"; } >"$work/batch.sql"
{ echo "$create"; for ((o = 0; o < 100000; o += 10000)); do echo "BEGIN;"; listing 10000 $o; echo "COMMIT;"; done; } >"$work/fill.sql"
sqlite3 "$work/load.db" <"$work/fill.sql"
sqlite3 "$work/record.db" "$create"

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms_now() { date +%s%N; }

record_times=() load_times=()
for ((r = 0; r < runs; r++)); do
  start=$(ms_now)
  sqlite3 "$work/record.db" <"$work/batch.sql"
  record_times+=($(( ($(ms_now) - start) / 1000 )))
  sqlite3 "$work/record.db" "delete from tb_record"
  start=$(ms_now)
  sqlite3 "$work/load.db" "select play_mode,hash,torrent_index,name from tb_record" >/dev/null
  load_times+=($(( ($(ms_now) - start) / 1000 )))
done
rows=$(sqlite3 "$work/load.db" "select count(*) from tb_record")
[[ $rows == 100000 ]] || { echo "fill failed: $rows rows" >&2; exit 1; }
cli_record=$(printf '%s\n' "${record_times[@]}" | awk '{ print $1 / 1000 }' | median)
cli_load=$(printf '%s\n' "${load_times[@]}" | awk '{ print $1 / 1000 }' | median)

json="$work/bench.json"
ZUNVO_BUILD_DIR="$build" "$bench" --benchmark_filter='BM_RecordListingInOneTransaction|BM_LoadHistory' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
store_median() {  # <benchmark name prefix>
  python3 - "$json" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"].startswith(sys.argv[2]) and b.get("aggregate_name") == "median":
        print(f'{b["real_time"]:.1f}')
PY
}
store_record=$(store_median BM_RecordListingInOneTransaction/1000)
store_load=$(store_median BM_LoadHistory/100000)

printf '%-44s %12s %12s %10s\n' "median of $runs runs (ms)" "store" "sqlite3 CLI" "target"
printf '%-44s %12s %12s %10s\n' "record a 1,000-file listing (1 transaction)" "$store_record" "$cli_record" "< 100"
printf '%-44s %12s %12s %10s\n' "load 100,000 history rows" "$store_load" "$cli_load" "< 150"
echo "(the CLI figures include starting the sqlite3 process; the store's load includes opening the database)"
status=0
awk -v v="$store_record" 'BEGIN { exit !(v < 100) }' || { echo "FAIL: recording over 100 ms"; status=1; }
awk -v v="$store_load" 'BEGIN { exit !(v < 150) }' || { echo "FAIL: loading over 150 ms"; status=1; }
exit $status
