#!/bin/sh
# Runs startup_bench in a private home under its own D-Bus session with an unlocked gnome-keyring, so
# the client opens its saved token from a real Secret Service. No display is needed (offscreen).
#   bench/startup_bench.sh BUILD_DIR [--runs N] [--idle SECONDS] [--app NAME=PATH]...
# Build with -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BENCH=ON. Each client's row gives its first frame
# against the bare window's of the same run, and its resident memory on the home page both whole and
# less what the development engine's own libraries hold (a stand-in: the real engine brings its own).
set -eu
build=${1:?usage: startup_bench.sh BUILD_DIR [--runs N] [--idle SECONDS] [--app NAME=PATH]...}
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c \
  'printf %s bench-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$build/bench/startup_bench" "$@"
