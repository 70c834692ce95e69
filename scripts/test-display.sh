#!/usr/bin/env bash
# Runs a command on an X display of its own: a private Xvfb (1920x1080) with
# openbox, both stopped when the command ends. The tests labelled `display`
# run through it, each on its own display, so that they run side by side; the
# rest of their session (bus, keyring, folders) is the one they are run in
# (scripts/test-session.sh).
#   test-display.sh COMMAND [ARGUMENT...]
# A GoogleTest program asked only for its list of tests runs without a
# display. With ORVANTIX_TEST_DISPLAY set the command runs on that display
# instead, one such command at a time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

[[ $# -gt 0 ]] || { echo "Usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }

for argument in "$@"; do
  [[ "$argument" == --gtest_list_tests ]] && exec "$@"
done

if [[ -n "${ORVANTIX_TEST_DISPLAY:-}" ]]; then
  export DISPLAY="$ORVANTIX_TEST_DISPLAY"
  lock="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/orvantix-test-display-${DISPLAY//[^0-9A-Za-z.]/_}.lock"
  exec flock "$lock" "$@"
fi

source "$root/scripts/session-lib.sh"
# Its scratch folder goes into the runtime folder of the test session, which
# removes it should this script be killed (a test that timed out).
TMPDIR="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}" session_begin
session_start_display
session_run "$@"
