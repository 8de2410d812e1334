#!/usr/bin/env bash
# The Markdown output of DOCX files against pandoc's, in one run, over corpus/docx/normal:
#   1. structure: headings (level and text), list items and table cells as sets per file, each compared with
#      the same sets of pandoc's reading of the file (`pandoc -f docx -t json`, the tree its `-t gfm` writer
#      walks); our Markdown is read back with `pandoc -f gfm`. F1 per file, averaged over the files where
#      either side has any (goal: at least 0.95 each);
#   2. words: the Markdown rendered by cmark-gfm (GitHub's tables and strike-through), markup stripped, against
#      the text output less the list labels that became list markers, a note's number standing for its mark;
#      word Dice per file, averaged (goal: at least 0.99);
#   3. speed: --to markdown against --to text over the same files, OCR off, --jobs 1, the best of PASSES
#      alternating passes of each (goal: at most 1.15x), with pandoc -t gfm's time beside it;
#   4. PDF headings: on the PDFs of corpus/pdf/speed and corpus/pdf/quality that have an outline (as `mutool show
#      FILE outline` lists it), recall of the outline's entries as headings and precision of the headings
#      (goals: at least 0.9 and 0.8), each entry matched by its title, case, spacing and section number aside;
#   5. PDF structure without an outline: the headings and list items written for each PDF of corpus/pdf/speed and
#      corpus/pdf/quality that has none, with the lines left out as running headers, footers and page numbers
#      (the figures to set against a hand check of the rendered pages);
#   6. PDF speed: --to markdown against --to text over corpus/pdf/speed, OCR off, --jobs 1, the best of PASSES
#      alternating passes of each (goal: at most 1.15x).
# With "formats" instead, measures 1 and 2 over corpus/formats/{rtf,epub,doc}: RTF and EPUB against pandoc's
# reading of the same files; Word 97-2003 against pandoc's reading of LibreOffice's DOCX of each file
# (`soffice --headless --convert-to docx`), as pandoc reads no .doc.
#
# Usage: bench/bench_markdown.sh [PASSES]     (default 3 passes)
#        bench/bench_markdown.sh formats
# PLAINSMITH_SHARED: the shared folder with corpus/ (default: ../shared beside the repository).
# PLAINSMITH_CONVERT: a built plainsmith-convert to time (default: a Release build in build-release).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

mode=docx
if [ "${1:-}" = formats ]; then
    mode=formats
    shift
fi
passes="${1:-3}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}" cmark-gfm
convert="${PLAINSMITH_CONVERT:-}"
if [ -z "$convert" ]; then
    PLAINSMITH_BUILD_TYPE=Release plainsmith_build "$PLAINSMITH_ROOT/build-release" -DPLAINSMITH_BUILD_TESTS=OFF \
        >/dev/null
    convert="$PLAINSMITH_ROOT/build-release/src/plainsmith-convert"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$convert" "$shared" "$work" "$passes" "$mode" <<'PY'
import collections, glob, html, json, os, re, shutil, subprocess, sys, time

convert, shared, work, passes, mode = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
folder = os.path.join(shared, "corpus", "docx", "normal")
files = sorted(glob.glob(os.path.join(folder, "*.docx")))
if mode == "docx":
    print(f"load average at start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; {len(files)} files")

