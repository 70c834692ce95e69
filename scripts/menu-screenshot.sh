#!/usr/bin/env bash
# Takes the screenshot of the tray menu shown in the README: Orvantix on a
# private Xvfb display with a tray host (trayer), two shortcuts recorded, the
# menu opened with a click on the tray icon.
#   menu-screenshot.sh [output.png]     (default: docs/menu.png)
# Needs a built program in build/bin (scripts/run.sh or scripts/test.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=$(realpath -m "${1:-$root/docs/menu.png}")
source "$root/scripts/screenshot-session.sh"

cat >"$home/config/orvantix/orvantix.conf" <<'CONF'
[General]
hasShownOnboarding=true

[shortcuts]
Capture%20TODO="{\"carbonKeyCode\":17,\"carbonModifiers\":6144}"
Capture%20Explain="{\"carbonKeyCode\":14,\"carbonModifiers\":6144}"
CONF

read -r width height < <(xdotool getdisplaygeometry)
# A calm desktop colour behind the menu.
display -size "${width}x${height}" -window root xc:'#4c566a' 2>/dev/null || true
trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
  --transparent true --alpha 0 --tint 0x2e3440 &
pids+=($!)
sleep 1
"$program" &
pids+=($!)
app=$!

# Click the icon until the menu is up (the tray may still be placing it).
menu=""
for _ in $(seq 10); do
  sleep 0.5
  xdotool mousemove $((width - 14)) 14 click 1
  sleep 0.7
  menu=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | while read -r id; do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [[ $HEIGHT -gt 100 ]]; then echo "$X $Y $WIDTH $HEIGHT"; fi
  done | sed -n 1p)
  [[ -n "$menu" ]] && break
done
[[ -n "$menu" ]] || { echo "The menu did not open" >&2; exit 1; }
read -r x y w h <<<"$menu"
xdotool mousemove $((x + 60)) $((y + 60))
sleep 0.5

left=$((x - 24)); (( left < 0 )) && left=0
mkdir -p "$(dirname "$output")"
import -window root -crop "$((width - left))x$((y + h + 24))+${left}+0" +repage "$output"
echo "Wrote $output"
