#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test
# on Qt 5; then does the same under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the whole suite again on Qt 6; then a short run of each fuzz target
# (scripts/fuzz.sh, 60 s each, from a fixed seed). PLAINSMITH_SKIP_SANITIZERS=1, PLAINSMITH_SKIP_QT6=1
# and PLAINSMITH_SKIP_FUZZ=1 skip those steps.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_TEST_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# A failed build stops the script at once; failed tests are counted, the other
# suites still run, and the script fails at the end. A test that returns its
# skip code counts as skipped, not as passed.
passed=0
failed=0
skipped=0
run_suite() {
    local dir="$1"
    shift
    local results="$dir/ctest-results.xml"
    rm -f "$results"
    env "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --output-junit "$results" || true
    [ -f "$results" ] || { echo "ctest wrote no results in $dir" >&2; exit 1; }
    local total failures skips disabled
    total="$(sed -n 's/^[[:space:]]*tests="\([0-9]*\)".*/\1/p' "$results" | head -n 1)"
    failures="$(sed -n 's/^[[:space:]]*failures="\([0-9]*\)".*/\1/p' "$results" | head -n 1)"
    skips="$(sed -n 's/^[[:space:]]*skipped="\([0-9]*\)".*/\1/p' "$results" | head -n 1)"
    disabled="$(sed -n 's/^[[:space:]]*disabled="\([0-9]*\)".*/\1/p' "$results" | head -n 1)"
    passed=$((passed + total - failures - skips - disabled))
    failed=$((failed + failures))
    skipped=$((skipped + skips + disabled))
}

plainsmith_build "$PLAINSMITH_ROOT/build-test" -DPLAINSMITH_WERROR=ON
run_suite "$PLAINSMITH_ROOT/build-test"

if [ "${PLAINSMITH_SKIP_SANITIZERS:-0}" != 1 ]; then
    PLAINSMITH_BUILD_TYPE=Debug plainsmith_build "$PLAINSMITH_ROOT/build-asan" \
        -DPLAINSMITH_WERROR=ON -DPLAINSMITH_SANITIZE=ON
    run_suite "$PLAINSMITH_ROOT/build-asan" \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
        LSAN_OPTIONS="suppressions=$PLAINSMITH_ROOT/tests/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

if [ "${PLAINSMITH_SKIP_QT6:-0}" != 1 ]; then
    plainsmith_build "$PLAINSMITH_ROOT/build-test-qt6" -DPLAINSMITH_QT=6 -DPLAINSMITH_WERROR=ON
    run_suite "$PLAINSMITH_ROOT/build-test-qt6"
fi

if [ "${PLAINSMITH_SKIP_FUZZ:-0}" != 1 ]; then
    PLAINSMITH_FUZZ_SEED="${PLAINSMITH_FUZZ_SEED:-1}" "$PLAINSMITH_ROOT/scripts/fuzz.sh"
fi

echo "ctest: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
