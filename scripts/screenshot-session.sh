# Sourced by the screenshot scripts once they have set `output`. It runs the
# calling script again inside scripts/test-session.sh (a private Xvfb display
# with openbox) unless it runs there already, and then provides:
#   program   the built orvantix (the script ends when there is none)
#   home      a private XDG home, removed on exit; the settings file is
#             "$home/config/orvantix/orvantix.conf"
#   pids      background processes, stopped on exit
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program="${ORVANTIX_BUILD_DIR:-$root/build}/bin/orvantix"
[[ -x "$program" ]] || { echo "Build Orvantix first: $program is missing" >&2; exit 1; }

if [[ "${ORVANTIX_IN_SESSION:-}" != 1 ]]; then
  ORVANTIX_IN_SESSION=1 exec "$root/scripts/test-session.sh" "$0" "$output"
fi

home=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/config/orvantix" "$home/data" "$home/state" "$home/runtime"
chmod 700 "$home/runtime"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb
