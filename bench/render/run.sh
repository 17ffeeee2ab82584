#!/usr/bin/env bash
# Builds Tarnwell, then runs the rendering benchmark against the peers in PEERS_FOLDER (arguments after
# it go to bench_render.py, e.g. --rounds 3 or --tabs 4). The peer installs puppeteer-core with npm
# under $TMPDIR on its first run; nothing is installed into this tree.
# Usage: bench/render/run.sh PEERS_FOLDER [build folder] [options]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
peers=$1
build=${2:-$root/build}
shift 2 || shift $#
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Tarnwell >/dev/null
exec python3 "$root/bench/render/bench_render.py" "$build" "$peers" "$@"
