#!/usr/bin/env bash
# OCR of pages without text, in one run:
#  1. Speed: every PDF of corpus/pdf/speed on whose pages MuPDF finds no text (the scans and image-only files),
#     plus a dense 4-page scan made from a manual's text pages, converted by plainsmith-convert on all cores
#     and pinned to one core (`taskset -c 0`), against the peer `mutool draw -r 300 -c gray` + `tesseract`
#     command line on the same pages, one page after another. Pages per second, the words each found, and how
#     far the two agree (same engine: this checks our rendering and set-up).
#  2. Engine load: one conversion of image pages too small to hold text, with and without language data.
#  3. Word accuracy: the corpus has no ground truth for its scans, so text pages of English PDFs in the same
#     folder are turned into scans (rendered at 300 dpi in grey, put back into an image-only PDF) and the OCR
#     text is scored against the page's own text layer: word recall (bag of words) and 2*LCS/(len+len) over
#     word sequences (reading order counts). Clean renderings: an upper bound for paper scans.
#  4. Render resolution: word recall of the same made scans rendered at 300 and at 200 dpi and read by the
#     tesseract command (the engine and page layout mode plainsmith-convert uses).
#
# Usage: bench/bench_ocr.sh [ROUNDS]     (default 1; best of ROUNDS per timing)
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

rounds="${1:-1}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
# Only the converter is needed.
cmake -S "$PLAINSMITH_ROOT" -B "$PLAINSMITH_ROOT/build-release" -DCMAKE_BUILD_TYPE=Release \
    -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$PLAINSMITH_ROOT/build-release" --target plainsmith-convert --parallel "$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$rounds" "$work" "$shared" "$PLAINSMITH_ROOT/build-release/src/plainsmith-convert" <<'PY'
import collections, glob, os, re, shutil, subprocess, sys, time, zipfile

rounds, work, shared, convert = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
speed = os.path.join(shared, "corpus", "pdf", "speed")
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def timed(argv, env=None):
    """Best wall seconds of ROUNDS runs."""
    best = None
    for _ in range(rounds):
        t0 = time.perf_counter()
        subprocess.run(argv, env=env, **quiet)
        wall = time.perf_counter() - t0
        best = wall if best is None else min(best, wall)
    return best

