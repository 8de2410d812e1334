#!/usr/bin/env bash
# Output names for 1,000,000 inputs against a set of their full output paths,
# in the same run: time and heap per input. PLAINSMITH_BENCH_COUNT changes the
# number of inputs.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}"

build_dir="$PLAINSMITH_ROOT/build-bench"
cmake -S "$PLAINSMITH_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DPLAINSMITH_BUILD_BENCHMARKS=ON -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target bench_outputnames --parallel "$(nproc)" >/dev/null
"$build_dir/bench/bench_outputnames" "${PLAINSMITH_BENCH_COUNT:-1000000}"
