#!/usr/bin/env bash
# How long the window's GUI thread can go without running during a batch of
# small files (argument: the number of files, default 300), and what the status
# bar's poll of the file in hand costs. Goals: no stall over 50 ms, the poll
# under 1 % of the batch's time. Builds a Release tree with the benchmarks in
# build-bench/.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

# The peers of the other benchmarks are not needed here, only the benchmark
# library that configuring the benchmarks asks for.
plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" libbenchmark-dev

build="$PLAINSMITH_ROOT/build-bench"
cmake -S "$PLAINSMITH_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DPLAINSMITH_BUILD_BENCHMARKS=ON -DPLAINSMITH_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target bench_gui_stall --parallel "$(nproc)"

"$build/bench/bench_gui_stall" "${1:-300}"