def env_with(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env

def pages_of(pdf):
    """Page texts as MuPDF extracts them."""
    out = subprocess.run(["mutool", "draw", "-q", "-F", "txt", pdf], capture_output=True).stdout
    pages = out.decode("utf-8", "replace").split("\f\n")
    return pages[:-1] if pages and pages[-1] == "" else pages

def words(text):
    return re.findall(r"\w+", text.lower())

def recall(truth, found):
    t, f = collections.Counter(truth), collections.Counter(found)
    return sum(min(n, f[w]) for w, n in t.items()) / max(1, len(truth))

def lcs_ratio(a, b):
    if not a and not b:
        return 1.0
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for j, y in enumerate(b):
            cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
        prev = cur
    return 2.0 * prev[-1] / (len(a) + len(b))

def plainsmith_text(pdf, env=None, prefix=()):
    """plainsmith-convert's text and best time; it writes txt/NAME.txt beside the input."""
    wall = timed([*prefix, convert, "--quiet", pdf], env)
    txt = os.path.join(os.path.dirname(pdf), "txt", os.path.splitext(os.path.basename(pdf))[0] + ".txt")
    text = open(txt, encoding="utf-8").read() if os.path.exists(txt) else ""
    if os.path.exists(txt):
        os.remove(txt)
    return text, wall

def peer_text(pdf, page_numbers):
    """mutool renders each page at 300 dpi in grey, the tesseract command reads it."""
    texts, total = [], 0.0
    for n in page_numbers:
        png = os.path.join(work, "page.png")
        best, text = None, ""
        for _ in range(rounds):
            t0 = time.perf_counter()
            subprocess.run(["mutool", "draw", "-q", "-r", "300", "-c", "gray", "-o", png, pdf, str(n)], **quiet)
            text = subprocess.run(["tesseract", png, "-"], capture_output=True).stdout.decode("utf-8", "replace")
            wall = time.perf_counter() - t0
            best = wall if best is None else min(best, wall)
        texts.append(text)
        total += best
    return "\n".join(texts), total

def make_scan(pdf, numbers, target, dpi=300):
    """An image-only PDF of the given pages, rendered in grey (MuPDF reads a zip of pictures as pages)."""
    cbz = os.path.join(work, "pages.cbz")
    with zipfile.ZipFile(cbz, "w") as pictures:
        for n in numbers:
            png = os.path.join(work, "page.png")
            subprocess.run(["mutool", "draw", "-q", "-r", str(dpi), "-c", "gray", "-o", png, pdf, str(n)], **quiet)
            pictures.write(png, f"{n:05}.png")
    subprocess.run(["mutool", "convert", "-O", "compress", "-o", target, cbz], **quiet)
    assert not "".join(pages_of(target)).strip(), "the made scan must have no text layer"

# 1. Speed on the corpus's pages without text, and on a dense scan of several pages.
scans = os.path.join(work, "scans")
os.makedirs(scans)
rows = []
for pdf in sorted(glob.glob(os.path.join(speed, "*.pdf"))):
    pages = pages_of(pdf)
    blank = [i + 1 for i, p in enumerate(pages) if not p.strip()]
    if pages and len(blank) == len(pages):
        copy = os.path.join(scans, os.path.basename(pdf))
        shutil.copy(pdf, copy)
        rows.append((copy, len(pages), blank))
dense = os.path.join(scans, "made-debian-policy-p12-15.pdf")
make_scan(os.path.join(speed, "debian-policy.pdf"), [12, 13, 14, 15], dense)
rows.append((dense, 4, [1, 2, 3, 4]))

cores = len(os.sched_getaffinity(0))
print(f"\n1. PDFs without text on any page: corpus/pdf/speed and a made dense scan (best of {rounds}, {cores} cores)")
print(f"  {'file':36} {'pages':>5} {'OCRed':>5} {'all cores s':>11} {'1 core s':>8} {'peer s':>7} "
      f"{'words':>6} {'peer words':>10} {'agree':>6}")
sums = collections.Counter()
for pdf, count, blank in rows:
    text, wall = plainsmith_text(pdf)
    _, wall1 = plainsmith_text(pdf, prefix=("taskset", "-c", "0"))
    peer, peer_wall = peer_text(pdf, blank)
    ours, theirs = words(text), words(peer)
    agree = lcs_ratio(ours, theirs)
    print(f"  {os.path.basename(pdf):36} {count:5} {len(blank):5} {wall:11.2f} {wall1:8.2f} {peer_wall:7.2f} "
          f"{len(ours):6} {len(theirs):10} {agree:6.2f}")
    sums.update(pages=len(blank), ours=wall, one=wall1, peer=peer_wall)
    if ours:
        sums.update(text_pages=len(blank), text_ours=wall, text_one=wall1, text_peer=peer_wall)

def per_second(prefix, title):
    pages = sums[prefix + "pages"]
    if not pages:
        return
    ours, one, peer = (sums[prefix + key] for key in ("ours", "one", "peer"))
    print(f"  {title}: pages per second: all cores {pages / ours:.3f}, one core {pages / one:.3f}, "
          f"peer {pages / peer:.3f}; all cores / one core {one / ours:.2f}x, all cores / peer {peer / ours:.2f}x")

per_second("", f"all {sums['pages']} pages")
per_second("text_", f"the {sums['text_pages']} pages of files where OCR found words")

# 2. Engine load: pages of a few points render to a dozen pixels, so their OCR costs next to nothing.
tiny = os.path.join(scans, "sf-imagemagick-images.pdf")
if os.path.exists(tiny):
    empty = os.path.join(work, "no-tessdata")
    os.makedirs(empty)
    with_data = timed([convert, "--quiet", tiny])
    without = timed([convert, "--quiet", tiny], env_with(TESSDATA_PREFIX=empty + "/"))
    print(f"\n2. Loading the OCR engine (once per file that needs it): about {with_data - without:.2f} s "
          f"({with_data:.2f} s with language data, {without:.2f} s without)")

# 3. Word accuracy on scans made from text pages.
samples = [("debian-policy.pdf", [12, 13]), ("pm-naacl06-shinyama.pdf", [1, 2]), ("pm-i1040nr.pdf", [2]),
           ("sf-pdflatex-4-pages.pdf", [1]), ("sf-crazyones-pdfa.pdf", [1]), ("sf-multicolumn.pdf", [1])]
print("\n3. Word accuracy: text pages rendered at 300 dpi grey into image-only PDFs, OCR text against the text layer")
print(f"  {'page':36} {'words':>6} {'recall':>7} {'order':>6} {'seconds':>8}")
made = os.path.join(work, "made")
os.makedirs(made)
total_truth = total_hit = 0
ratios = []
truths = []
for name, numbers in samples:
    pdf = os.path.join(speed, name)
    if not os.path.exists(pdf):
        continue
    layer = pages_of(pdf)
    for n in numbers:
        scan = os.path.join(made, f"{os.path.splitext(name)[0]}-p{n}.pdf")
        make_scan(pdf, [n], scan)
        text, wall = plainsmith_text(scan)
        truth, found = words(layer[n - 1]), words(text)
        truths.append((scan, truth))
        r, order = recall(truth, found), lcs_ratio(truth, found)
        total_truth += len(truth)
        total_hit += r * len(truth)
        ratios.append(order)
        print(f"  {os.path.basename(scan):36} {len(truth):6} {r:7.3f} {order:6.3f} {wall:8.2f}")
print(f"  all pages: word recall {total_hit / max(1, total_truth):.3f} over {total_truth} words, "
      f"mean order-aware word score {sum(ratios) / max(1, len(ratios)):.3f}")

# 4. Render resolution: the same scans read at 300 and at 200 dpi.
print("\n4. Render resolution: word recall of the made scans rendered by mutool and read by the tesseract command")
print(f"  {'dpi':>4} {'recall':>7} {'seconds':>8}")
for dpi in (300, 200):
    hit = total = seconds = 0.0
    for scan, truth in truths:
        png = os.path.join(work, "page.png")
        t0 = time.perf_counter()
        subprocess.run(["mutool", "draw", "-q", "-r", str(dpi), "-c", "gray", "-o", png, scan, "1"], **quiet)
        text = subprocess.run(["tesseract", png, "-", "--dpi", str(dpi)], capture_output=True).stdout
        seconds += time.perf_counter() - t0
        hit += recall(truth, words(text.decode("utf-8", "replace"))) * len(truth)
        total += len(truth)
    print(f"  {dpi:4} {hit / max(1, total):7.3f} {seconds:8.2f}")
PY
