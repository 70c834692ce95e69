# shellcheck shell=bash
# Sourced by the tests of the session scripts (scripts/test-session.sh,
# scripts/wayland-test-session.sh). The test sets token_name, the variable
# that marks every process of one run, and case_name for each case.
#
#   fail MESSAGE    counts a failure of the current case
#   token_line      the NAME=VALUE that marks the current case's processes
#   left_behind     the processes of the current case still running, a line
#                   each: pid and command line
#   await_ready PID FIFO SECONDS
#                   waits for the line "ready" on FIFO while the session PID
#                   runs, at most SECONDS; fails when it does not come
#   checks_end      reports and exits 1 when a case failed

failures=0

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# The session passes its environment on to everything it starts; the
# processes that still carry the token after the run are what it left behind.
token_line() { echo "$token_name=$case_name-$$"; }

left_behind() {
  grep -lsxzF "$(token_line)" /proc/[1-9]*/environ 2>/dev/null | while read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done || true
}

await_ready() {
  local pid=$1 fifo=$2 seconds=$3 fd line="" deadline=$((SECONDS + $3))
  # Opened for reading and writing, which never waits: opened for reading
  # only, it would wait for a writer for ever when the session fails before
  # its command runs.
  exec {fd}<>"$fifo"
  until IFS= read -r -t 1 -u "$fd" line; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= deadline)); then
      break
    fi
  done
  exec {fd}<&-
  [[ $line == ready ]]
}

checks_end() {
  if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
  fi
  echo "All cases passed"
}
