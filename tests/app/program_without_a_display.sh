#!/usr/bin/env bash
# Starts the program where no X server answers (the shared test server resetting, a shell without
# a display): it must say so and end with an error code, not end on a toolkit error or a signal.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TUNOVA_REGISTRY_MACHINE=$work/machine TUNOVA_REGISTRY_USER=$work/user
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data TUNOVA_TEMP_DIR=$work
number=4000
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
DISPLAY=":$number" timeout 60 "$program" > "$work/out" 2>&1
rc=$?
cat "$work/out"
# 124 is the time-out's code, above 128 a signal's.
if [ "$rc" = 0 ] || [ "$rc" = 124 ] || { [ "$rc" -gt 128 ] && [ "$rc" -lt 200 ]; }; then
  echo "the program ended with $rc"
  exit 1
fi
if ! grep -q "DISPLAY" "$work/out"; then
  echo "no word of the missing display"
  exit 1
fi
if grep -qE "Gtk-(ERROR|CRITICAL)|Sanitizer" "$work/out"; then
  echo "a toolkit or sanitizer complaint"
  exit 1
fi
echo "the program said that it found no display"
