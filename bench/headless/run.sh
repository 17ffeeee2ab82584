#!/usr/bin/env bash
# Builds Tarnwell, Ostrel and the lean checker, then runs the headless benchmark (arguments after
# the build folder go to bench_headless.py, e.g. --rounds 5 or --big-rows 0).
# Usage: bench/headless/run.sh [build folder] [options]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
shift || true
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Tarnwell Ostrel lean_checker >/dev/null
exec python3 "$root/bench/headless/bench_headless.py" "$build" "$@"
