#!/usr/bin/env bash
# A headless GNOME compositor for the tests of the Wayland road: mutter with
# one virtual 1920x1080 monitor, PipeWire and WirePlumber, and the desktop
# portal with its GNOME back end, all on a D-Bus session bus of their own,
# in a runtime folder and a home of their own. Sourced by
# scripts/test-env.sh.
#
# What the tests need is exported, the DISPLAY, XDG_RUNTIME_DIR and session
# bus of the other tests untouched:
#   QUAVDESK_WAYLAND_DISPLAY      the compositor's socket, an absolute path
#   QUAVDESK_WAYLAND_RUNTIME_DIR  its runtime folder (PipeWire's socket too)
#   QUAVDESK_WAYLAND_BUS_ADDRESS  the bus of mutter and the portal
# When a piece is missing or does not come up, none of them is exported and
# the tests that need them skip, or fail under CI.

QUAVDESK_WAYLAND_DIR=
QUAVDESK_WAYLAND_PIDS=()
QUAVDESK_WAYLAND_BUS_PID=

# The environment every piece of the stack runs with: the bus daemon passes
# it on to the services it starts itself (the permission store), so they
# stay out of the real home as well.
_wayland_env() {
  local d="$QUAVDESK_WAYLAND_DIR"
  exec env -i PATH="$PATH" LANG=C.UTF-8 \
    HOME="$d/home" XDG_RUNTIME_DIR="$d/runtime" \
    XDG_CONFIG_HOME="$d/home/.config" XDG_DATA_HOME="$d/home/.local/share" \
    XDG_CACHE_HOME="$d/home/.cache" XDG_STATE_HOME="$d/home/.local/state" \
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_DESKTOP_PORTAL_DIR="$d/portals" \
    GSETTINGS_BACKEND=memory GTK_A11Y=none NO_AT_BRIDGE=1 \
    PIPEWIRE_RUNTIME_DIR="$d/runtime" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$d/no-system-bus" \
    ${QUAVDESK_WAYLAND_BUS_ADDRESS_PRIVATE:+DBUS_SESSION_BUS_ADDRESS="$QUAVDESK_WAYLAND_BUS_ADDRESS_PRIVATE"} \
    ${WAYLAND_DISPLAY_PRIVATE:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY_PRIVATE"} \
    "$@"
}

# Starts `name` in the background with the stack's environment, its output
# in the stack's log folder.
_wayland_spawn() {
  local name=$1
  shift
  (_wayland_env "$@") >"$QUAVDESK_WAYLAND_DIR/log/$name.log" 2>&1 &
  QUAVDESK_WAYLAND_PIDS+=("$!")
}

# Waits up to `tenths` tenths of a second for `command` to succeed.
_wayland_wait() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

