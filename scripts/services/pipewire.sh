#!/usr/bin/env bash
# PipeWire with WirePlumber and PipeWire's PulseAudio server, private to one
# folder: its own runtime folder, configuration (copied from the system's
# defaults, so that neither /etc nor a user's drop-ins are read), home and
# D-Bus session bus. It runs as whoever runs it, root included, and never
# exits on its own.
#
# Sourced by scripts/test-env.sh: start_pipewire_sound exports the server's
# PulseAudio socket as QUAVDESK_PIPEWIRE_PULSE_SERVER (PULSE_SERVER stays the
# PulseAudio server's), stop_pipewire_sound ends it. Tests that need a server
# of their own run this file:
#   pipewire.sh start <folder>          prints the "unix:" address of the
#                                       PulseAudio socket
#   pipewire.sh restart-pulse <folder>  starts the PulseAudio server again,
#                                       which reads its drop-ins anew
#   pipewire.sh stop <folder>
# Drop-ins of the PulseAudio server go in <folder>/config/pipewire-pulse.conf.d.

QUAVDESK_PIPEWIRE_DIR=

# Runs a daemon of the folder's set in the background; its pid is kept.
_pipewire_spawn() {
  local dir=$1 name=$2
  shift 2
  env -u PULSE_SERVER -u PIPEWIRE_REMOTE -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PIPEWIRE_RUNTIME_DIR="$dir/runtime" \
    PIPEWIRE_CONFIG_DIR="$dir/config" XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.state" \
    DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/bus")" "$@" >>"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
}

# Waits (at most 5 s) until the PulseAudio server answers.
_pipewire_pulse_wait() {
  local dir=$1 i
  for i in $(seq 1 100); do
    if [ -S "$dir/runtime/pulse/native" ] && PULSE_SERVER="unix:$dir/runtime/pulse/native" pactl info >/dev/null 2>&1; then
      return 0
    fi
    _pipewire_alive "$(cat "$dir/pipewire-pulse.pid")" || return 1
    sleep 0.05
  done
  return 1
}

# Running, and not just waiting to be reaped: the daemons outlive the shell
# that started them, and whoever inherits them may reap them late.
_pipewire_alive() {
  kill -0 "$1" 2>/dev/null && [ "$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}

_pipewire_stop_pid() {
  local file=$1 pid i
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 1 60); do
    _pipewire_alive "$pid" || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

pipewire_sound_stop() {
  local dir=$1 name
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  for name in pipewire-pulse wireplumber pipewire dbus; do
    _pipewire_stop_pid "$dir/$name.pid"
  done
  return 0
}

pipewire_sound_restart_pulse() {
  local dir=$1
  _pipewire_stop_pid "$dir/pipewire-pulse.pid"
  _pipewire_spawn "$dir" pipewire-pulse pipewire-pulse
  _pipewire_pulse_wait "$dir"
}

# Starts the set in `folder` (made when missing) with a silent output
# "TestOutput" as the default, as the PulseAudio server of the tests has.
pipewire_sound_start() {
  local dir=$1 i bus
  for i in pipewire wireplumber pipewire-pulse pactl dbus-daemon; do
    command -v "$i" >/dev/null || { echo "$i is missing" >&2; return 1; }
  done
  mkdir -p "$dir/runtime" "$dir/config/pipewire-pulse.conf.d" "$dir/home"
  chmod 700 "$dir" "$dir/runtime"
  cp /usr/share/pipewire/*.conf "$dir/config/"
  # The silent output belongs to PipeWire itself, so that it outlives a
  # restart of the PulseAudio server.
  mkdir -p "$dir/config/pipewire.conf.d"
  cat >"$dir/config/pipewire.conf.d/test-output.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = TestOutput node.description = TestOutput
               media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = 44100 } }
]
CONF
  # A bus of its own: WirePlumber and the servers never reach the user's.
  bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=3 3>"$dir/dbus.pid" </dev/null) ||
    return 1
  echo "$bus" >"$dir/bus"
  _pipewire_spawn "$dir" pipewire pipewire
  for i in $(seq 1 100); do
    [ -S "$dir/runtime/pipewire-0" ] && break
    _pipewire_alive "$(cat "$dir/pipewire.pid")" || break
    sleep 0.05
  done
  [ -S "$dir/runtime/pipewire-0" ] || { pipewire_sound_stop "$dir"; return 1; }
  _pipewire_spawn "$dir" wireplumber wireplumber
  _pipewire_spawn "$dir" pipewire-pulse pipewire-pulse
  if ! _pipewire_pulse_wait "$dir"; then
    pipewire_sound_stop "$dir"
    return 1
  fi
  for i in $(seq 1 100); do
    PULSE_SERVER="unix:$dir/runtime/pulse/native" pactl set-default-sink TestOutput 2>/dev/null && return 0
    sleep 0.05
  done
  pipewire_sound_stop "$dir"
  return 1
}

start_pipewire_sound() {
  QUAVDESK_PIPEWIRE_DIR="$QUAVDESK_RUNTIME_DIR/pipewire"
  if pipewire_sound_start "$QUAVDESK_PIPEWIRE_DIR"; then
    export QUAVDESK_PIPEWIRE_PULSE_SERVER="unix:$QUAVDESK_PIPEWIRE_DIR/runtime/pulse/native"
  else
    echo "PipeWire did not start; tests that need it will say so." >&2
    tail -n 20 "$QUAVDESK_PIPEWIRE_DIR"/*.log >&2 2>/dev/null || true
  fi
}

stop_pipewire_sound() {
  pipewire_sound_stop "$QUAVDESK_PIPEWIRE_DIR"
  QUAVDESK_PIPEWIRE_DIR=
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  case "${1:-}" in
  start) pipewire_sound_start "$2" && echo "unix:$2/runtime/pulse/native" ;;
  restart-pulse) pipewire_sound_restart_pulse "$2" ;;
  stop) pipewire_sound_stop "$2" ;;
  *) echo "usage: $0 start|restart-pulse|stop <folder>" >&2; exit 2 ;;
  esac
fi
