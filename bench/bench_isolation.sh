#!/usr/bin/env bash
# Reading documents in worker processes, measured two ways in one run:
#   1. the speed corpus (corpus/pdf/speed, OCR off) through the worker against the in-process engine
#      (bench_isolation); goal: at most 1.05x;
#   2. peak memory of plainsmith-convert and of its worker on each hostile document (bench_hostile makes
#      them), one process per document, each given at most CAP seconds; goal: under 2.5 GiB each.
#
# Usage: bench/bench_isolation.sh [ROUNDS] [CAP]     (defaults 5 and 300)
# PLAINSMITH_SHARED: the shared folder with corpus/ (default: ../shared beside the repository).
# PLAINSMITH_BENCH_BUILD: an existing build tree (with PLAINSMITH_BUILD_BENCHMARKS=ON) to use as it is;
# by default a Release tree in build-bench/ is configured.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

rounds="${1:-5}"
cap="${2:-300}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"
build="${PLAINSMITH_BENCH_BUILD:-$PLAINSMITH_ROOT/build-bench}"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
if [ -z "${PLAINSMITH_BENCH_BUILD:-}" ]; then
    cmake -S "$PLAINSMITH_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DPLAINSMITH_BUILD_BENCHMARKS=ON -DPLAINSMITH_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --target bench_isolation bench_hostile plainsmith-convert --parallel "$(nproc)" >/dev/null

echo "== speed corpus: worker process against in-process engine"
"$build/bench/bench_isolation" "$shared/corpus/pdf/speed" "$rounds"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/bench_hostile" "$work" 2>/dev/null

echo
echo "== hostile documents: peak memory of the program and of its worker, one process per document"
/usr/bin/python3 - "$build/src/plainsmith-convert" "$work" "$cap" <<'PY'
import os, subprocess, sys, time

convert, work, cap = sys.argv[1], sys.argv[2], float(sys.argv[3])

def peak_kib(pid):
    """VmHWM, the process's peak resident set so far; None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return 0

def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found

print(f"  {'document':34} {'seconds':>8} {'program MiB':>12} {'worker MiB':>11}  row")
limit = 2.5 * 1024
worst = 0.0
for name in sorted(os.listdir(work)):
    if name == "txt":
        continue
    start = time.monotonic()
    process = subprocess.Popen([convert, "--quiet", os.path.join(work, name)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    program = worker = 0
    capped = False
    while process.poll() is None:
        program = max(program, peak_kib(process.pid) or 0)
        for child in children(process.pid):
            worker = max(worker, peak_kib(child) or 0)
        if time.monotonic() - start > cap:
            capped = True
            process.kill()
            break
        time.sleep(0.02)
    out, err = process.communicate()
    seconds = time.monotonic() - start
    row = f"still working at the {cap:.0f} s cap (killed)" if capped else \
        (out.strip().split("\t")[-1] + ("; " + err.strip().split(": ", 1)[-1] if err.strip() else ""))
    worst = max(worst, program / 1024, worker / 1024)
    print(f"  {name:34} {seconds:8.1f} {program / 1024:12.1f} {worker / 1024:11.1f}  {row}")
print(f"  largest peak {worst:.1f} MiB, {worst / limit:.2f}x the 2.5 GiB goal")
PY
