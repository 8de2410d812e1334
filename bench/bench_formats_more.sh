#!/usr/bin/env bash
# Quality and speed of plainsmith-convert on the formats beyond PDF and DOCX, against the peers measured in
# the same run, scored by the shared scorer (tools/formats/score.py) against the references beside the files
# of corpus/formats/{odt,epub,fb2,pptx,xps}:
#   ODT:  odt2txt, pandoc            EPUB, FB2: pandoc, mutool draw -F txt
#   PPTX: (no peer in Debian)        XPS:       mutool draw -F txt
# Quality: one process per file for everyone (mean word Dice and recall; goal: above every peer, and at
# least 0.95 for ODT, EPUB, FB2 and PPTX). Speed: each folder converted by plainsmith-convert in one call,
# against the fastest peer's total over its one-process-per-file run (goal: at most half its time).
# Prints the tables as Markdown, for docs/benchmarks.md.
#
# Usage: bench/bench_formats_more.sh
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
# PLAINSMITH_CONVERT: a built plainsmith-convert to measure (default: a Release build in build-release).
# The corpus is copied to a temporary folder first: plainsmith-convert writes txt/ beside its inputs.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"
convert="$(plainsmith_bench_convert)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$shared" "$PLAINSMITH_ROOT" "$convert" <<'PY'
import os, shlex, shutil, subprocess, sys, time

work, shared, root, convert = sys.argv[1:5]
score = os.path.join(shared, "tools", "formats", "score.py")
ours = "sh " + shlex.quote(os.path.join(root, "bench", "convert_to.sh")) + " " + shlex.quote(convert) + " {in} {out}"
mutool = "mutool draw -q -F txt -o {out} {in}"
pandoc = "pandoc -t plain --wrap=none -o {out} {in}"
peers = {
    "odt": [("odt2txt", "odt2txt {in} > {out}"), ("pandoc", pandoc)],
    "epub": [("pandoc", pandoc), ("mutool", mutool)],
    "fb2": [("pandoc", pandoc), ("mutool", mutool)],
    "pptx": [],
    "xps": [("mutool", mutool)],
}

quality = []  # (format, peer, files, ok, crash, hang, dice, recall, seconds)
speed = []    # (format, files, our seconds in one call, fastest peer, its seconds)
for fmt, others in peers.items():
    folder = os.path.join(work, fmt)
    corpus = os.path.join(folder, fmt)
    shutil.copytree(os.path.join(shared, "corpus", "formats", fmt), corpus)
    subprocess.run(["chmod", "-R", "u+w", folder], check=True)
    command = [sys.executable, score, folder, "--peer", "plainsmith", ours]
    for name, template in others:
        command += ["--peer", name, template]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    for line in output.splitlines():
        cells = line.split()
        if len(cells) == 9 and cells[0] == fmt:
            quality.append(cells)
    shutil.rmtree(os.path.join(corpus, "txt"), ignore_errors=True)

    # The whole folder in one call, as a user with an archive runs it.
    files = [os.path.join(corpus, n) for n in sorted(os.listdir(corpus))
             if n.endswith("." + fmt) and not n.endswith(".ref.txt")]
    start = time.monotonic()
    subprocess.run([convert, "--quiet", "--no-ocr", *files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.monotonic() - start
    timed = [(float(c[8]), c[1]) for c in quality if c[0] == fmt and c[1] != "plainsmith"]
    fastest = min(timed) if timed else (None, "-")
    speed.append((fmt, len(files), took, fastest[1], fastest[0]))

print("| format | tool | ok / files | crashes | hangs | Dice | recall | seconds (a process per file) |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
for fmt, peer, files, ok, crash, hang, dice, recall, seconds in quality:
    print(f"| {fmt} | {peer} | {ok} / {files} | {crash} | {hang} | {dice} | {recall} | {seconds} |")
print()
print("| format | files | plainsmith-convert, one call (s) | fastest peer | its seconds | ratio (goal <= 0.5) |")
print("|---|---:|---:|---|---:|---:|")
for fmt, files, took, peer, seconds in speed:
    ratio = f"{took / seconds:.2f}" if seconds else "-"
    shown = f"{seconds:.2f}" if seconds else "-"
    print(f"| {fmt} | {files} | {took:.2f} | {peer} | {shown} | {ratio} |")
PY
