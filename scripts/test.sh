#!/usr/bin/env bash
# Installs what is missing, builds Orvantix and runs the whole test suite on a
# private X display with a window manager, a private D-Bus session and an
# unlocked keyring. Extra arguments go to ctest (for example -R core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup-debian.sh" --tests
build="${ORVANTIX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja ${ORVANTIX_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"

# Each test runs once: a test that fails now and then shows a fault.
exec "$root/scripts/test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
