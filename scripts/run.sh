#!/usr/bin/env bash
# Installs what Quenby needs, builds it and starts it. The window needs a display (an X or Wayland
# session): without one the build is still made, and the script ends with a line that says so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset dev >/dev/null
cmake --build --preset dev --target quenby
# Qt's own words for a missing display speak of reinstalling; ours say what is missing. A
# platform chosen by hand (QT_QPA_PLATFORM, -platform) is left to Qt.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] && [[ " $* " != *" -platform "* ]]; then
  echo "Quenby is built, but its window needs a display: run this in a desktop session (DISPLAY or WAYLAND_DISPLAY set), or try 'build/src/quenby --check', which needs none." >&2
  exit 1
fi
exec build/src/quenby "$@"
