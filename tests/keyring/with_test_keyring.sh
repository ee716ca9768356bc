#!/bin/sh
# Runs a command with a system keyring of its own: a private D-Bus session bus and a
# gnome-keyring whose default collection is unlocked, kept in a temporary folder that is removed
# afterwards. Usage: with_test_keyring.sh COMMAND [ARGS...]
set -eu
exec dbus-run-session -- sh -c '
  dir=$(mktemp -d)
  keyring=""
  cleanup() { [ -z "$keyring" ] || kill "$keyring" 2>/dev/null || true; rm -rf "$dir"; }
  trap cleanup EXIT
  export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  printf "test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
  keyring=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "gnome-keyring did not start" >&2; exit 1; fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  exit "$status"
' sh "$@"
