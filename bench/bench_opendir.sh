#!/usr/bin/env bash
# Open Dir on a tree of 100,000 files (nested folders, mixed extensions)
# against `find DIR -type f | sort -V` over the same tree, in the same run.
# Goal: Open Dir under 2 seconds. PLAINSMITH_BENCH_FILES changes the size,
# PLAINSMITH_BENCH_RUNS the number of runs (the best of each is compared).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" python3 findutils coreutils

files="${PLAINSMITH_BENCH_FILES:-100000}"
runs="${PLAINSMITH_BENCH_RUNS:-3}"
build_dir="$PLAINSMITH_ROOT/build-bench"

cmake -S "$PLAINSMITH_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DPLAINSMITH_BUILD_BENCHMARKS=ON -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target bench_opendir --parallel "$(nproc)" >/dev/null

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

# 10 x 10 folders of leaves, files spread over both levels, five extensions in
# two cases; a fifth of the names are not accepted (.doc) and a fifth differ
# only by case (.PDF).
python3 - "$tree" "$files" <<'PY'
import os, sys
root, total = sys.argv[1], int(sys.argv[2])
extensions = [".pdf", ".docx", ".txt", ".PDF", ".doc"]
folders = [os.path.join(root, f"top{a}", f"mid{b}") for a in range(10) for b in range(10)]
folders += [os.path.join(root, f"top{a}") for a in range(10)]
for folder in folders:
    os.makedirs(folder, exist_ok=True)
for i in range(total):
    folder = folders[i % len(folders)]
    open(os.path.join(folder, f"file{i}{extensions[i % len(extensions)]}"), "w").close()
PY

now_ms() { date +%s%3N; }

# The peer, best of the runs; the first walk also warms the caches for both.
find "$tree" -type f | sort -V >/dev/null
peer_best=""
for _ in $(seq "$runs"); do
    start="$(now_ms)"
    find "$tree" -type f | sort -V >/dev/null
    elapsed=$(($(now_ms) - start))
    if [ -z "$peer_best" ] || [ "$elapsed" -lt "$peer_best" ]; then peer_best="$elapsed"; fi
done

result="$(QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_opendir" "$tree" "$runs" | tail -n 1)"
ours_best="${result#best_ms=}"
ours_best="${ours_best%% *}"
accepted="${result##*files=}"

echo "tree: $files files in $tree (removed afterwards)"
echo "Open Dir (FileIOGUI::openDir), best of $runs: ${ours_best} ms, $accepted files accepted"
echo "find DIR -type f | sort -V, best of $runs: ${peer_best} ms"
awk -v ours="$ours_best" -v peer="$peer_best" 'BEGIN {
    printf "ratio Open Dir / find|sort: %.2f\n", (peer > 0 ? ours / peer : 0)
    printf "goal under 2000 ms: %s\n", (ours < 2000 ? "met" : "NOT met")
}'
