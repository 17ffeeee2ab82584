#!/usr/bin/env bash
# Takes the README's screenshots: the demo partner site, a whole run in the real window under Xvfb.
# Usage: tools/screenshot.sh [OUT.png [SEED_DAYS [find]]]; with SEED_DAYS the history first holds an "OK"
# of that many days ago for every pair (docs/history.png: what was lost since); with "find" the list is
# sorted and filtered by the find bar (docs/find.png).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/docs/screenshot.png}
cmake --build "$root/build" --target tarnwell_screenshot Ostrel >/dev/null
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$root/demo/demo_site.py" >"$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
sed "s/PORT/$(head -n1 "$work/port")/g" "$root/demo/partners.txt.in" >"$work/partners.txt"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" xvfb-run -a -s '-screen 0 1360x760x24' \
  "$root/build/tools/tarnwell_screenshot" "$work/partners.txt" "http://www.mysite.example" "$out" ${2:+"$2"} ${3:+"$3"}
echo "saved $out"