_wayland_has_name() {
  (_wayland_env gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1") | grep -q true
}

_wayland_portal_casts() {
  (_wayland_env gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
    org.freedesktop.portal.ScreenCast AvailableSourceTypes) | grep -q uint32
}

_wayland_fail() {
  echo "The headless compositor did not start ($1); the Wayland tests will say so." >&2
  local f
  for f in "$QUAVDESK_WAYLAND_DIR"/log/*.log; do
    [ -s "$f" ] || continue
    echo "--- $(basename "$f")" >&2
    tail -n 15 "$f" >&2
  done
  stop_wayland_stack
  return 0
}

start_wayland_stack() {
  local program
  for program in mutter pipewire wireplumber dbus-daemon gdbus \
                 /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome; do
    if ! command -v "$program" >/dev/null; then
      echo "$program is missing; the Wayland tests will say so." >&2
      return 0
    fi
  done
  QUAVDESK_WAYLAND_DIR=$(mktemp -d /tmp/quavdesk-wayland-XXXXXX)
  local d="$QUAVDESK_WAYLAND_DIR"
  mkdir -p "$d/runtime" "$d/home/.config" "$d/home/.local/share" "$d/home/.cache" \
    "$d/home/.local/state" "$d/portals" "$d/log"
  chmod 700 "$d" "$d/runtime"
  # Only the GNOME back end: the portal otherwise starts every one installed.
  cp /usr/share/xdg-desktop-portal/portals/gnome.portal "$d/portals/"

  # The bus listens in the stack's folder and starts only the permission
  # store (which keeps the portal's grants) by itself: not the document
  # portal, which would mount a file system in the runtime folder.
  mkdir -p "$d/services"
  cp /usr/share/dbus-1/services/org.freedesktop.impl.portal.PermissionStore.service "$d/services/" 2>/dev/null || true
  cat >"$d/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$d/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$d/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  local address
  address=$(_wayland_env dbus-daemon --config-file="$d/bus.conf" --fork --nopidfile --print-address=1 \
    --print-pid=2 2>"$d/bus.pid" </dev/null | head -n1) || true
  QUAVDESK_WAYLAND_BUS_PID=$(head -n1 "$d/bus.pid" 2>/dev/null | tr -dc 0-9)
  if [ -z "$address" ] || [ -z "$QUAVDESK_WAYLAND_BUS_PID" ]; then
    _wayland_fail "no D-Bus session bus"
    return 0
  fi
  local QUAVDESK_WAYLAND_BUS_ADDRESS_PRIVATE="$address"
  local display="$d/runtime/quavdesk-wayland-0"
  local WAYLAND_DISPLAY_PRIVATE=

  _wayland_spawn pipewire pipewire
  if ! _wayland_wait 100 test -S "$d/runtime/pipewire-0"; then
    _wayland_fail "PipeWire"
    return 0
  fi
  _wayland_spawn wireplumber wireplumber
  _wayland_spawn mutter mutter --headless --virtual-monitor 1920x1080 --wayland --no-x11 \
    --wayland-display quavdesk-wayland-0
  if ! _wayland_wait 200 test -S "$display" || ! _wayland_wait 200 _wayland_has_name org.gnome.Mutter.ScreenCast \
     || ! _wayland_wait 100 _wayland_has_name org.gnome.Mutter.RemoteDesktop; then
    _wayland_fail "mutter"
    return 0
  fi
  WAYLAND_DISPLAY_PRIVATE=quavdesk-wayland-0
  _wayland_spawn portal-gnome /usr/libexec/xdg-desktop-portal-gnome
  if ! _wayland_wait 200 _wayland_has_name org.freedesktop.impl.portal.desktop.gnome; then
    _wayland_fail "xdg-desktop-portal-gnome"
    return 0
  fi
  _wayland_spawn portal /usr/libexec/xdg-desktop-portal
  if ! _wayland_wait 200 _wayland_portal_casts; then
    _wayland_fail "xdg-desktop-portal"
    return 0
  fi
  export QUAVDESK_WAYLAND_DISPLAY="$display"
  export QUAVDESK_WAYLAND_RUNTIME_DIR="$d/runtime"
  export QUAVDESK_WAYLAND_BUS_ADDRESS="$address"
}

# Safe to call more than once, and when nothing was started.
stop_wayland_stack() {
  local pid i
  # Last started, first stopped: the portal before the compositor it uses.
  for ((i = ${#QUAVDESK_WAYLAND_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${QUAVDESK_WAYLAND_PIDS[i]}" 2>/dev/null || true
  done
  for pid in "${QUAVDESK_WAYLAND_PIDS[@]}"; do
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  QUAVDESK_WAYLAND_PIDS=()
  if [ -n "$QUAVDESK_WAYLAND_BUS_PID" ]; then
    # The services the bus started itself leave with it.
    kill "$QUAVDESK_WAYLAND_BUS_PID" 2>/dev/null || true
    QUAVDESK_WAYLAND_BUS_PID=
  fi
  if [ -n "$QUAVDESK_WAYLAND_DIR" ]; then
    rm -rf "$QUAVDESK_WAYLAND_DIR"
    QUAVDESK_WAYLAND_DIR=
  fi
  unset QUAVDESK_WAYLAND_DISPLAY QUAVDESK_WAYLAND_RUNTIME_DIR QUAVDESK_WAYLAND_BUS_ADDRESS
  return 0
}
