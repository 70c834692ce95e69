#!/usr/bin/env bash
# Takes the screenshots of the settings window (one per tab) and of the
# onboarding window shown in the README: Orvantix on a private Xvfb display
# with openbox, started for the first time (so the onboarding window shows),
# with a proxy and two shortcuts set.
#   settings-screenshots.sh [output folder]     (default: docs/)
# Needs a built program in build/bin (scripts/run.sh or scripts/test.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=$(realpath -m "${1:-$root/docs}")
source "$root/scripts/screenshot-session.sh"

cat >"$home/config/orvantix/orvantix.conf" <<'CONF'
[General]
isProxyEnabled=true
proxyIP=10.0.0.1
proxyPort=8080

[shortcuts]
Capture%20TODO="{\"carbonKeyCode\":17,\"carbonModifiers\":6144}"
Capture%20Explain="{\"carbonKeyCode\":14,\"carbonModifiers\":6144}"
CONF
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

read -r width height < <(xdotool getdisplaygeometry)
display -size "${width}x${height}" -window root xc:'#4c566a' 2>/dev/null || true
"$program" &
pids+=($!)
app=$!

# The visible window of the program with the given size, or nothing.
window_of_size() {
  xdotool search --onlyvisible --pid "$app" 2>/dev/null | while read -r id; do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [[ "$WIDTH" == "$1" && "$HEIGHT" == "$2" ]]; then echo "$id"; fi
  done | sed -n 1p
}
wait_for_window() {
  local id=""
  for _ in $(seq 40); do
    id=$(window_of_size "$1" "$2")
    [[ -n "$id" ]] && break
    sleep 0.25
  done
  [[ -n "$id" ]] || { echo "No ${1}x${2} window appeared" >&2; exit 1; }
  echo "$id"
}
shoot() {
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool mousemove 0 0
  sleep 0.6
  mkdir -p "$output"
  import -window "$1" -frame +repage "$output/$2"
  echo "Wrote $output/$2"
}

onboarding=$(wait_for_window 800 600)
shoot "$onboarding" onboarding.png
xdotool windowclose "$onboarding" 2>/dev/null || xdotool key --window "$onboarding" alt+F4

# A second start hands "show the settings" to the running one.
"$program" "orvantix://showPreferences" || true
settings=$(wait_for_window 600 400)
for tab in general scene shortcuts about; do
  shoot "$settings" "settings-$tab.png"
  xdotool key ctrl+Next
done
