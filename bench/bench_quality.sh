#!/usr/bin/env bash
# Extraction quality, time and peak memory of plainsmith-convert against its peers, in one run, one process
# per file, scored by the shared scorers:
#   PDF:  corpus/pdf/quality against its ground truth (tools/pdf/score.py), for plainsmith-convert,
#         `mutool draw -F txt`, pdftotext, PyMuPDF and pdfminer.six;
#   DOCX: corpus/docx/{normal,tricky} against LibreOffice's text export (tools/docx/score.py), for
#         plainsmith-convert, python-docx, docx2txt and `pandoc -t plain`.
# Prints the tables and writes docs/benchmarks.md with a plot of the time per file, docs/benchmarks-time.png.
#
# Usage: bench/bench_quality.sh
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
mkdir -p "$work/docx"
cp -r "$shared/corpus/pdf/quality" "$work/pdf"
cp -r "$shared/corpus/docx/normal" "$shared/corpus/docx/tricky" "$work/docx/"
chmod -R u+w "$work" # the shared folder may be read-only, and txt/ goes beside each copy

/usr/bin/python3 - "$work" "$shared" "$PLAINSMITH_ROOT" <<'PY'
import datetime, json, os, platform, re, shlex, subprocess, sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

work, shared, root = sys.argv[1:4]
convert = os.path.join(root, "build-release", "src", "plainsmith-convert")
adapter = "sh " + shlex.quote(os.path.join(root, "bench", "convert_to.sh")) + " " + shlex.quote(convert)
python = "/usr/bin/python3 "
pdf_tools = [
    ("plainsmith-convert", adapter + " {in} {out}", None),
    ("mutool draw -F txt", "mutool draw -q -F txt -o {out} {in}", "mupdf-tools"),
    ("pdftotext", "pdftotext -enc UTF-8 {in} {out}", "poppler-utils"),
    ("PyMuPDF", python + shlex.quote(f"{shared}/tools/pdf/pymupdf_text.py") + " {in} {out}", "python3-fitz"),
    ("pdfminer.six", "pdf2txt -o {out} {in}", "python3-pdfminer"),
]
docx_tools = [
    ("plainsmith-convert", adapter + " {in} {out}", None),
    ("python-docx", python + shlex.quote(f"{shared}/tools/docx/peers/pydocx_paras.py") + " {in} {out}",
     "python3-docx"),
    ("docx2txt", "docx2txt {in} {out}", "docx2txt"),
    ("pandoc -t plain", "pandoc -f docx -t plain --wrap=none -o {out} {in}", "pandoc"),
]


def version(package):
    if package is None:
        return subprocess.run([convert, "--version"], capture_output=True, text=True).stdout.split()[-1]
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout


