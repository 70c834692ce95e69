# shellcheck shell=bash
# Sourced by the scripts that run a command inside a private session
# (scripts/test-session.sh). It keeps the record of what the session starts
# and takes all of it down when the script ends, however it ends: the command
# finishing or failing, the setup failing, or Ctrl+C, SIGTERM or SIGHUP.
#
#   session_begin               makes the scratch folder ($scratch) and the
#                               session's mark, and installs the traps
#   session_start NAME CMD...   starts a program of the session in the background
#   session_start_ready NAME CMD...
#                               the same, for a program that says on its
#                               descriptor 3 when it is ready: waits for that
#                               first line and leaves it in $session_ready
#   session_start_bus           a D-Bus session bus and an unlocked gnome-keyring
#   session_start_display       a private Xvfb display (1920x1080) with openbox,
#                               ready for windows; exports DISPLAY
#   session_run CMD...          runs the command and exits with its status
#                               (128 + the signal's number when interrupted)
#   session_wait_for SECONDS CMD...
#                               waits until the command succeeds; fails after
#                               that many seconds
#   session_fail MESSAGE LOG... ends the setup with the message and the end of
#                               each log
#
# Folders the session made outside $scratch go into session_folders; they are
# removed with it.
#
# Every process started after session_begin inherits the session's mark, a
# variable of its environment. The cleanup stops every process that carries
# it, so it also finds what was started indirectly: daemons that detach
# themselves, services the bus starts on demand, and whatever the command
# left running.

session_begin() {
  scratch=$(mktemp -d -t orvantix-test-session.XXXXXX)
  chmod 700 "$scratch"
  session_mark="ORVANTIX_TEST_SESSION_${scratch##*.}"
  export "${session_mark?}=1"
  session_started=()
  session_command=""
  session_cleaned=""
  session_ready=""
  session_folders=()
  trap session_cleanup EXIT
  trap 'session_interrupted 1' HUP
  trap 'session_interrupted 2' INT
  trap 'session_interrupted 15' TERM
}

# session_start NAME COMMAND...: output in $scratch/NAME.log.
session_start() {
  local name=$1
  shift
  "$@" </dev/null >"$scratch/$name.log" 2>&1 &
  session_started+=("$!")
}

session_start_ready() {
  local name=$1
  shift
  local pipe="$scratch/$name.ready"
  mkfifo -m 600 "$pipe"
  # The program opens the pipe at once; it closes when the program ends, so
  # the read fails at once if the program dies before it is ready.
  "$@" 3>"$pipe" </dev/null >"$scratch/$name.log" 2>&1 &
  session_started+=("$!")
  session_ready=""
  if ! IFS= read -r -t 60 session_ready <"$pipe" || [[ -z "$session_ready" ]]; then
    echo "$name did not start:" >&2
    cat "$scratch/$name.log" >&2
    exit 1
  fi
}

session_start_bus() {
  session_start_ready bus dbus-daemon --session --nofork --nopidfile --print-address=3
  export DBUS_SESSION_BUS_ADDRESS="$session_ready"
  unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE
  # It detaches itself once it serves the Secret Service; the session's mark
  # finds it when the session ends.
  printf '' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
}

session_start_display() {
  session_start_ready xvfb Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset
  export DISPLAY=":$session_ready"
  unset XAUTHORITY
  session_start openbox openbox --sm-disable
  # Tests that show windows need the window manager in place: one that starts
  # later takes over the windows already shown and moves the keyboard focus.
  local deadline=$((SECONDS + 60))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ((SECONDS >= deadline)) || ! session_alive "${session_started[-1]}"; then
      session_fail "openbox did not start:" "$scratch/openbox.log"
    fi
    sleep 0.05
  done
}

session_wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

session_fail() {
  local log
  echo "$1" >&2
  shift
  for log in "$@"; do
    [[ -f "$log" ]] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
  done
  exit 1
}

session_run() {
  # Started in the background so that a signal to this script is handled at
  # once (the trap passes it on); standard input stays the command's own.
  "$@" <&0 &
  session_command=$!
  local status=0
  wait "$session_command" || status=$?
  session_command=""
  exit "$status"
}

session_interrupted() {
  local signal=$1
  trap '' HUP INT TERM
  # A command in the background ignores Ctrl+C; a stop request reaches it.
  if [[ -n "$session_command" ]]; then
    session_stop "$session_command"
  fi
  exit $((128 + signal))
}

# The processes of the session still running, one a line.
session_processes() {
  local pid
  grep -lsxzF "$session_mark=1" /proc/[1-9]*/environ 2>/dev/null | sed -e 's|^/proc/||' -e 's|/environ$||' || true
  for pid in "${session_started[@]}" $session_command; do
    session_alive "$pid" && echo "$pid"
  done
  return 0
}

# Whether the process runs (a zombie has ended).
session_alive() {
  local stat
  [[ "$1" != "$$" ]] && IFS= read -r stat 2>/dev/null <"/proc/$1/stat" && [[ "${stat##*) }" != Z* ]]
}

# Stops the given processes, or every process of the session: asks them to
# end, waits for them, and kills what is left after ten seconds.
session_stop() {
  local -A asked=()
  local pids pid deadline=$((SECONDS + 10)) signal=TERM
  # The programs run from here on (grep, sleep) are not the session's.
  export -n "${session_mark?}"
  while :; do
    if (($# > 0)); then
      pids=()
      for pid in "$@"; do session_alive "$pid" && pids+=("$pid"); done
    else
      mapfile -t pids < <(session_processes | sort -u)
    fi
    ((${#pids[@]} > 0)) || break
    for pid in "${pids[@]}"; do
      session_alive "$pid" || continue
      if [[ "$signal" == KILL || -z "${asked[$pid]:-}" ]]; then
        kill -s "$signal" "$pid" 2>/dev/null || true
        asked[$pid]=1
      fi
    done
    if ((SECONDS >= deadline)); then
      [[ "$signal" == KILL ]] && break
      signal=KILL
      deadline=$((SECONDS + 5))
      continue
    fi
    sleep 0.1
  done
  # The ended children are not waited for: the script ends right after, and
  # a wait for one that bash reaped meanwhile (a signal's trap interrupts
  # the wait of session_run) could block for ever on a child still running.
}

session_cleanup() {
  [[ -n "$session_cleaned" ]] && return
  session_cleaned=1
  trap '' HUP INT TERM
  session_stop
  rm -rf "$scratch" "${session_folders[@]}"
}
