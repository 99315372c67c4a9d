#!/usr/bin/env bash
# Renews docs/screenshot.png: the real main window under a virtual X display,
# with sample staff whose readings come from a simulated reader.
set -euo pipefail
cd "$(dirname "$0")/.."
make build
# Only the simulated reader's pseudo-terminal is ever opened by this program.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  ./build/tests/tavrel-screenshot "$PWD/docs/screenshot.png"
