#!/bin/sh
# Runs a test program against a private Secret Service: "keyring" gives it its own D-Bus session with
# an unlocked gnome-keyring in a fresh HOME, "none" gives it no session bus at all.
set -eu
mode=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
status=0
case $mode in
  keyring)
    # gnome-keyring-daemon creates and unlocks the login keyring from the password on its input and
    # ends with the session bus.
    dbus-run-session -- sh -c \
      'printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
      sh "$@" --gtest_filter='Keyring.*' || status=$?
    ;;
  none)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" "$@" --gtest_filter='NoSecretService.*' || status=$?
    ;;
  *)
    echo "usage: with_keyring.sh keyring|none program" >&2
    exit 2
    ;;
esac
exit "$status"
