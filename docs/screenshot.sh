#!/usr/bin/env bash
# Makes docs/screenshot.png and docs/screenshot@2x.png: the real window after a
# small batch, on a virtual X display with a window manager, so it shows the
# frame, title and icon; the second at a scale factor of 2, as on a
# high-density screen.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_TEST_PACKAGES[@]}" openbox

plainsmith_build "$PLAINSMITH_ROOT/build-test" -DPLAINSMITH_WERROR=ON
cmake --build "$PLAINSMITH_ROOT/build-test" --target make_screenshot

# shoot SCREEN SCALE OUT.png
shoot() {
    xvfb-run -a -s "-screen 0 $1x24" bash -c '
        openbox & sleep 1
        QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$2" "$1/tools/make_screenshot/make_screenshot" "$3"
    ' _ "$PLAINSMITH_ROOT/build-test" "$2" "$3"
}
shoot 1280x760 1 "$PLAINSMITH_ROOT/docs/screenshot.png"
shoot 2560x1520 2 "$PLAINSMITH_ROOT/docs/screenshot@2x.png"