def run_convert(kind, out, source=folder):
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    subprocess.run([convert, "--quiet", "--no-ocr", "--jobs", "1", "--to", kind, "-o", out, source],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start

def output_of(kind, source, under=None):
    suffix = ".txt" if kind == "text" else ".md"
    # -o mirrors each file's path below the folder given: these sit at its top.
    path = os.path.join(under or os.path.join(work, kind), os.path.splitext(os.path.basename(source))[0] + suffix)
    try:
        return open(path, encoding="utf-8").read()
    except OSError:
        return None

def words(text):
    return text.split()

def inline_text(inlines):
    out = []
    for node in inlines:
        kind, content = node["t"], node.get("c")
        if kind == "Str":
            out.append(content)
        elif kind in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif kind in ("Emph", "Strong", "Strikeout", "Underline", "SmallCaps", "Superscript", "Subscript"):
            out.append(inline_text(content))
        elif kind in ("Link", "Image", "Span", "Quoted", "Cite"):
            out.append(inline_text(content[1]))
        elif kind == "Code":
            out.append(content[1])
        elif kind == "RawInline":
            out.append(" ")
        elif kind == "Math":
            out.append(content[1])
    return "".join(out)

# Labels our Markdown keeps as text where the numbering is not 1, 2, 3 ("a)", "iv.", "1.2.", "1.1"): left out
# on both sides, so items compare by their words.
label = re.compile(r"^\(?([0-9]+(\.[0-9]+)*[.)]?|[ivxlcdm]+[.)]|[a-z][.)])\s+", re.I)

def normal(text):
    return label.sub("", " ".join(text.split()))

def collect(block, found):
    kind, content = block["t"], block.get("c")
    if kind in ("Plain", "Para"):
        found.append(normal(inline_text(content)))
    elif kind == "Header":
        found.append(normal(inline_text(content[2])))
    elif kind in ("BulletList", "OrderedList"):
        for item in (content if kind == "BulletList" else content[1]):
            for b in item:
                collect(b, found)
    elif kind in ("BlockQuote", "Div"):
        for b in (content if kind == "BlockQuote" else content[1]):
            collect(b, found)

def structure(tree):
    headings, items, cells = set(), set(), set()
    def walk(blocks):
        for block in blocks:
            kind, content = block["t"], block.get("c")
            if kind == "Header":
                headings.add((content[0], normal(inline_text(content[2]))))
            elif kind in ("BulletList", "OrderedList"):
                for item in (content if kind == "BulletList" else content[1]):
                    own = [b for b in item if b["t"] in ("Plain", "Para")]
                    if own:
                        items.add(normal(inline_text(own[0]["c"])))
                    walk([b for b in item if b["t"] not in ("Plain", "Para")])
            elif kind == "Table":
                # pandoc 2.10 and later: [attr, caption, colspecs, head, bodies, foot]
                head, bodies, foot = content[3], content[4], content[5]
                rows = head[1] + [row for body in bodies for row in body[2] + body[3]] + foot[1]
                for row in rows:
                    for cell in row[1]:
                        found = []
                        for b in cell[4]:
                            collect(b, found)
                        text = " ".join(" ".join(found).split())
                        if text:
                            cells.add(text)
            elif kind in ("BlockQuote",):
                walk(content)
            elif kind == "Div":
                walk(content[1])
    walk(tree["blocks"])
    headings.discard((1, ""))
    items.discard("")
    return {"headings": headings, "list items": items, "table cells": cells}

def pandoc_tree(args, data=None):
    result = subprocess.run(["pandoc"] + args + ["-t", "json"], input=data, capture_output=True)
    return json.loads(result.stdout) if result.returncode == 0 else None

def f1(ours, theirs):
    if not ours and not theirs:
        return None
    return 2 * len(ours & theirs) / (len(ours) + len(theirs))

def rendered_words(markdown):
    rendered = subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "--unsafe"],
                              input=markdown.encode(), capture_output=True).stdout.decode()
    # Line breaks and blocks part words; emphasis and links do not.
    rendered = re.sub(r"<(br|/?(p|h[1-6]|li|ul|ol|table|thead|tbody|tr|td|th|blockquote|pre))\b[^>]*>", " ", rendered)
    rendered = re.sub(r"<[^>]*>", "", rendered)
    rendered = re.sub(r"\[\^([0-9]+)\]:?", r"\1", html.unescape(rendered))
    return words(rendered)

# The labels of bulleted (any one symbol) and 1, 2, 3 numbered items, which Markdown writes as list markers.
list_label = re.compile(r"^ +([0-9]+\.|[^\w\s]|o) ", re.M)

def dice(a, b):
    if not a and not b:
        return 1.0
    common = sum((collections.Counter(a) & collections.Counter(b)).values())
    return 2 * common / (len(a) + len(b))

