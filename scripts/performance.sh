#!/bin/bash
# The figures of the README's Performance section for text recognition, the
# idle footprint and capture latency, in one run, after a build:
#
#     scripts/performance.sh [build folder]
#
# Text recognition runs pinned to four processors and then to two (the
# recognizer takes one worker per processor it may use), then reads the
# screen corpus (bench/screens) against its peers on four processors; the
# idle footprint and the capture latency drive the real program on a private
# test display, interleaved with a bare QtWebEngine-linked tray.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"

echo "## Text recognition, 4 processors"
taskset -c 0-3 "$build/bin/text_recognition_bench" --rounds 5
echo
echo "## Text recognition, 2 processors"
taskset -c 0,1 "$build/bin/text_recognition_bench" --rounds 5
echo
echo "## Screen corpus, 4 processors"
taskset -c 0-3 "$build/bin/recognition_accuracy_bench" --rounds 3
echo
echo "## Idle footprint and capture latency"
"$here/scripts/test-session.sh" "$build/bin/idle_footprint_bench" --rounds 3 --captures 10 --idle-delay 20
