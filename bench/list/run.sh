#!/usr/bin/env bash
# Builds and runs the list benchmark, then times a plain read-split-write of the same files with awk.
# Usage: bench/list/run.sh [build folder] [rows] [rows for the quadratic walk]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
rows=${2:-100000}
quadratic=${3:-$rows}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_list >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== bench_list ($rows rows)"
"$build/bench/bench_list" "$work" "$rows" "$quadratic"

# Each awk line reads the whole file, splits every line at commas and writes a file, like the
# operation it stands beside. Best of three elapsed times (bash's own timer, milliseconds).
baseline() {
    local name=$1 input=$2 program=$3 best="" t
    for _ in 1 2 3; do
        TIMEFORMAT=%R
        t=$( { time awk -F, "$program" "$input" >"$work/awk.out"; } 2>&1 )
        best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
    done
    local rss=""
    [ -x /usr/bin/time ] && rss="  (max resident $( { /usr/bin/time -f %M awk -F, "$program" "$input" >/dev/null; } 2>&1 ) KB)"
    printf "awk %-23s %8.0f ms%s\n" "$name" "$(awk -v s="$best" 'BEGIN { print s * 1000 }')" "$rss"
}
echo "== awk baselines ($(readlink -f "$(command -v awk)"))"
baseline "import (split, write)" "$work/list.txt" '{ sub(/\r$/, ""); print NR "," $1 "," $2 }'
baseline "duplicates" "$work/list.txt" '!seen[$1]++'
baseline "invalid rows" "$work/export_all.txt" '{ r = $4; sub(/\r$/, "", r) } r == "" || r == "OK"'
baseline "export all" "$work/list.txt" '{ sub(/\r$/, ""); printf "%s,%s,%s,\r\n", NR, $1, $2 }'
