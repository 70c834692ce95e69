#!/usr/bin/env bash
# Takes the README's screenshots (docs/result-window.png, docs/todo-window.png,
# docs/error-window.png, docs/error-window-dark.png) of a result window with a
# rendered answer, of a TODO window and of a failed request on a light and a
# dark desktop, on a private Xvfb display with openbox. Builds first, like the test command.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup-debian.sh" --tests
build="${ORVANTIX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja ${ORVANTIX_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)" --target window_screenshots

exec "$root/scripts/test-session.sh" env QT_QPA_PLATFORM=xcb \
  "$build/bin/window_screenshots" "$root/docs"