def compare_formats():
    """Structure and words of the Markdown of each format of corpus/formats against pandoc's reading."""
    for kind, reader in (("rtf", "rtf"), ("epub", "epub"), ("doc", "docx")):
        source = os.path.join(shared, "corpus", "formats", kind)
        inputs = sorted(glob.glob(os.path.join(source, "*." + kind)))
        outputs = {}
        for output in ("text", "markdown"):
            outputs[output] = os.path.join(work, kind + "-" + output)
            subprocess.run([convert, "--quiet", "--no-ocr", "--to", output, "-o", outputs[output], source],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        references = {f: f for f in inputs}
        if kind == "doc":
            converted = os.path.join(work, "doc-docx")
            profile = "file://" + os.path.join(work, "soffice-profile")
            subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "docx",
                            "--outdir", converted] + inputs, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=3600)
            references = {f: os.path.join(converted, os.path.splitext(os.path.basename(f))[0] + ".docx")
                          for f in inputs}
        scores = collections.defaultdict(list)
        dices, lowest, worst = [], [], []
        for f in inputs:
            markdown = output_of("markdown", f, outputs["markdown"])
            text = output_of("text", f, outputs["text"])
            reference = pandoc_tree(["-f", reader, references[f]]) if os.path.exists(references[f]) else None
            if markdown is None or text is None or reference is None:
                continue
            ours = structure(pandoc_tree(["-f", "gfm"], markdown.encode()))
            theirs = structure(reference)
            for name in ours:
                score = f1(ours[name], theirs[name])
                if score is not None:
                    scores[name].append(score)
                    worst.append((score, name, os.path.basename(f), len(ours[name]), len(theirs[name])))
            dices.append(dice(rendered_words(markdown), words(list_label.sub("", text))))
            lowest.append((dices[-1], os.path.basename(f)))
        against = "pandoc" if kind != "doc" else "pandoc reading LibreOffice's DOCX"
        print(f"{kind}: {len(dices)} of {len(inputs)} files; structure against {against} (mean F1, files with any):")
        for name in ("headings", "list items", "table cells"):
            values = scores[name]
            mean = sum(values) / len(values) if values else float("nan")
            print(f"   {name}: {mean:.3f} over {len(values)} files")
        print("   lowest: " + "; ".join(f"{n} {name} {s:.2f} ({a} ours, {b} pandoc's)"
                                        for s, name, n, a, b in sorted(worst)[:6]))
        if dices:
            print(f"   word Dice of the rendered Markdown against the text output: {sum(dices) / len(dices):.4f} mean, "
                  f"{min(dices):.4f} lowest (goal >= 0.99); lowest: "
                  + "; ".join(f"{name} {score:.3f}" for score, name in sorted(lowest)[:4]))

if mode == "formats":
    compare_formats()
    sys.exit(0)

best = {"text": float("inf"), "markdown": float("inf")}
for _ in range(passes):
    for kind in best:
        best[kind] = min(best[kind], run_convert(kind, os.path.join(work, kind)))
