#!/usr/bin/env bash
# Installs what is missing, builds, and starts Plainsmith.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}"
plainsmith_build "$PLAINSMITH_ROOT/build" -DPLAINSMITH_BUILD_TESTS=OFF
exec "$PLAINSMITH_ROOT/build/src/plainsmith" "$@"
