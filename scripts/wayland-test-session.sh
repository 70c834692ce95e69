#!/usr/bin/env bash
# Runs a command inside a private Wayland session for the tests: a headless
# sway (one 1920x1080 output), a private D-Bus session bus, PipeWire and,
# unless --no-portal is given, xdg-desktop-portal with its wlr and gtk back
# ends and the permission store. With --xwayland sway also runs XWayland, for
# X11 programs inside the session. Everything it starts is stopped when the
# command ends, and the command's exit status is the script's.
#
#     scripts/wayland-test-session.sh [--no-portal] [--xwayland] command [arguments...]
#
# The command gets WAYLAND_DISPLAY (an absolute socket path), SWAYSOCK (for
# swaymsg), DBUS_SESSION_BUS_ADDRESS, a private XDG_RUNTIME_DIR and
# XDG_DATA_HOME, XDG_CURRENT_DESKTOP=sway, XDG_SESSION_TYPE=wayland and
# QT_QPA_PLATFORM=wayland; DISPLAY is XWayland's with --xwayland, else unset.
#
# sway refuses to run as root, so as root it runs as nobody (65534) in a
# runtime folder of its own, which root can reach; everything else runs as
# the caller, since the portal serves only processes of its own user. As
# another user everything, sway included, runs as that user.
set -euo pipefail

portal=yes
xwayland=no
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --no-portal) portal=no ;;
    --xwayland) xwayland=yes ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--no-portal] [--xwayland] command [arguments...]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/session-lib.sh"
session_begin
# Tells a test which session it runs in.
export ORVANTIX_WAYLAND_SESSION="$scratch"
sway_dir=""

mkdir -m 700 "$scratch/runtime" "$scratch/data" "$scratch/services"
unset DISPLAY XAUTHORITY WAYLAND_SOCKET SWAYSOCK I3SOCK
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
# GTK's accessibility bridge would ask the bus for a service it does not have.
export NO_AT_BRIDGE=1

# --- sway ---
if [[ $(id -u) -eq 0 ]]; then
  sway_user=65534
  sway_dir=$(mktemp -d -t orvantix-wayland-sway.XXXXXX)
  session_folders+=("$sway_dir")
  chown "$sway_user:$sway_user" "$sway_dir"
  chmod 700 "$sway_dir"
  as_sway=(setpriv --reuid="$sway_user" --regid="$sway_user" --clear-groups --)
else
  sway_dir="$scratch/sway"
  mkdir -m 700 "$sway_dir"
  as_sway=()
fi
# XWayland starts with sway when it is wanted ("force"), not on a first X11
# client, so that DISPLAY can be handed to the command before it runs.
xwayland_mode=disable
[[ $xwayland == yes ]] && xwayland_mode=force
cat >"$sway_dir/config" <<CONFIG
output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1
xwayland $xwayland_mode
default_border none
default_floating_border none
CONFIG
chmod 644 "$sway_dir/config"
[[ $(id -u) -eq 0 ]] && chown "$sway_user:$sway_user" "$sway_dir/config"
export SWAYSOCK="$sway_dir/ipc.sock"
session_start sway env HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as_sway[@]}" sway --config "$sway_dir/config"

sway_socket() {
  local socket
  for socket in "$sway_dir"/wayland-*; do
    [[ -S "$socket" ]] && { echo "$socket"; return 0; }
  done
  return 1
}
sway_ready() {
  sway_socket >/dev/null &&
    swaymsg -t get_outputs -r | grep -q '"current_mode": *{' &&
    swaymsg -t get_outputs -r | tr -d ' \n' | grep -q '"width":1920,"height":1080'
}
session_wait_for 60 sway_ready || session_fail "sway did not start" "$scratch/sway.log"
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(sway_socket)

# --- XWayland: sway puts its display into the environment of what it runs.
# XWayland lets in only clients of sway's own user; the command's user (when
# sway runs as nobody) is let in by name. ---
if [[ $xwayland == yes ]]; then
  display_file="$sway_dir/display"
  xwayland_ready() {
    if [[ ! -s "$display_file" ]]; then
      local write="printf '%s\\n' \"\$DISPLAY\" >$display_file.tmp && mv $display_file.tmp $display_file"
      swaymsg exec "xhost +si:localuser:$(id -un) >/dev/null && $write" >/dev/null
      return 1
    fi
    local display
    display=$(cat "$display_file")
    [[ -n $display ]] || { rm -f "$display_file"; return 1; }
    DISPLAY=$display xdpyinfo >/dev/null 2>&1
  }
  session_wait_for 60 xwayland_ready || session_fail "XWayland did not start" "$scratch/sway.log"
  export DISPLAY
  DISPLAY=$(cat "$display_file")
fi

# --- session bus ---
cat >"$scratch/bus.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$scratch/bus</listen>
  <auth>EXTERNAL</auth>
  <!-- Nothing is started on demand: every service of the session is started
       here, so that all of it stops with the session. -->
  <servicedir>$scratch/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
session_start_ready bus dbus-daemon --config-file="$scratch/bus.conf" --nofork --nopidfile --print-address=3
export DBUS_SESSION_BUS_ADDRESS="$session_ready"
unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE

bus_has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" | grep -q 'boolean true'
}

# --- PipeWire (the wlr back end ends at once without it) ---
session_start pipewire pipewire
session_wait_for 30 test -S "$XDG_RUNTIME_DIR/pipewire-0" || session_fail "PipeWire did not start" "$scratch/pipewire.log"

# --- the portals ---
if [[ "$portal" == yes ]]; then
  session_start permission-store /usr/libexec/xdg-permission-store
  session_start portal-wlr /usr/libexec/xdg-desktop-portal-wlr
  session_start portal-gtk env GDK_BACKEND=wayland /usr/libexec/xdg-desktop-portal-gtk
  for name in org.freedesktop.impl.portal.PermissionStore org.freedesktop.impl.portal.desktop.wlr \
    org.freedesktop.impl.portal.desktop.gtk; do
    session_wait_for 60 bus_has_name "$name" ||
      session_fail "$name did not start" "$scratch/permission-store.log" "$scratch/portal-wlr.log" "$scratch/portal-gtk.log"
  done
  session_start portal /usr/libexec/xdg-desktop-portal
  # The portal exports its interfaces one by one once it owns its name.
  screenshot_portal_ready() {
    gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
      --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.Screenshot version | grep -q 'uint32 2'
  }
  session_wait_for 60 screenshot_portal_ready ||
    session_fail "the desktop portal does not offer screenshots" "$scratch/portal.log" "$scratch/portal-wlr.log"
fi

export QT_QPA_PLATFORM=wayland
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
session_run "$@"
