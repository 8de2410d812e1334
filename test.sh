#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test;
# then does the same under AddressSanitizer and UndefinedBehaviorSanitizer.
# PLAINSMITH_SKIP_SANITIZERS=1 skips the second build. Then a short run of each
# fuzz target (scripts/fuzz.sh, 60 s each); PLAINSMITH_SKIP_FUZZ=1 skips it.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_TEST_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# Every step stops the script on failure, so reaching the end means all passed.
passed=0
count_tests() {
    passed=$((passed + $(ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p')))
}

plainsmith_build "$PLAINSMITH_ROOT/build-test" -DPLAINSMITH_WERROR=ON
ctest --test-dir "$PLAINSMITH_ROOT/build-test" --output-on-failure --no-tests=error -j "$jobs"
count_tests "$PLAINSMITH_ROOT/build-test"

if [ "${PLAINSMITH_SKIP_SANITIZERS:-0}" != 1 ]; then
    PLAINSMITH_BUILD_TYPE=Debug plainsmith_build "$PLAINSMITH_ROOT/build-asan" \
        -DPLAINSMITH_WERROR=ON -DPLAINSMITH_SANITIZE=ON
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$PLAINSMITH_ROOT/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$PLAINSMITH_ROOT/build-asan" --output-on-failure --no-tests=error -j "$jobs"
    count_tests "$PLAINSMITH_ROOT/build-asan"
fi

if [ "${PLAINSMITH_SKIP_FUZZ:-0}" != 1 ]; then
    "$PLAINSMITH_ROOT/scripts/fuzz.sh"
fi

echo "ctest: $passed passed, 0 failed"
