#!/usr/bin/env bash
# Runs a command inside the session the tests need: a private Xvfb display
# (1920x1080) with openbox, a private runtime folder, a D-Bus session bus and
# an unlocked gnome-keyring serving the Secret Service. Everything it starts
# is stopped when the command ends. Set ORVANTIX_TEST_DISPLAY to use an
# existing display instead of a private one.
set -euo pipefail

scratch=$(mktemp -d -t orvantix-test-session.XXXXXX)
chmod 700 "$scratch"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ -n "${ORVANTIX_TEST_DISPLAY:-}" ]]; then
  export DISPLAY="$ORVANTIX_TEST_DISPLAY"
else
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$scratch/display" ]] && break
    sleep 0.1
  done
  [[ -s "$scratch/display" ]] || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$scratch/display")"
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  pids+=($!)
  # Tests that show windows need the window manager in place: one that starts
  # later takes over the windows already shown and moves the keyboard focus.
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
    || { echo "openbox did not start:" >&2; cat "$scratch/openbox.log" >&2; exit 1; }
fi

# The X11 tests must not see a Wayland session the script was started from.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE
mkdir -m 700 "$scratch/runtime" "$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"
# The tests talk to 127.0.0.1 only; never through a proxy of the machine.
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

exec dbus-run-session -- bash -c '
  printf "" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' orvantix-test-session "$@"