# PDF: one scorer run per tool over the whole quality set.
pdf = {}
for name, template, _ in pdf_tools:
    out = os.path.join(work, f"pdf-{len(pdf)}.json")
    print(f"PDF: {name} ...", file=sys.stderr, flush=True)
    subprocess.run([python.strip(), f"{shared}/tools/pdf/score.py", os.path.join(work, "pdf"), template,
                    "--timeout", "600", "--quiet", "--label", name, "--json", out],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        pdf[name] = json.load(f)["results"]

# DOCX: one scorer run, every tool over normal and tricky.
print("DOCX: all tools ...", file=sys.stderr, flush=True)
docx_json = os.path.join(work, "docx.json")
argv = [python.strip(), f"{shared}/tools/docx/score.py", os.path.join(work, "docx"), "--groups", "normal,tricky",
        "--timeout", "120", "--quiet", "--json", docx_json]
for name, template, _ in docx_tools:
    argv += ["--peer", name, template]
subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
with open(docx_json) as f:
    docx = json.load(f)
docx_summary = docx["summary"]
docx_rows = docx["rows"]


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else float("nan")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


pdf_groups = sorted({r["group"] for r in next(iter(pdf.values()))})
pdf_score = {name: mean(r["score"] for r in rs if r["score"] is not None) for name, rs in pdf.items()}
pdf_rows = []
for name, _, package in pdf_tools:
    rs = pdf[name]
    groups = [f"{mean(r['score'] for r in rs if r['group'] == g and r['score'] is not None):.4f}" for g in pdf_groups]
    fails = sum(r["status"] != "ok" for r in rs)
    pdf_rows.append([name, version(package), f"**{pdf_score[name]:.4f}**", *groups, fails,
                     f"{sum(r['wall'] for r in rs):.2f}", f"{max(r['rss_mib'] for r in rs):.1f}"])
pdf_table = table(["tool", "version", "quality", *pdf_groups, "failed", "total s", "peak MiB"], pdf_rows)

files = [r["file"] for r in pdf["plainsmith-convert"]]
per_file = {name: {r["file"]: r for r in rs} for name, rs in pdf.items()}
pdf_file_table = table(["file"] + [n for n, _, _ in pdf_tools],
                       [[f] + [("%.4f" % per_file[n][f]["score"]) if per_file[n][f]["score"] is not None else "-"
                               for n, _, _ in pdf_tools] for f in files])

fmt = lambda v, n=3: "-" if v is None else f"{v:.{n}f}"
docx_rows_table = []
for name, _, package in docx_tools:
    s = docx_summary[name]
    docx_rows_table.append([name, version(package), f"**{fmt(s['mean_dice_lo'])}**", fmt(s["mean_recall_lo"]),
                            fmt(s["mean_dice_lo_normal"]),
                            fmt(s["mean_dice_lo_tricky"]), fmt(s["mean_order_lo"]), fmt(s["mean_dice_nolabel"]),
                            f"{s['ok']}/{s['files']}", fmt(s["total_s"], 2), fmt(s["peak_rss_mb"], 1)])
docx_table = table(["tool", "version", "agreement", "recall", "normal", "tricky", "order", "without labels", "converted",
                    "total s", "peak MiB"], docx_rows_table)

# Where plainsmith-convert trails the best peer on a file, so a reader knows where to look.
by_file = {}
for r in docx_rows:
    if "dice" in r:
        by_file.setdefault(r["file"], {})[r["peer"]] = r["dice"]
behind = []
for f, scores in sorted(by_file.items()):
    ours = scores.get("plainsmith-convert", 0.0)
    peer, best = max(((p, d) for p, d in scores.items() if p != "plainsmith-convert"), key=lambda x: x[1],
                     default=("-", 0.0))
    if best - ours > 0.02:
        behind.append((best - ours, f, ours, peer, best))
behind.sort(reverse=True)
docx_scored = [r["file"] for r in docx_rows if r["peer"] == "plainsmith-convert"]
failed = sorted(r["file"] for r in docx_rows if r["peer"] == "plainsmith-convert" and r["status"] != "ok")
behind_table = table(["file", "plainsmith-convert", "best peer", "its agreement"],
                     [[f, f"{o:.3f}", p, f"{b:.3f}"] for _, f, o, p, b in behind[:15]]) if behind else ""


def best_peer(scores):
    return max((n for n in scores if n != "plainsmith-convert"), key=lambda n: scores[n])


def goal_line(label, scores, ours):
    peer = best_peer(scores)
    verdict = "met" if scores[ours] >= scores[peer] else "not met"
    return f"- {label}: plainsmith-convert {scores[ours]:.4f}, best peer {peer} {scores[peer]:.4f}: goal {verdict}."


docx_score = {n: (docx_summary[n]["mean_dice_lo"] or 0.0) for n, _, _ in docx_tools}
docx_recall = {n: (docx_summary[n]["mean_recall_lo"] or 0.0) for n, _, _ in docx_tools}
recall_peer = best_peer(docx_recall)
recall_line = (f"- DOCX recall of LibreOffice's words, beside the agreement (what is lost, where the agreement also "
               f"counts what LibreOffice leaves out): plainsmith-convert {docx_recall['plainsmith-convert']:.4f}, "
               f"best peer {recall_peer} {docx_recall[recall_peer]:.4f}.")
goals = "\n".join([goal_line("PDF quality (at least the best peer's)", pdf_score, "plainsmith-convert"),
                   goal_line("DOCX agreement with LibreOffice (above every peer's)", docx_score,
                             "plainsmith-convert"),
                   recall_line])

# Time per file, every tool against the same files, sorted by plainsmith-convert's time.
fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
for ax, title, names, times in (
        (axes[0], "PDF: corpus/pdf/quality", [n for n, _, _ in pdf_tools],
         {n: {r["file"]: r["wall"] for r in rs} for n, rs in pdf.items()}),
        (axes[1], "DOCX: corpus/docx normal + tricky", [n for n, _, _ in docx_tools],
         {n: {r["file"]: r["seconds"] for r in docx_rows if r["peer"] == n} for n, _, _ in docx_tools})):
    order = sorted(times[names[0]], key=lambda f: times[names[0]][f])
    for n in names:
        ax.plot(range(len(order)), [times[n].get(f, float("nan")) for f in order], marker="o", markersize=3,
                linewidth=1.5 if n == names[0] else 0.8, label=n)
    ax.set_yscale("log")
    ax.set_title(title)
    ax.set_xlabel("file (sorted by plainsmith-convert's time)")
    ax.set_ylabel("seconds per file (one process)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
fig.tight_layout()
os.makedirs(os.path.join(root, "docs"), exist_ok=True)
fig.savefig(os.path.join(root, "docs", "benchmarks-time.png"), dpi=110)

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")),
           platform.processor())
stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                        text=True).stdout.strip() or "unknown"
n_pdf = len(files)
n_docx = len(set(docx_scored))

