#!/usr/bin/env bash
# Takes the README's pictures of Orvantix on a private Wayland session
# (scripts/wayland-test-session.sh, a headless sway):
#   docs/wayland-capture.png          the region tool's frozen screen with a
#                                     region being dragged over the onboarding
#                                     window
#   docs/wayland-result-window.png    a result window floating over a window
#                                     that sway tiles (half size)
#   docs/wayland-settings-shortcuts.png  the Shortcuts tab with its note
# Needs a build in build/ (or ORVANTIX_BUILD_DIR) with the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ORVANTIX_BUILD_DIR:-$root/build}"
exec "$root/scripts/wayland-test-session.sh" bash -c '
set -euo pipefail
build=$1 docs=$2
export XDG_CONFIG_HOME="$XDG_RUNTIME_DIR/config"
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do ((SECONDS < deadline)) || { echo "timed out: $*" >&2; exit 1; }; sleep 0.2; done
}
window_shown() { swaymsg -t get_tree -r | grep -q "\"$1\": \"$2\""; }
# The rectangle of the window titled $1 as grim takes it: "x,y widthxheight".
window_rect() {
  swaymsg -t get_tree -r | python3 -c "
import json, sys
def find(node):
    if node.get(\"name\") == sys.argv[1] and node.get(\"app_id\") is not None:
        r = node[\"rect\"]
        print(\"%d,%d %dx%d\" % (r[\"x\"], r[\"y\"], r[\"width\"], r[\"height\"]))
        sys.exit(0)
    for child in node.get(\"nodes\", []) + node.get(\"floating_nodes\", []):
        find(child)
find(json.load(sys.stdin))
sys.exit(1)" "$1"
}

# The result window over a tiled document.
"$build/bin/window_screenshots" --wayland "$docs"

# A first start: the onboarding window, then the region tool over it.
"$build/bin/orvantix" >"$XDG_RUNTIME_DIR/orvantix.log" 2>&1 &
wait_for window_shown app_id orvantix
sleep 2 # let the window paint before the portal takes the screen
coproc pointer { "$build/bin/orvantix-test-pointer" 1920x1080 serve; }
read -r line <&"${pointer[0]}"
rm -f /tmp/out.png
"$build/bin/orvantix-screencapture" -x -i -o "$XDG_RUNTIME_DIR/region.png" 2>"$XDG_RUNTIME_DIR/tool.log" &
wait_for window_shown name "Orvantix screen capture"
sleep 1
for command in "move 640 330" "press 640 330" "move 900 500" "move 1100 620" "move 1280 700"; do
  echo "$command" >&"${pointer[1]}"
  read -r line <&"${pointer[0]}"
done
sleep 1
grim "$docs/wayland-capture.png"
echo "$docs/wayland-capture.png"
wtype -s 300 -k Escape
echo "release 1280 700" >&"${pointer[1]}"
read -r line <&"${pointer[0]}"

# The settings window of the running program, on its Shortcuts tab.
"$build/bin/orvantix" "orvantix://showPreferences" || true
wait_for window_shown name Preferences
sleep 1
for _ in 1 2; do wtype -s 300 -M ctrl -k Next -m ctrl; sleep 0.5; done
sleep 1
grim -g "$(window_rect Preferences)" "$docs/wayland-settings-shortcuts.png"
echo "$docs/wayland-settings-shortcuts.png"
' wayland-screenshot "$build" "$root/docs"
