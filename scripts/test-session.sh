#!/usr/bin/env bash
# Runs a command inside the session the tests need: a private Xvfb display
# (1920x1080) with openbox, a private runtime folder, a D-Bus session bus and
# an unlocked gnome-keyring serving the Secret Service. Set
# ORVANTIX_TEST_DISPLAY to use an existing display instead of a private one.
# (The tests that need a display each start one of their own inside the
# session, through scripts/test-display.sh.)
#   test-session.sh COMMAND [ARGUMENT...]
# Everything the session starts, and whatever the command leaves running, is
# stopped when the command ends, and the scratch folder is removed, also on
# Ctrl+C or SIGTERM. The exit status is the command's (128 + the signal's
# number when the session was interrupted).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/session-lib.sh"

[[ $# -gt 0 ]] || { echo "Usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }

session_begin
# The X11 tests must not see a Wayland session the script was started from.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE
mkdir -m 700 "$scratch/runtime" "$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"

if [[ -n "${ORVANTIX_TEST_DISPLAY:-}" ]]; then
  export DISPLAY="$ORVANTIX_TEST_DISPLAY"
else
  session_start_display
fi

# The tests talk to 127.0.0.1 only; never through a proxy of the machine.
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
session_start_bus
session_run "$@"
