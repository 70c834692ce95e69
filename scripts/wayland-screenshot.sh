#!/usr/bin/env bash
# Takes docs/wayland-capture.png: a capture on a private Wayland session
# (scripts/wayland-test-session.sh), the region tool's frozen screen with a
# region being dragged over Orvantix's onboarding window. Needs a build in
# build/ (or ORVANTIX_BUILD_DIR) with the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ORVANTIX_BUILD_DIR:-$root/build}"
exec "$root/scripts/wayland-test-session.sh" bash -c '
set -euo pipefail
build=$1 out=$2
export XDG_CONFIG_HOME="$XDG_RUNTIME_DIR/config"
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do ((SECONDS < deadline)) || { echo "timed out: $*" >&2; exit 1; }; sleep 0.2; done
}
window_shown() { swaymsg -t get_tree -r | grep -q "\"$1\": \"$2\""; }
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
grim "$out"
wtype -s 300 -k Escape
' wayland-screenshot "$build" "$root/docs/wayland-capture.png"
