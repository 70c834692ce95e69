#!/usr/bin/env bash
# Checks that scripts/wayland-test-session.sh brings up what the Wayland tests
# need (sway with its output, the portal's Screenshot, PipeWire, and XWayland
# when asked) and takes down everything it started, however the command ends:
# it exits (its status passed on) or the session is sent SIGTERM.
#   wayland-session-test.sh [path to wayland-test-session.sh]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
session=${1:-$here/../../scripts/wayland-test-session.sh}
work=$(mktemp -d -t orvantix-wayland-session-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
token_name=ORVANTIX_WAYLAND_SESSION_TEST_TOKEN
source "$here/../scripts/session-checks.sh"

inner=$(cat <<'INNER'
set -u
{
  echo "scratch $ORVANTIX_WAYLAND_SESSION"
  echo "sway $(dirname "$WAYLAND_DISPLAY")"
  swaymsg -t get_outputs -r | tr -d ' \n' | grep -q '"width":1920,"height":1080' && echo "output"
  gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.Screenshot version |
    grep -q 'uint32 2' && echo "screenshot portal"
  [[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]] && echo "pipewire"
  [[ -z "${DISPLAY:-}" && "$QT_QPA_PLATFORM" == wayland ]] && echo "wayland only"
  [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null && echo "xwayland"
  sleep 1000 &
  setsid sleep 1001 &
} >"$report" 2>&1
echo ready >"$ready"
if [[ $1 == wait ]]; then sleep 1002; fi
exit "$1"
INNER
)

# run_case NAME HOW EXPECTED_STATUS [SESSION_OPTION]
run_case() {
  case_name=$1
  local how=$2 expected=$3 option=${4:-} status=0 pid
  export report="$work/$case_name.report" ready="$work/$case_name.ready"
  mkfifo "$ready"
  local argument=3
  [[ $how != exit ]] && argument="wait"
  setsid env "$(token_line)" "$session" $option bash -c "$inner" inner "$argument" &
  pid=$!
  if ! await_ready "$pid" "$ready" 180; then
    fail "the command did not start"
  fi
  [[ $how == term ]] && kill -TERM "$pid"
  wait "$pid" || status=$?

  [[ $status == "$expected" ]] || fail "exit status $status, expected $expected"
  local seen
  seen=$(cat "$report" 2>/dev/null || true)
  local display="wayland only"
  [[ $option == --xwayland ]] && display="xwayland"
  for expected_line in "output" "screenshot portal" "pipewire" "$display"; do
    grep -qxF "$expected_line" <<<"$seen" || fail "the session did not show '$expected_line':"$'\n'"$seen"
  done
  local left
  left=$(left_behind)
  [[ -z $left ]] || fail "left running:"$'\n'"$left"
  local folder
  for folder in "$(sed -n 's/^scratch //p' <<<"$seen")" "$(sed -n 's/^sway //p' <<<"$seen")"; do
    [[ -n $folder && ! -e $folder ]] || fail "the folder '$folder' is left"
  done

  left_behind | while read -r stray _; do kill -TERM "$stray" 2>/dev/null || true; done
  echo "[$case_name] done"
}

run_case exit exit 3
run_case term term 143 --xwayland

checks_end
