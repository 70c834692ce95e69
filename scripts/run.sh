#!/usr/bin/env bash
# Installs what is missing, builds Orvantix and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup-debian.sh"
build="${ORVANTIX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja ${ORVANTIX_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)" --target orvantix
# The desktop entry lists Orvantix and lets the desktop open orvantix:// links.
"$root/scripts/install-desktop-entry.sh" "$build/bin/orvantix"
exec "$build/bin/orvantix" "$@"
