#!/usr/bin/env bash
# Extraction quality, time and worker memory of plainsmith-convert against its peers on one of the shared
# corpora of further formats (corpus/formats/FORMAT, LibreOffice's text beside each file), scored in one run by
# tools/formats/score.py: word Dice and recall against the reference, status and time, one process per file.
# Then plainsmith-convert once over the whole corpus in one call, and the peak memory of each file's run
# (plainsmith-convert and its worker; GNU time's %M is the largest of the process tree).
# Prints the table and writes it into docs/benchmarks.md, in the section of the format (replaced if there).
#
# Usage: bench/bench_formats.sh FORMAT        (doc, rtf)
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

format="${1:?usage: bench/bench_formats.sh FORMAT}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"
[ -d "$shared/corpus/formats/$format" ] || { echo "no corpus $shared/corpus/formats/$format" >&2; exit 2; }

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
cmake -S "$PLAINSMITH_ROOT" -B "$PLAINSMITH_ROOT/build-release" -DCMAKE_BUILD_TYPE=Release -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$PLAINSMITH_ROOT/build-release" --target plainsmith-convert plainsmith-worker --parallel "$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$shared/corpus/formats/$format" "$work/corpus/"
chmod -R u+w "$work" # the shared folder may be read-only, and txt/ goes beside each copy

/usr/bin/python3 - "$format" "$work" "$shared" "$PLAINSMITH_ROOT" <<'PY'
import collections, csv, datetime, json, os, platform, re, shlex, subprocess, sys, time

fmt, work, shared, root = sys.argv[1:5]
convert = os.path.join(root, "build-release", "src", "plainsmith-convert")
adapter = "sh " + shlex.quote(os.path.join(root, "bench", "convert_to.sh")) + " " + shlex.quote(convert)
# name, command for the scorer, Debian package (None: this program)
peers = {
    "doc": [("antiword", "antiword -w 0 {in} > {out}", "antiword"),
            ("catdoc", "catdoc -w -d utf-8 {in} > {out}", "catdoc"),
            ("wvText", "wvText {in} {out}", "wv"),  # renders through lynx
            ("pandoc", "pandoc -f doc -t plain --wrap=none -o {out} {in}", "pandoc")],
    "rtf": [("unrtf", "unrtf --text {in} > {out}", "unrtf"),
            ("pandoc", "pandoc -f rtf -t plain --wrap=none -o {out} {in}", "pandoc")],
}
titles = {"doc": "Word 97-2003", "rtf": "Rich Text"}
tools = [("plainsmith-convert", adapter + " {in} {out}", None)] + peers[fmt]


def version(package):
    if package is None:
        return subprocess.run([convert, "--version"], capture_output=True, text=True).stdout.split()[-1]
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout


corpus = os.path.join(work, "corpus")
tsv = os.path.join(work, "scores.tsv")
command = [sys.executable, os.path.join(shared, "tools", "formats", "score.py"), corpus, "--timeout", "60", "--tsv", tsv]
for name, template, _ in tools:
    command += ["--peer", name, template]
subprocess.run(command, check=True)
rows = list(csv.DictReader(open(tsv), delimiter="\t"))

