#!/usr/bin/env bash
# RTF: quality and time of plainsmith-convert against unrtf and pandoc, in one run, on corpus/formats/rtf
# (real files with LibreOffice's text beside each), scored by tools/formats/score.py: word Dice and recall
# against the reference, status and time, one process per file for every tool. Then the whole corpus in
# one plainsmith-convert call against the fastest peer's total, and the peak memory of one conversion
# (the converter and its worker) over the files.
# Prints the tables and the ratios, and writes them into the RTF section of docs/benchmarks.md.
#
# Usage: bench/bench_rtf.sh
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
# The corpus is copied to a temporary folder first: plainsmith-convert writes txt/ beside its inputs.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
cmake -S "$PLAINSMITH_ROOT" -B "$PLAINSMITH_ROOT/build-release" -DCMAKE_BUILD_TYPE=Release -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$PLAINSMITH_ROOT/build-release" --target plainsmith-convert --parallel "$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$shared/corpus/formats/rtf" "$work/corpus/rtf"
chmod -R u+w "$work"

/usr/bin/python3 - "$work" "$shared" "$PLAINSMITH_ROOT" <<'PY'
import csv, datetime, os, platform, re, shlex, statistics, subprocess, sys, time

work, shared, root = sys.argv[1:4]
convert = os.path.join(root, "build-release", "src", "plainsmith-convert")
adapter = "sh " + shlex.quote(os.path.join(root, "bench", "convert_to.sh")) + " " + shlex.quote(convert)
tools = [
    ("plainsmith-convert", adapter + " {in} {out}", None),
    ("unrtf --text", "unrtf --text {in} > {out}", "unrtf"),
    ("pandoc -t plain", "pandoc -f rtf -t plain --wrap=none -o {out} {in}", "pandoc"),
]
peers = [name for name, _, _ in tools[1:]]


def version(package):
    if package is None:
        return subprocess.run([convert, "--version"], capture_output=True, text=True).stdout.split()[-1]
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout


tsv = os.path.join(work, "scores.tsv")
command = ["/usr/bin/python3", os.path.join(shared, "tools", "formats", "score.py"), os.path.join(work, "corpus"),
           "--tsv", tsv]
for name, template, _ in tools:
    command += ["--peer", name, template]
# In the temporary folder: unrtf writes the pictures it meets into its working folder.
print(subprocess.run(command, check=True, capture_output=True, text=True, cwd=work).stdout)

rows = {}
with open(tsv) as f:
    for row in csv.DictReader(f, delimiter="\t"):
        rows.setdefault(row["peer"], {})[row["file"]] = row
files = sorted(rows[tools[0][0]])
scored = [name for name in files if rows[tools[0][0]][name]["dice"] != ""]


def dice(tool, name):
    value = rows[tool][name]["dice"]
    return float(value) if value else 0.0


def mean(values):
    return sum(values) / len(values) if values else 0.0


# Files a peer reads: some peer gets text from them.
read_by_peer = [name for name in scored if any(rows[p][name]["status"] == "ok" for p in peers)]
# References that are no reading of the whole document: LibreOffice gives no text at all, keeps one cell of
# each row of four, or leaves the notes out (which belong after the body).
quirks = {"pandoc__table_nested_malformed_itap.rtf", "pandoc__table_simple.rtf", "pandoc__footnote.rtf"}
elsewhere = [name for name in read_by_peer if name not in quirks]
lost = [name for name in files if rows[tools[0][0]][name]["status"] != "ok"
        and any(rows[p][name]["status"] == "ok" for p in peers)]
summary = []
for name, _, package in tools:
    per_file = rows[name]
    summary.append({
        "tool": name, "version": version(package),
        "ok": sum(r["status"] == "ok" for r in per_file.values()),
        "crash": sum(r["status"] in ("crash", "hang") for r in per_file.values()),
        "dice": mean([dice(name, n) for n in scored]),
        "recall": mean([float(per_file[n]["recall"] or 0) for n in scored]),
        "peer_read": mean([dice(name, n) for n in read_by_peer]),
        "elsewhere": mean([dice(name, n) for n in elsewhere]),
        "seconds": sum(float(r["seconds"]) for r in per_file.values()),
    })

