#!/usr/bin/env bash
# Natural sort of 100,000 realistic full paths against `sort -V` on the same
# lines, and the input list filled with them. Builds a Release tree with the
# benchmarks in build-bench/. PLAINSMITH_BENCH_COUNT changes the number of paths.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" libbenchmark-dev

build="$PLAINSMITH_ROOT/build-bench"
cmake -S "$PLAINSMITH_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DPLAINSMITH_BUILD_BENCHMARKS=ON -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_naturalorder --parallel "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
paths="$work/paths.txt"

# Home folders, dated and numbered folders, scans with leading zeros, long
# numbers, mixed case, accents, Greek and CJK names, a few duplicates.
python3 - "$paths" "${PLAINSMITH_BENCH_COUNT:-100000}" <<'PY'
import random, sys
out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261214)
users = ["anna", "Bob", "chloé", "dimitris", "li.wei", "Otto"]
tops = ["Documents", "Downloads", "Desktop", "Projects", "Scans", "Archiv 2019", "Università"]
subs = ["Invoices", "Chapter {n}", "{y}", "{y}-{m:02d}", "Meeting notes", "scan_{n:04d}",
        "Vol.{n}", "ΕΡΓΑΣΙΑ {n}", "資料{n}", "Résumé", "backup_{d}", "part{n}b"]
stems = ["report", "Report", "invoice_{n:05d}", "page{n}", "IMG_{d}", "chapter {n}",
         "Übersicht {n}", "thesis_v{n}.{n2}", "σημειώσεις{n}", "報告{n}", "draft ({n})",
         "file{n}", "File{n}", "minutes_{y}-{m:02d}-{n:02d}", "id{big}"]
exts = [".pdf", ".pdf", ".pdf", ".docx", ".PDF", ".docx"]

def fill(pattern):
    return pattern.format(n=rng.randint(0, 120), n2=rng.randint(0, 20), y=rng.randint(1998, 2026),
                          m=rng.randint(1, 12), d=rng.randint(10**7, 10**8 - 1),
                          big=rng.randint(10**20, 10**24))

lines = []
while len(lines) < count:
    if lines and rng.random() < 0.02:
        lines.append(rng.choice(lines))
        continue
    parts = ["", "home", rng.choice(users), rng.choice(tops)]
    parts += [fill(rng.choice(subs)) for _ in range(rng.randint(0, 3))]
    parts.append(fill(rng.choice(stems)) + rng.choice(exts))
    lines.append("/".join(parts))
rng.shuffle(lines)
with open(out, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
PY
echo "Paths: $(wc -l <"$paths") in $paths"

export QT_QPA_PLATFORM=offscreen
"$build/bench/bench_naturalorder" --benchmark_out="$work/result.json" --benchmark_out_format=json "$paths"

# The peer: GNU sort's version order over the same lines, best of five runs,
# reading the file and writing the result included. Wall and CPU time both:
# the machine may be shared, and CPU time suffers less from that.
python3 - "$work/result.json" "$paths" "$work/sorted.txt" <<'PY'
import json, os, resource, subprocess, sys, time
result_file, paths, sorted_file = sys.argv[1:4]

def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

peer_wall = peer_cpu = float("inf")
env = dict(os.environ, LC_ALL="C")
for _ in range(5):
    cpu0, wall0 = children_cpu(), time.perf_counter()
    with open(sorted_file, "w") as out:
        subprocess.run(["sort", "-V", paths], stdout=out, check=True, env=env)
    peer_wall = min(peer_wall, (time.perf_counter() - wall0) * 1e3)
    peer_cpu = min(peer_cpu, (children_cpu() - cpu0) * 1e3)

results = {b["name"]: b for b in json.load(open(result_file))["benchmarks"]}
def ms(name, field):
    b = results[name]
    return b[field] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]

wall, cpu = ms("NaturalOrder_sorted", "real_time"), ms("NaturalOrder_sorted", "cpu_time")
print()
print(f"natural sort:  {wall:7.1f} ms wall, {cpu:7.1f} ms CPU (goal < 150 ms)")
print(f"sort -V:       {peer_wall:7.1f} ms wall, {peer_cpu:7.1f} ms CPU (best of 5, whole process)")
print(f"ratio natural sort / sort -V: {wall / peer_wall:.2f} wall, {cpu / peer_cpu:.2f} CPU")
for name, label in (("ListWidget_addFiles_empty", "addFiles, 100,000 paths into an empty list"),
                    ("ListWidget_addFiles_oneMore", "addFiles, one path into the full list")):
    print(f"{label}: {ms(name, 'real_time'):7.1f} ms wall, {ms(name, 'cpu_time'):7.1f} ms CPU (goal < 1000 ms)")
PY
