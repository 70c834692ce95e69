#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh) twice in a row while busy loops
# keep every processor loaded, one loop per processor: a test that fails
# only when the machine is busy shows a fault to find. Passes when both runs
# pass. Extra arguments go to both runs (and on to ctest).
#   load-test.sh [ARGUMENT...]
# ORVANTIX_LOAD_LOOPS sets the number of loops (default: the processors).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
loops=${ORVANTIX_LOAD_LOOPS:-$(nproc)}

# Built first, unloaded: the load is for the tests.
"$root/scripts/setup-debian.sh" --tests
build="${ORVANTIX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja ${ORVANTIX_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"

busy=()
stop_loops() {
  ((${#busy[@]} == 0)) || kill "${busy[@]}" 2>/dev/null || true
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for ((i = 0; i < loops; ++i)); do
  bash -c 'while :; do :; done' &
  busy+=("$!")
done
echo "load-test: $loops busy loops running; load average $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
for run in 1 2; do
  echo "load-test: run $run of 2"
  started=$SECONDS
  if "$root/scripts/test.sh" "$@"; then
    echo "load-test: run $run passed in $((SECONDS - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  else
    echo "load-test: run $run FAILED after $((SECONDS - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    status=1
  fi
done
exit "$status"