start = time.monotonic()
for f in files:
    subprocess.run(["pandoc", "-f", "docx", "-t", "gfm", f], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
pandoc_seconds = time.monotonic() - start

scores = collections.defaultdict(list)
dices = []
lowest = []
worst = []
for f in files:
    markdown, text = output_of("markdown", f), output_of("text", f)
    reference = pandoc_tree(["-f", "docx", f])
    if markdown is None or text is None or reference is None:
        continue
    ours = structure(pandoc_tree(["-f", "gfm"], markdown.encode()))
    theirs = structure(reference)
    for name in ours:
        score = f1(ours[name], theirs[name])
        if score is not None:
            scores[name].append(score)
            worst.append((score, name, os.path.basename(f), len(ours[name]), len(theirs[name])))
    dices.append(dice(rendered_words(markdown), words(list_label.sub("", text))))
    lowest.append((dices[-1], os.path.basename(f)))

print(f"1. structure against pandoc over {len(dices)} files (mean F1, files with any; goal >= 0.95):")
for name in ("headings", "list items", "table cells"):
    values = scores[name]
    mean = sum(values) / len(values) if values else float("nan")
    print(f"   {name}: {mean:.3f} over {len(values)} files")
print("   lowest: " + "; ".join(f"{n} {name} {s:.2f} ({a} ours, {b} pandoc's)"
                                for s, name, n, a, b in sorted(worst)[:8]))
print(f"2. word Dice of the rendered Markdown against the text output: {sum(dices) / len(dices):.4f} mean, "
      f"{min(dices):.4f} lowest (goal >= 0.99); lowest: "
      + "; ".join(f"{name} {score:.3f}" for score, name in sorted(lowest)[:5]))
print(f"3. --to markdown {best['markdown']:.2f} s, --to text {best['text']:.2f} s: "
      f"{best['markdown'] / best['text']:.3f}x (goal: at most 1.15x); pandoc -t gfm {pandoc_seconds:.2f} s")

def heading_key(text):
    text = re.sub(r"^[0-9]+(\.[0-9]+)*\.?\s+", "", text.strip())
    return "".join(text.split()).casefold()

entries_total = entries_found = headings_total = headings_right = files_with_outline = 0
for folder in ("speed", "quality"):
    for pdf in sorted(glob.glob(os.path.join(shared, "corpus", "pdf", folder, "*.pdf"))):
        outline = subprocess.run(["mutool", "show", pdf, "outline"], capture_output=True, text=True,
                                 errors="replace").stdout
        titles = [m.group(1) for m in re.finditer(r'^[|+-]\t+"(.*)"\t', outline, re.M)]
        if not titles:
            continue
        files_with_outline += 1
        markdown = subprocess.run([convert, "--quiet", "--no-ocr", "--to", "markdown", "--stdout", pdf],
                                  capture_output=True, text=True, errors="replace").stdout
        # A heading's text as written: a backslash escapes a character.
        headings = [re.sub(r"\\(.)", r"\1", line.lstrip("#").strip()) for line in markdown.splitlines()
                    if re.match(r"#{1,6} ", line)]
        keys = collections.Counter(heading_key(title) for title in titles)
        found = collections.Counter(heading_key(h) for h in headings)
        entries_total += len(titles)
        entries_found += sum((keys & found).values())
        headings_total += len(headings)
        headings_right += sum(1 for h in headings if heading_key(h) in keys)
print(f"4. PDF headings on {files_with_outline} files with an outline: recall {entries_found / max(1, entries_total):.3f} "
      f"of {entries_total} entries (goal >= 0.9), precision {headings_right / max(1, headings_total):.3f} "
      f"of {headings_total} headings (goal >= 0.8)")

print("5. PDFs without an outline: headings, list items, lines left out of the Markdown (file: headings/items/left out)")
rows = []
for folder in ("speed", "quality"):
    for pdf in sorted(glob.glob(os.path.join(shared, "corpus", "pdf", folder, "**", "*.pdf"), recursive=True)):
        outline = subprocess.run(["mutool", "show", pdf, "outline"], capture_output=True, text=True,
                                 errors="replace").stdout
        if re.search(r'^[|+-]\t+"', outline, re.M):
            continue
        run = lambda kind: subprocess.run([convert, "--quiet", "--no-ocr", "--to", kind, "--stdout", pdf],
                                          capture_output=True, text=True, errors="replace").stdout
        markdown, text = run("markdown"), run("text")
        if not text.strip():
            continue
        heads = sum(1 for line in markdown.splitlines() if re.match(r"#{1,6} ", line))
        items = sum(1 for line in markdown.splitlines() if re.match(r" *([-*+]|[0-9]+[.)]) ", line))
        # Lines of the text whose words the Markdown lacks: left out as running lines.
        kept = collections.Counter(words(re.sub(r"\\(.)", r"\1", markdown)))
        gone = 0
        for line in text.splitlines():
            need = collections.Counter(words(line))
            if need and (need - kept):
                gone += 1
            else:
                kept -= need
        rows.append(f"{os.path.basename(pdf)} {heads}/{items}/{gone}")
print("   " + "; ".join(rows))

pdf_folder = os.path.join(shared, "corpus", "pdf", "speed")
pdf_best = {"text": float("inf"), "markdown": float("inf")}
for _ in range(passes):
    for kind in pdf_best:
        pdf_best[kind] = min(pdf_best[kind], run_convert(kind, os.path.join(work, "pdf-" + kind), pdf_folder))
print(f"6. PDF (corpus/pdf/speed): --to markdown {pdf_best['markdown']:.2f} s, --to text {pdf_best['text']:.2f} s: "
      f"{pdf_best['markdown'] / pdf_best['text']:.3f}x (goal: at most 1.15x)")
PY
