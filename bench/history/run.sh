#!/usr/bin/env bash
# Builds and runs the history benchmark on a scratch folder, with the peak memory and CPU time of the
# whole program.
# Usage: bench/history/run.sh [build folder] [rows] [runs] [reference rows] [earlier build folder]
# With an earlier build folder (an older checkout's build with its bench_history built), its figures
# come in the same run, on a file of its own, for the side-by-side.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_history >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== bench_history (${2:-100000} rows x ${3:-10} runs)"
/usr/bin/time -f "max resident %M KB, %e s wall, %U s user" "$build/bench/bench_history" "$work" "${2:-100000}" "${3:-10}" "${4:-2000}"
if [ -n "${5:-}" ]; then
  mkdir "$work/before"
  echo "== earlier build: bench_history (${2:-100000} rows x ${3:-10} runs)"
  /usr/bin/time -f "max resident %M KB, %e s wall, %U s user" "$5/bench/bench_history" "$work/before" "${2:-100000}" "${3:-10}" "${4:-2000}"
fi
