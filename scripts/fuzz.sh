#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz and runs each for a bounded time, after
# replaying the inputs kept in fuzz/regressions/TARGET/.
#
# Usage: scripts/fuzz.sh [TARGET...]        (default: every target)
# PLAINSMITH_FUZZ_SECONDS: seconds of fuzzing per target (default 60; 300 or more by hand).
# PLAINSMITH_FUZZ_SEED: libFuzzer's random seed (default 0: a new one each run). ./test.sh fixes it, so a
# test run walks the same inputs wherever it runs, and a finding there can be replayed.
# The corpus grows in build-fuzz/corpus/TARGET/ from the seeds fuzz/make_seeds.py writes; an input that
# crashes or hangs a target is saved in build-fuzz/crashes/TARGET/. Keep each one worth keeping in
# fuzz/regressions/TARGET/ once fixed.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev python3

seconds="${PLAINSMITH_FUZZ_SECONDS:-60}"
seed="${PLAINSMITH_FUZZ_SEED:-0}"
build="$PLAINSMITH_ROOT/build-fuzz"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_docx fuzz_doc fuzz_pdf fuzz_rtf fuzz_odt fuzz_pptx fuzz_epub fuzz_naturalorder)

# Assertions on and light optimisation: faster than Debug, still checks what Debug checks.
CC=clang CXX=clang++ cmake -S "$PLAINSMITH_ROOT" -B "$build" -DPLAINSMITH_FUZZ=ON -DPLAINSMITH_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)"
PLAINSMITH_SHARED="${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" /usr/bin/python3 "$PLAINSMITH_ROOT/fuzz/make_seeds.py" "$build/seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PLAINSMITH_ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

passed=0
failed=0
for target in "${targets[@]}"; do
    binary="$build/fuzz/$target"
    corpus="$build/corpus/$target"
    crashes="$build/crashes/$target"
    mkdir -p "$corpus" "$crashes"
    ok=1

    regressions=("$PLAINSMITH_ROOT/fuzz/regressions/$target/"*)
    if [ -e "${regressions[0]}" ]; then
        echo "== $target: replaying ${#regressions[@]} regression inputs"
        "$binary" -timeout=30 -rss_limit_mb=2048 "${regressions[@]}" >"$build/$target.replay.log" 2>&1 || {
            echo "FAIL $target: a regression input fails again (log: $build/$target.replay.log)"
            tail -n 30 "$build/$target.replay.log"
            ok=0
        }
    fi

    echo "== $target: fuzzing for $seconds s (seed $seed)"
    # -timeout: one input running this long is a hang; -rss_limit_mb: a bomb that grows memory is a finding.
    "$binary" -max_total_time="$seconds" -seed="$seed" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$crashes/" -print_final_stats=1 \
        "$corpus" "$build/seeds/$target" >"$build/$target.log" 2>&1 || {
        echo "FAIL $target: the fuzzer found a crash or hang (log: $build/$target.log, input in $crashes/)"
        tail -n 40 "$build/$target.log"
        ok=0
    }
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$build/$target.log" | sed 's/^/    /' || true
    if [ "$ok" = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

if [ "$failed" -eq 0 ]; then echo "fuzzing done: $passed targets clean"; else echo "fuzzing FAILED: $failed of $((passed + failed)) targets"; fi
[ "$failed" -eq 0 ]
