#!/usr/bin/env bash
# Installs a built tree into a throw-away prefix and checks the layout a Linux
# desktop expects, validating the desktop entry and the AppStream metadata.
# Usage: test_install.sh BUILD_DIR APP_ID
set -euo pipefail
build="$1"
app_id="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/usr" >/dev/null
source "$(dirname "$0")/check_layout.sh"
check_layout "$work/usr" "$app_id"
echo "install layout OK"