doc = f"""# Benchmarks

Text extraction quality, time and peak memory of `plainsmith-convert` against free tools that do the same
job, all measured in one run of `bench/bench_quality.sh` on {stamp} (commit {commit}), on a {cpu}
with {os.cpu_count()} cores. Every tool runs as one process per file, one file at a time; the time is
the wall time of that process, the memory its peak resident set (GNU time's `%M`), the largest over the files.
`plainsmith-convert` runs through `bench/convert_to.sh`, which moves its `txt/NAME.txt` to where the scorer
looks (a shell start, about 1 ms per file, is counted against it).

## PDF: quality against ground truth

{n_pdf} PDFs of `corpus/pdf/quality` with their ground-truth texts, scored by `tools/pdf/score.py`: per
file `2 * LCS(truth, output) / (len(truth) + len(output))` over the raw texts, then the mean over the files;
a failed extraction scores 0. The `sec10` truth is MuPDF's own reading order and the `derived` truth is an
approximate plain-text build of the same manuals (every engine lands around 0.8 there), so compare tools
within a column. plainsmith-convert writes what `mutool draw -F txt` writes: a blank line between text
blocks and a form feed between pages. The truth texts have neither, which the metric counts against both
(PyMuPDF's text has no blank lines).

{pdf_table}

Per file:

{pdf_file_table}

## DOCX: agreement with LibreOffice's text

{n_docx} documents of `corpus/docx/normal` and `corpus/docx/tricky`, scored by `tools/docx/score.py`
against LibreOffice's text export of each (`NAME.lo.txt`). *Agreement* is the mean word-multiset Dice
coefficient (which words come out, and how often); *order* compares the lines' word sequences;
*without labels* is the agreement against LibreOffice's text with its list labels removed. LibreOffice's
export leaves text boxes out and plainsmith-convert keeps them (after their anchoring paragraph), so a
document whose text sits in a text box agrees less, or not at all when that is its only text. Headers and
footers are left out of LibreOffice's export too, and so are equations and the HTML or MHT chunks a document
embeds (`altChunk`); plainsmith-convert writes them all, and their words count against it. *Recall* is the
share of LibreOffice's words that come out: it counts what is lost, where agreement also counts what is
added. A document with a DOCTYPE is refused on purpose (it is how entity bombs come in).

{docx_table}
"""
if behind_table:
    doc += f"""
Files where plainsmith-convert's agreement trails the best peer's by more than 0.02 (at most 15):

{behind_table}
"""
# The figures bench/bench_docx_pages.sh wrote stay, in the DOCX section.
pages_block = ""
benchmarks_md = os.path.join(root, "docs", "benchmarks.md")
if os.path.exists(benchmarks_md):
    with open(benchmarks_md) as f:
        old_doc = f.read()
    begin, end = old_doc.find("<!-- bench_docx_pages -->"), old_doc.find("<!-- /bench_docx_pages -->")
    if 0 <= begin < end:
        pages_block = "\n" + old_doc[begin:end + len("<!-- /bench_docx_pages -->")] + "\n"
doc += pages_block
doc += f"""
## Goals

{goals}

## Time per file

![Time per file against the peers](benchmarks-time.png)

## Reproduce

```sh
bench/bench_quality.sh
```

One command: it installs the peers (Debian packages), builds a Release `plainsmith-convert` into
`build-release`, copies the corpus into a temporary folder, runs every tool, prints this file's tables and
rewrites `docs/benchmarks.md` and `docs/benchmarks-time.png`. The corpus and scorers are taken from
`PLAINSMITH_SHARED` (default: `../shared` beside the repository).
"""
# Sections other bench scripts write (between their <!-- bench_NAME.sh --> marks) are kept.
path = os.path.join(root, "docs", "benchmarks.md")
if os.path.exists(path):
    blocks = re.finditer(r"<!-- (bench_\w+\.sh(?: \w+)?) -->.*?<!-- /\1 -->\n?", open(path).read(), re.S)
    doc = doc.rstrip("\n") + "\n" + "".join("\n" + block.group(0).rstrip("\n") + "\n" for block in blocks)
with open(path, "w") as f:
    f.write(doc)

print("\nPDF quality (corpus/pdf/quality)\n" + pdf_table)
print("\nDOCX agreement with LibreOffice (corpus/docx normal, tricky)\n" + docx_table)
print("\n" + goals)
if failed:
    print(f"\nplainsmith-convert failed on {len(failed)} DOCX files: " + ", ".join(failed[:10]))
print("\nWrote docs/benchmarks.md and docs/benchmarks-time.png")
PY
