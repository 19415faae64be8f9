#!/usr/bin/env bash
# A headless sway of the tests' own: no screen, no input devices, software
# rendering, its own runtime folder. Run as root (as CI does) it drops to the
# unprivileged "nobody" account, since sway refuses to run as root; root's
# clients reach it through the socket's absolute path, exported as
# QUAVDESK_SWAY_WAYLAND_DISPLAY (WAYLAND_DISPLAY itself stays unset, so that
# nothing else of the tests takes it for the session's desktop).
# Sourced by scripts/test-env.sh.

QUAVDESK_SWAY_PID=
QUAVDESK_SWAY_DIR=

start_sway() {
  # The tests' desktop is the private X server; a Wayland session the tests
  # were started from stays out of them.
  unset WAYLAND_DISPLAY
  # Without it the tests that need it fail under CI=true and skip elsewhere.
  if ! command -v sway >/dev/null; then
    echo "sway is missing; tests that need a wlroots compositor will say so." >&2
    return 0
  fi
  QUAVDESK_SWAY_DIR=$(mktemp -d /tmp/quavdesk-sway-XXXXXX)
  local dir=$QUAVDESK_SWAY_DIR
  cat >"$dir/config" <<'CONFIG'
xwayland disable
default_border none
focus_follows_mouse no
CONFIG
  local run=()
  if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$dir"
    run=(setpriv --reuid 65534 --regid 65534 --clear-groups --)
  fi
  chmod 700 "$dir"
  env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${run[@]}" sway --config "$dir/config" >"$dir/sway.log" 2>&1 &
  QUAVDESK_SWAY_PID=$!
  local _ socket
  for _ in $(seq 1 200); do
    socket=$(find "$dir" -maxdepth 1 -name 'wayland-*' -type s 2>/dev/null | head -n1)
    if [ -n "$socket" ] && find "$dir" -maxdepth 1 -name 'sway-ipc.*.sock' -type s | grep -q .; then
      export QUAVDESK_SWAY_WAYLAND_DISPLAY=$socket
      return 0
    fi
    kill -0 "$QUAVDESK_SWAY_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "sway did not start:" >&2
  tail -n 20 "$dir/sway.log" >&2 2>/dev/null || true
  stop_sway
  return 0
}

# Safe to call more than once.
stop_sway() {
  if [ -n "$QUAVDESK_SWAY_PID" ]; then
    kill "$QUAVDESK_SWAY_PID" 2>/dev/null || true
    local _
    for _ in $(seq 1 40); do
      kill -0 "$QUAVDESK_SWAY_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$QUAVDESK_SWAY_PID" 2>/dev/null || true
    wait "$QUAVDESK_SWAY_PID" 2>/dev/null || true
    QUAVDESK_SWAY_PID=
  fi
  unset QUAVDESK_SWAY_WAYLAND_DISPLAY
  if [ -n "$QUAVDESK_SWAY_DIR" ]; then
    rm -rf "$QUAVDESK_SWAY_DIR"
    QUAVDESK_SWAY_DIR=
  fi
  return 0
}
