#!/usr/bin/env bash
# Checks that scripts/test-session.sh takes down everything its session
# started, and passes the command's exit status on, however the command ends:
# it exits, the session is sent SIGTERM, or Ctrl+C reaches the session's
# process group. Each run starts a private session of its own (its own Xvfb),
# so it also runs inside another session.
#   test-session-test.sh [path to test-session.sh]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
session=${1:-$here/../../scripts/test-session.sh}
work=$(mktemp -d -t orvantix-session-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset ORVANTIX_TEST_DISPLAY
token_name=ORVANTIX_SESSION_TEST_TOKEN
source "$here/session-checks.sh"

# The command run in the session: it checks the session's services, starts a
# D-Bus service on demand and two programs it leaves behind (one detached
# into a session of its own), writes what it sees to $report and says
# "ready" on $ready. Then it exits with $1, or sleeps until it is stopped.
inner=$(cat <<'INNER'
set -u
{
  echo "scratch $(dirname "$XDG_RUNTIME_DIR")"
  echo "display socket $(stat -c '%i %z' "/tmp/.X11-unix/X${DISPLAY#:}")"
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && echo "window manager"
  printf 'secret' | secret-tool store --collection=session --label=test orvantix session-test
  [[ $(secret-tool lookup orvantix session-test) == secret ]] && echo "keyring"
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null && echo "activated service"
  sleep 1000 &
  setsid sleep 1001 &
  for file in $(grep -lsxzF "ORVANTIX_SESSION_TEST_TOKEN=$ORVANTIX_SESSION_TEST_TOKEN" /proc/[1-9]*/environ); do
    echo "process $(cat "${file%/environ}/comm" 2>/dev/null)"
  done
} >"$report" 2>&1
echo ready >"$ready"
if [[ $1 == wait ]]; then sleep 1002; fi
exit "$1"
INNER
)

# run_case NAME HOW EXPECTED-STATUS: HOW is "exit" (the command exits with
# 3), "term" (SIGTERM to the session's script) or "interrupt" (SIGINT to its
# process group, as Ctrl+C in a terminal sends it).
run_case() {
  case_name=$1
  local how=$2 expected=$3 status=0 pid
  export report="$work/$case_name.report" ready="$work/$case_name.ready"
  mkfifo "$ready"
  local argument=3
  [[ $how != exit ]] && argument="wait"
  # Started in a process group of its own, with Ctrl+C's signal at its
  # default (a program started in the background from a script ignores it).
  setsid env --default-signal=INT "$(token_line)" "$session" bash -c "$inner" inner "$argument" &
  pid=$!
  if ! await_ready "$pid" "$ready" 120; then
    fail "the command did not start"
  fi
  case $how in
    term) kill -TERM "$pid" ;;
    interrupt) kill -INT -- "-$pid" ;;
  esac
  wait "$pid" || status=$?

  [[ $status == "$expected" ]] || fail "exit status $status, expected $expected"
  local seen
  seen=$(cat "$report" 2>/dev/null || true)
  for expected_line in "window manager" "keyring" "activated service" "process Xvfb" "process openbox" \
                       "process dbus-daemon" "process gnome-keyring-d" "process at-spi-bus-laun" "process sleep"; do
    grep -qxF "$expected_line" <<<"$seen" || fail "the session did not show '$expected_line':"$'\n'"$seen"
  done
  local left
  left=$(left_behind)
  [[ -z $left ]] || fail "left running:"$'\n'"$left"
  local scratch
  scratch=$(sed -n 's/^scratch //p' <<<"$seen")
  [[ -n $scratch && ! -e $scratch ]] || fail "the scratch folder '$scratch' is left"
  # The display's socket is gone. Another display may have its number by
  # now, and a socket made since its inode number: the change time tells
  # them apart.
  local socket other
  socket=$(sed -n 's/^display socket //p' <<<"$seen")
  [[ -n $socket ]] || fail "no display socket seen"
  if [[ -n $socket ]]; then
    for other in /tmp/.X11-unix/*; do
      if [[ $(stat -c '%i %z' "$other" 2>/dev/null) == "$socket" ]]; then
        fail "the display's socket is left"
      fi
    done
  fi

  # Whatever this check found, nothing of the run stays on the machine.
  left_behind | while read -r stray _; do kill -TERM "$stray" 2>/dev/null || true; done
  [[ -n $scratch ]] && rm -rf "$scratch"
  echo "[$case_name] done"
}

run_case exit exit 3
run_case term term 143
run_case interrupt interrupt 130

checks_end
