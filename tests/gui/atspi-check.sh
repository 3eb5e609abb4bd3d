#!/usr/bin/env bash
# tests/gui/atspi-check.sh OMBREL: starts the application on a virtual X
# server with a session bus and the accessibility bus of its own, and walks
# what a screen reader gets over AT-SPI (atspi_tree.py).
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The X server picks a free display itself and names it only once it takes
# connections (-displayfd): no race with another server for a display
# number, and the application never starts before its display is there
# (Qt gives up at once when it finds no display).
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "the virtual X server did not start:"
  cat "$scratch/xvfb.log"
  exit 1
fi
export DISPLAY=:$(head -n 1 "$scratch/display")

export OMBREL_APP=$app OMBREL_SCRATCH=$scratch OMBREL_WALK=$here/atspi_tree.py
QT_QPA_PLATFORM=xcb dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR=$OMBREL_SCRATCH \
    "$OMBREL_APP" --virtual-drive "$OMBREL_SCRATCH/disc.img:cdr" >"$OMBREL_SCRATCH/app.log" 2>&1 &
  app=$!
  status=0
  OMBREL_APP_PID=$app /usr/bin/python3 "$OMBREL_WALK" || status=$?
  kill $app $launcher 2>/dev/null || true
  wait $app 2>/dev/null || true
  if [ $status -ne 0 ]; then
    echo "the application printed:"
    cat "$OMBREL_SCRATCH/app.log"
  fi
  exit $status'
