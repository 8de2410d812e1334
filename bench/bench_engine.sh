#!/usr/bin/env bash
# Times the conversion engine against its peers in one run, one process per file:
#   PDF:  plainsmith-convert, `mutool draw -F txt` and `pdftotext` over corpus/pdf/speed;
#   DOCX: plainsmith-convert and a python-docx paragraph dump over corpus/docx (normal, tricky, large).
# Prints each tool's total time (best of ROUNDS per file), the ratios, the peak memory of any one process,
# and one plainsmith-convert process over each whole set. plainsmith-convert runs twice on PDFs: with OCR
# turned off, like its peers, and as shipped, reading the textless pages of the scans with Tesseract.
# Goals: PDF <= 0.8x mutool and about 1/3 of pdftotext; DOCX <= 0.05x python-docx; peak memory < 200 MB.
#
# Usage: bench/bench_engine.sh [ROUNDS]     (default 3)
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
# The corpus is copied to a temporary folder first: plainsmith writes txt/ beside its inputs.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

rounds="${1:-3}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
PLAINSMITH_BUILD_TYPE=Release plainsmith_build "$PLAINSMITH_ROOT/build-release" -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pdf" "$work/docx" "$work/out"
cp "$shared"/corpus/pdf/speed/*.pdf "$work/pdf/"
for set in normal tricky large; do
    mkdir -p "$work/docx/$set"
    cp "$shared/corpus/docx/$set/"*.docx "$work/docx/$set/"
done

/usr/bin/python3 - "$rounds" "$work" "$PLAINSMITH_ROOT/build-release/src/plainsmith-convert" \
    "$shared/tools/docx/peers/pydocx_paras.py" <<'PY'
import glob, os, subprocess, sys, time

rounds, work, convert, pydocx = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
out = os.path.join(work, "out", "peer.txt")
rssfile = os.path.join(work, "out", "rss")

# Pointing Tesseract at an empty data folder turns OCR off: the like-for-like
# comparison with tools that do no OCR.
no_ocr = dict(os.environ, TESSDATA_PREFIX=os.path.join(work, "out", "no-tessdata"))
os.makedirs(no_ocr["TESSDATA_PREFIX"], exist_ok=True)

def run(argv, env=None):
    """Wall seconds and peak RSS (MiB) of one process; GNU time reports the command's own maximum."""
    t0 = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rssfile] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - t0
    with open(rssfile) as f:
        rss = int(f.read().split()[-1]) / 1024.0
    return wall, rss

def bench(title, files, tools, peers):
    """tools: (name, argv of a path, environment or None); ratios are against the named peers."""
    best = {name: {} for name, _, _ in tools}
    peak = {name: 0.0 for name, _, _ in tools}
    for _ in range(rounds):
        for path in files:
            for name, argv, env in tools:   # interleaved, so load on the machine hits every tool alike
                wall, rss = run(argv(path), env)
                best[name][path] = min(best[name].get(path, wall), wall)
                peak[name] = max(peak[name], rss)
    totals = {name: sum(best[name].values()) for name, _, _ in tools}
    print(f"\n{title}: {len(files)} files, one process per file, best of {rounds} per file")
    print(f"  {'tool':26} {'total s':>8} " + " ".join(f"{'/' + n:>13}" for n in peers) + f" {'peak MiB':>9}")
    for name, _, _ in tools:
        ratios = " ".join(f"{totals[name] / totals[n]:12.2f}x" for n in peers)
        print(f"  {name:26} {totals[name]:8.2f} {ratios} {peak[name]:9.1f}")
    for label, env in (("without OCR", no_ocr), ("with OCR", None)):
        wall, rss = run([convert, "--quiet"] + files, env)
        print(f"  one plainsmith-convert process over all {len(files)} files, {label}: {wall:.2f} s, peak {rss:.1f} MiB")

pdfs = sorted(glob.glob(os.path.join(work, "pdf", "*.pdf")))
bench("PDF (corpus/pdf/speed)", pdfs, [
    ("plainsmith-convert", lambda p: [convert, "--quiet", p], no_ocr),
    ("plainsmith-convert + OCR", lambda p: [convert, "--quiet", p], None),
    ("mutool", lambda p: ["mutool", "draw", "-q", "-F", "txt", "-o", out, p], None),
    ("pdftotext", lambda p: ["pdftotext", p, out], None),
], ["mutool", "pdftotext"])

docxs = sorted(glob.glob(os.path.join(work, "docx", "*", "*.docx")))
bench("DOCX (corpus/docx normal, tricky, large)", docxs, [
    ("plainsmith-convert", lambda p: [convert, "--quiet", p], None),
    ("python-docx", lambda p: ["/usr/bin/python3", pydocx, p, out], None),
], ["python-docx"])
PY
