#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window after a small batch, on a virtual
# X display with a window manager, so it shows the frame, title and icon.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_TEST_PACKAGES[@]}" openbox

plainsmith_build "$PLAINSMITH_ROOT/build-test" -DPLAINSMITH_WERROR=ON
cmake --build "$PLAINSMITH_ROOT/build-test" --target make_screenshot

xvfb-run -a -s "-screen 0 1280x760x24" bash -c '
    openbox & sleep 1
    QT_QPA_PLATFORM=xcb "$1/tools/make_screenshot/make_screenshot" "$2"
' _ "$PLAINSMITH_ROOT/build-test" "$PLAINSMITH_ROOT/docs/screenshot.png"