# The whole corpus in one call, after the per-file runs left their txt/ folders behind.
folder = os.path.join(corpus, fmt)
subprocess.run(["find", folder, "-name", "txt", "-type", "d", "-prune", "-exec", "rm", "-rf", "{}", "+"], check=True)
files = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith("." + fmt))
out = os.path.join(work, "batch")
start = time.monotonic()
subprocess.run([convert, "--quiet", "-o", out] + files, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
batch = time.monotonic() - start

# The body alone: LibreOffice's text leaves out headers and footers, which the JSON output keeps apart from
# the pages (the body and its notes), so the pages show how far the body agrees.
sys.path.insert(0, os.path.join(shared, "tools", "formats"))
from score import dice, words  # noqa: E402
json_out = os.path.join(work, "json")
subprocess.run([convert, "--quiet", "--to", "json", "-o", json_out] + files,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
bodies = {}
for parent, _, names in os.walk(json_out):
    for name in names:
        with open(os.path.join(parent, name), encoding="utf-8") as f:
            bodies[name[:-len(".json")]] = "\n".join(page["text"] for page in json.load(f)["pages"])


def body_dice(file):
    with open(os.path.join(folder, file + ".ref.txt"), encoding="utf-8", errors="replace") as f:
        want = words(f.read())
    return dice(words(bodies.get(os.path.splitext(file)[0], "")), want)[0]


# Peak memory per file: plainsmith-convert and its worker.
peak = 0
for path in files:
    result = subprocess.run(["/usr/bin/time", "-f", "%M", convert, "--quiet", "-o", os.path.join(work, "mem"), path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    peak = max(peak, int(result.stderr.strip().splitlines()[-1]))

by_tool = collections.defaultdict(list)
for row in rows:
    by_tool[row["peer"]].append(row)
scored = {name: [r for r in by_tool[name] if r["dice"] != ""] for name, _, _ in tools}
ours = {r["file"]: r for r in by_tool["plainsmith-convert"]}


def mean(values):
    return sum(values) / len(values) if values else 0.0


# Files some peer reads (status ok with text) where we fail, and our Dice on files a peer reads.
peer_reads = {r["file"] for name, _, _ in tools[1:] for r in by_tool[name] if r["status"] == "ok"}
lost = sorted(f for f in peer_reads if ours[f]["status"] != "ok")
on_peer_files = [float(ours[f]["dice"]) for f in peer_reads if ours[f]["dice"] != ""]
on_peer_bodies = [body_dice(f) for f in peer_reads if ours[f]["dice"] != ""]
# A peer that reads nothing (pandoc knows DOCX, not DOC) is no yardstick of speed.
fastest = min(sum(float(r["seconds"]) for r in by_tool[name]) for name, _, _ in tools[1:]
              if any(r["status"] == "ok" for r in by_tool[name]))

lines = [f"## {titles.get(fmt, fmt)}: quality against LibreOffice's text", "",
         f"{len(files)} files of `corpus/formats/{fmt}`, scored by `tools/formats/score.py` in one run of "
         f"`bench/bench_formats.sh {fmt}` on {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC "
         f"({platform.machine()}, {os.cpu_count()} cores): word Dice and recall against LibreOffice's text "
         "(a failed file scores 0), one process per file. LibreOffice's text leaves out headers, footers and "
         "notes, which the Word readers write; they count against Dice, not recall.", "",
         "| tool | version | files read | failed | crash | hang | mean Dice | mean recall | total s |",
         "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
for name, _, package in tools:
    group = by_tool[name]
    count = collections.Counter(r["status"] for r in group)
    lines.append(f"| {name} | {version(package)} | {count['ok']} | {count['fail']} | {count['crash']} | "
                 f"{count['hang']} | {mean([float(r['dice']) for r in scored[name]]):.4f} | "
                 f"{mean([float(r['recall']) for r in scored[name]]):.4f} | "
                 f"{sum(float(r['seconds']) for r in group):.2f} |")
lines += ["",
          f"- plainsmith-convert's mean Dice on the {len(on_peer_files)} scored files some peer reads: "
          f"{mean(on_peer_files):.4f}; of their bodies (the JSON output's pages: no headers or footers): "
          f"{mean(on_peer_bodies):.4f}.",
          f"- Files some peer reads and plainsmith-convert fails: {len(lost)}"
          + (" (" + ", ".join(f"`{f}`: {ours[f]['status']}" for f in lost) + ")" if lost else "") + ".",
          f"- The corpus in one call of plainsmith-convert: {batch:.2f} s, against {fastest:.2f} s for the fastest "
          f"peer one process per file (ratio {batch / fastest:.3f}).",
          f"- Peak memory of a file's run (plainsmith-convert and its worker): {peak / 1024:.1f} MiB.", ""]
section = "\n".join(lines)
print("\n" + section)

# Between marks, which bench/bench_quality.sh keeps when it rewrites the file.
mark = f"bench_formats.sh {fmt}"
section = f"<!-- {mark} -->\n{section}<!-- /{mark} -->\n"
path = os.path.join(root, "docs", "benchmarks.md")
text = open(path).read()
marked = re.compile(r"<!-- " + re.escape(mark) + r" -->.*?<!-- /" + re.escape(mark) + r" -->\n", re.S)
if marked.search(text):
    text = marked.sub(lambda _: section, text)
else:
    text = text.rstrip("\n") + "\n\n" + section
open(path, "w").write(text)
print("Wrote the section into docs/benchmarks.md")
PY