# The corpus in one call (the median of three runs), against the fastest peer run one process per file.
inputs = [os.path.join(work, "corpus", "rtf", n) for n in files]
one_call = []
for _ in range(3):
    out = os.path.join(work, "one-call")
    subprocess.run(["rm", "-rf", out], check=True)
    start = time.monotonic()
    subprocess.run([convert, "--quiet", "-o", out] + inputs, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    one_call.append(time.monotonic() - start)
batch = statistics.median(one_call)
fastest = min((s for s in summary[1:]), key=lambda s: s["seconds"])

# Peak resident memory of one conversion, the worker included (GNU time's %M covers waited-for children).
peak_kib = 0
for path in inputs:
    out = os.path.join(work, "memory")
    report = subprocess.run(["/usr/bin/time", "-f", "%M", convert, "--quiet", "-o", out, path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr.split()
    peak_kib = max(peak_kib, int(report[-1]) if report and report[-1].isdigit() else 0)

ours = summary[0]
best_peer = max(summary[1:], key=lambda s: s["dice"])
print(f"mean Dice: plainsmith-convert {ours['dice']:.4f}, best peer ({best_peer['tool']}) {best_peer['dice']:.4f}")
print(f"mean Dice on the {len(read_by_peer)} files a peer reads: {ours['peer_read']:.4f}; "
      f"on the {len(elsewhere)} of them with a reference that reads the whole file: {ours['elsewhere']:.4f}")
print(f"failed where a peer gets text: {len(lost)} {lost}")
print(f"one call over {len(files)} files: {batch:.3f} s; fastest peer per file ({fastest['tool']}): "
      f"{fastest['seconds']:.3f} s; ratio {batch / fastest['seconds']:.2f}")
print(f"peak memory of one conversion: {peak_kib / 1024:.1f} MiB")

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")),
           platform.processor())
stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                        text=True).stdout.strip() or "unknown"
table = "\n".join(
    f"| {s['tool']} | {s['version']} | **{s['dice']:.4f}** | {s['recall']:.4f} | {s['peer_read']:.4f} | "
    f"{s['elsewhere']:.4f} | "
    f"{s['ok']} / {len(files)} | {s['crash']} | {s['seconds']:.2f} |" for s in summary)
per_file = "\n".join(f"| {n} | " + " | ".join(rows[t][n]["dice"] or rows[t][n]["status"] for t, _, _ in tools) + " |"
                     for n in files)
section = f"""<!-- bench_rtf.sh -->
## RTF

{len(files)} real RTF files of `corpus/formats/rtf` ({len(scored)} with LibreOffice's text as reference),
scored by `tools/formats/score.py` in one run of `bench/bench_rtf.sh` on {stamp} (commit {commit}), on a
{cpu} with {os.cpu_count()} cores: mean word Dice and recall against the reference (a failed file scores
0), the mean Dice on the {len(read_by_peer)} files some peer reads and on the {len(elsewhere)} of them whose
reference reads the whole file (see below), files with text, crashes and hangs, and the total wall time
with one process per file.

| tool | version | Dice | recall | Dice where a peer reads | of those, whole references | ok | crashes | total s |
|---|---:|---:|---:|---:|---:|---:|---:|---:|
{table}

Failed where a peer gets text: {len(lost)}. The whole corpus in one `plainsmith-convert` call: **{batch:.3f} s**
(median of three), {batch / fastest['seconds']:.2f} times the {fastest['seconds']:.3f} s of the fastest peer
({fastest['tool']}) run one process per file. Peak memory of one conversion, converter and worker
together, over the files: {peak_kib / 1024:.1f} MiB.

The references are LibreOffice's picture of each file, not ground truth. Three files cost every tool
alike and are left out of the "whole references" column: `table_nested_malformed_itap` (LibreOffice gives no text; its cells are read by all), `table_simple`
(LibreOffice keeps one cell per row of four) and `footnote` (LibreOffice's export leaves notes out;
Plainsmith writes them after the body). `formatting` holds hidden text, which LibreOffice exports and
Plainsmith leaves out. `tables.rtf` does not begin as RTF: LibreOffice and Plainsmith read it as the plain
text it is.

Per file (word Dice, or the status where there is no reference):

| file | {" | ".join(t for t, _, _ in tools)} |
|---|{"---:|" * len(tools)}
{per_file}
<!-- /bench_rtf.sh -->
"""
path = os.path.join(root, "docs", "benchmarks.md")
text = open(path).read() if os.path.exists(path) else "# Benchmarks\n"
marked = re.compile(r"<!-- bench_rtf\.sh -->.*?<!-- /bench_rtf\.sh -->\n?", re.S)
text = marked.sub(lambda _: section, text) if marked.search(text) else text.rstrip("\n") + "\n\n" + section
with open(path, "w") as f:
    f.write(text)
print("\nWrote the RTF section of docs/benchmarks.md")
PY
