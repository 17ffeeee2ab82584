#!/usr/bin/env bash
# Takes the README's rendering screenshot: the demo list plus pages whose link a script writes, checked
# in the real window under Xvfb with 查看 → 渲染脚本后再查 set to the pages read without the link.
# Usage: tools/screenshot-render.sh PEERS_FOLDER [OUT.png]   (PEERS_FOLDER holds js-farm.py)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peers=$1
out=${2:-$root/docs/render.png}
cmake --build "$root/build" --target tarnwell_screenshot Ostrel >/dev/null
work=$(mktemp -d)
trap 'kill "$server" "$farm" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$root/demo/demo_site.py" >"$work/port" &
server=$!
python3 "$peers/js-farm.py" 0 --count 2 --latency 50 --write-list "$work/js.txt" >/dev/null &
farm=$!
for _ in $(seq 100); do [ -s "$work/port" ] && [ -s "$work/js.txt" ] && break; sleep 0.05; done
{ sed "s/PORT/$(head -n1 "$work/port")/g" "$root/demo/partners.txt.in" | head -n 4; cat "$work/js.txt"; } >"$work/partners.txt"
mkdir -p "$work/config/Tarnwell"
printf 'rendermode=missing\n' >"$work/config/Tarnwell/Tarnwell.conf"
TARNWELL_SCREENSHOT_SETTLE_MS=6000 XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  xvfb-run -a -s '-screen 0 1360x760x24' "$root/build/tools/tarnwell_screenshot" "$work/partners.txt" \
  "http://www.mysite.example" "$out"
echo "saved $out"
