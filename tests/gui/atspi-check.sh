#!/usr/bin/env bash
# tests/gui/atspi-check.sh OMBREL: starts the application on a virtual X
# server with a session bus and the accessibility bus of its own, and walks
# what a screen reader gets over AT-SPI (atspi_tree.py).
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export OMBREL_APP=$app OMBREL_SCRATCH=$scratch OMBREL_WALK=$here/atspi_tree.py
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR=$OMBREL_SCRATCH \
    "$OMBREL_APP" --virtual-drive "$OMBREL_SCRATCH/disc.img:cdr" >/dev/null 2>&1 &
  app=$!
  status=0
  /usr/bin/python3 "$OMBREL_WALK" || status=$?
  kill $app $launcher 2>/dev/null || true
  exit $status'
