#!/usr/bin/env bash
# Times plainsmith-convert as a batch tool, in one run, and prints each ratio against its goal:
#   1. --jobs 2 against --jobs 1 over the DOCX corpus (normal, tricky, large) and corpus/pdf/speed, OCR off
#      (goal: at least 1.8x faster on a 2-core machine), the best of up to 5 alternating passes of each;
#   2. a list of LIST_SIZE paths (default 100,000; hard links to corpus/pdf/speed/pm-simple1.pdf) streamed with --files-from:
#      peak memory of any one process (goal: under 100 MB) and time per file against one process per file
#      (measured on the first 200 paths);
#   3. one small PDF per process against `mutool draw -F txt` (goal: at most 1.2x), wall and CPU time
#      (user + system of the process and its worker), median of RUNS.
# Wall times suffer when the machine is shared; CPU times much less, so both are printed.
#
# Usage: bench/bench_cli.sh [LIST_SIZE] [RUNS]     (defaults 100000 and 30)
# PLAINSMITH_SHARED: the shared folder with corpus/ (default: ../shared beside the repository).
# PLAINSMITH_CONVERT: a built plainsmith-convert to time (default: a Release build in build-release).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

list_size="${1:-100000}"
runs="${2:-30}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

convert="$(plainsmith_bench_convert)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$convert" "$shared" "$work" "$list_size" "$runs" <<'PY'
import glob, os, shutil, subprocess, sys, time

convert, shared, work, list_size, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
print(f"load average at start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")

def run(argv, stdin=None):
    """Wall seconds, CPU seconds (the process and the children it waited for) and peak RSS in MiB of any one."""
    t0 = time.perf_counter()
    with open(stdin) if stdin else open(os.devnull) as inp:
        p = subprocess.Popen(argv, stdin=inp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{argv[:6]}... ended with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0

def median(values):
    values = sorted(values)
    return values[len(values) // 2]

# 1. Every core against one.
files = sorted(glob.glob(os.path.join(shared, "corpus/docx/normal/*.docx")) +
               glob.glob(os.path.join(shared, "corpus/docx/tricky/*.docx")) +
               glob.glob(os.path.join(shared, "corpus/docx/large/*.docx")) +
               glob.glob(os.path.join(shared, "corpus/pdf/speed/*.pdf")))
listing = os.path.join(work, "corpus.list")
with open(listing, "w") as f:
    f.write("".join(path + "\n" for path in files))
# One pass of each varies by more than the goal's margin on a shared machine: the two alternate, and
# each keeps its fastest pass.
rounds = min(runs, 5)
times = {}
for _ in range(rounds):
    for jobs in (1, 2):
        out = os.path.join(work, f"out-{jobs}")
        measured = run([convert, "--quiet", "--no-ocr", "--jobs", str(jobs), "--output-dir", out,
                        "--files-from", listing])
        shutil.rmtree(out)
        if jobs not in times or measured[0] < times[jobs][0]:
            times[jobs] = measured
print(f"\n1. {len(files)} files (DOCX corpus and PDF speed set), OCR off, best of {rounds} passes")
for jobs in (1, 2):
    print(f"   --jobs {jobs}: {times[jobs][0]:7.2f} s wall, {times[jobs][1]:7.2f} s CPU, peak {times[jobs][2]:.1f} MiB")
print(f"   speed-up --jobs 2 / --jobs 1: {times[1][0] / times[2][0]:.2f}x (goal >= 1.8x)")

# 2. A long list, streamed.
# A one-page PDF of 849 bytes, copied so that hard links to it can be made in the work folder.
small = os.path.join(work, "small.pdf")
shutil.copyfile(os.path.join(shared, "corpus/pdf/speed/pm-simple1.pdf"), small)
many = os.path.join(work, "many")
paths = []
for i in range(list_size):
    folder = os.path.join(many, f"{i // 1000:04d}")
    if i % 1000 == 0:
        os.makedirs(folder)
    path = os.path.join(folder, f"doc {i:07d}.pdf")
    # A file takes at most 65,000 links on ext4: a fresh copy for every 50,000.
    source = os.path.join(work, f"small-{i // 50000}.pdf")
    if i % 50000 == 0:
        shutil.copyfile(small, source)
    os.link(source, path)
    paths.append(path)
long_list = os.path.join(work, "long.list")
with open(long_list, "w") as f:
    f.write("".join(path + "\n" for path in paths))
wall, cpu, peak = run([convert, "--quiet", "--no-ocr", "--output-dir", os.path.join(work, "long-out"),
                       "--files-from", "-"], stdin=long_list)
shutil.rmtree(os.path.join(work, "long-out"))
sample = paths[:200]
single = [run([convert, "--quiet", "--no-ocr", "--output-dir", os.path.join(work, "one-out"), path])
          for path in sample]
one_wall = sum(s[0] for s in single) / len(single)
one_cpu = sum(s[1] for s in single) / len(single)
print(f"\n2. {list_size} paths streamed on stdin (--jobs default: {os.cpu_count()})")
print(f"   peak memory of any one process: {peak:.1f} MiB (goal < 100 MB)")
print(f"   per file in the batch: {wall / list_size * 1000:.2f} ms wall, {cpu / list_size * 1000:.2f} ms CPU")
print(f"   per file, one process each ({len(sample)} files): {one_wall * 1000:.2f} ms wall, {one_cpu * 1000:.2f} ms CPU")
print(f"   one process per file / batch: {one_wall / (wall / list_size):.1f}x wall, "
      f"{one_cpu / (cpu / list_size):.1f}x CPU")

# 3. One small PDF per process.
out = os.path.join(work, "mutool.txt")
tools = {
    "plainsmith-convert": [convert, "--quiet", "--no-ocr", "--output-dir", os.path.join(work, "one-out"), small],
    "mutool draw -F txt": ["mutool", "draw", "-q", "-F", "txt", "-o", out, small],
    "plainsmith-convert --version": [convert, "--version"],
}
samples = {name: [] for name in tools}
for _ in range(runs):
    for name, argv in tools.items():  # interleaved, so load on the machine hits every tool alike
        samples[name].append(run(argv))
print(f"\n3. one small PDF per process, median of {runs}")
for name in tools:
    print(f"   {name:30} {median([s[0] for s in samples[name]]) * 1000:7.1f} ms wall "
          f"{median([s[1] for s in samples[name]]) * 1000:7.1f} ms CPU")
ours, peer = samples["plainsmith-convert"], samples["mutool draw -F txt"]
print(f"   plainsmith-convert / mutool: {median([s[0] for s in ours]) / median([s[0] for s in peer]):.2f}x wall, "
      f"{median([s[1] for s in ours]) / median([s[1] for s in peer]):.2f}x CPU (goal <= 1.2x)")
print(f"load average at end: {os.getloadavg()[0]:.1f}")
PY
