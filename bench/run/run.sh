#!/usr/bin/env bash
# Builds the window benchmark, Ostrel and the lean checker, then runs bench_run.py (arguments after
# the build folder go to it, e.g. --rounds 5 or --long-rows 0).
# Usage: bench/run/run.sh [build folder] [options]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
shift || true
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_run Ostrel lean_checker >/dev/null
exec python3 "$root/bench/run/bench_run.py" "$build" "$@"
