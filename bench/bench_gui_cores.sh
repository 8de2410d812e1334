#!/usr/bin/env bash
# The window's batch on every core, through the real window (offscreen), and prints each figure against
# its goal:
#   1. the DOCX corpus (normal, tricky, large) and corpus/pdf/speed, OCR off, outputs under a folder:
#      the window on every core this process may use against the same under `taskset -c 0` (goal: at
#      least 1.7x on two cores), the best and the median of ROUNDS alternating passes of each, and the
#      longest time the GUI thread did not run in any pass (goal: at most 50 ms);
#   2. Stop pressed a third of the way into a batch of 300 small PDF and DOCX files: time from the press
#      to the end of the run (goal: within 1 s), and whether the rows are the first files of the list
#      and each output holds its file's text.
# Builds a Release tree with the benchmarks in build-bench/.
#
# Usage: bench/bench_gui_cores.sh [ROUNDS]     (default 3)
# PLAINSMITH_SHARED: the shared folder with corpus/ (default: ../shared beside the repository).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

rounds="${1:-3}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

# Only the benchmark library that configuring the benchmarks asks for.
plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" libbenchmark-dev
build="$PLAINSMITH_ROOT/build-bench"
cmake -S "$PLAINSMITH_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DPLAINSMITH_BUILD_BENCHMARKS=ON -DPLAINSMITH_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target bench_gui_cores --parallel "$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$build/bench/bench_gui_cores" "$shared" "$work" "$rounds" <<'PY'
import glob, os, shutil, statistics, subprocess, sys

bench, shared, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
print(f"load average at start: {os.getloadavg()[0]:.1f} on {len(os.sched_getaffinity(0))} cores")

def measure(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    figures = dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)
    if result.returncode not in (0, 1) or not figures:
        sys.exit(f"{' '.join(argv[:3])}... ended with {result.returncode}")
    return figures, result.returncode

sets = ("docx/normal/*.docx", "docx/tricky/*.docx", "docx/large/*.docx", "pdf/speed/*.pdf")
files = sorted(path for pattern in sets for path in glob.glob(os.path.join(shared, "corpus", pattern)))
listing = os.path.join(work, "corpus.list")
with open(listing, "w") as f:
    f.writelines(path + "\n" for path in files)

# Whole passes vary on a shared machine: the two alternate and each keeps its fastest pass.
best = {}
passes = {}
stall = {}
for _ in range(rounds):
    for name, prefix in (("one core", ["taskset", "-c", "0"]), ("every core", [])):
        out = os.path.join(work, "out")
        figures, _ = measure(prefix + [bench, "batch", listing, out])
        shutil.rmtree(out, ignore_errors=True)
        seconds = float(figures["seconds"])
        passes.setdefault(name, []).append(seconds)
        if name not in best or seconds < best[name][0]:
            best[name] = (seconds, figures["workers"], figures["created"])
        stall[name] = max(stall.get(name, 0), int(figures["stall_ms"]))
print(f"\n1. {len(files)} files (DOCX corpus and PDF speed set) through the window, OCR off, best of {rounds}")
for name in ("one core", "every core"):
    seconds, workers, created = best[name]
    print(f"   {name:10}: {seconds:7.2f} s (median {statistics.median(passes[name]):.2f} s), {workers} worker(s), "
          f"{created} created, longest GUI stall {stall[name]} ms (goal <= 50 ms)")
print(f"   speed-up every core / one core: {best['one core'][0] / best['every core'][0]:.2f}x (goal >= 1.7x); "
      f"of the medians {statistics.median(passes['one core']) / statistics.median(passes['every core']):.2f}x")
print(f"load average at end: {os.getloadavg()[0]:.1f}")

figures, status = measure([bench, "stop", "300"])
print(f"\n2. Stop a third of the way into 300 files on {figures['workers']} workers")
print(f"   Stop pressed at row {figures['rows_at_stop']}; the run ended {figures['stop_to_end_ms']} ms later "
      f"(goal <= 1000 ms) with {figures['rows']} rows")
print(f"   rows are the first files of the list: {figures['rows_are_prefix']}; each output holds its file's "
      f"text: {figures['outputs_hold_their_text']}; outputs written: {figures['outputs_written']}")
sys.exit(status)
PY
