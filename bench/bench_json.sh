#!/usr/bin/env bash
# The JSON output against the text output, in one run:
#   1. --to json against --to text over corpus/pdf/speed and the DOCX corpus (normal, tricky, large), OCR off,
#      --jobs 1, the best of PASSES alternating passes of each (goal: at most 1.1x), in wall-clock time and in
#      processor time (the converter's and its workers');
#   2. metadata: title and author against `pdfinfo` (PDFs of corpus/pdf) and python-docx's core_properties
#      (the DOCX corpus), counted where the peer gives one; creation and modification dates parsed wherever
#      `pdfinfo` shows one; the same for the Word 97-2003 files of corpus/formats/doc against olefile;
#   3. language: the guess on the corpus's Arabic, Chinese, Japanese, Cyrillic, German and English files
#      (told by the PDF MANIFEST's kinds and the DOCX MANIFEST's notes), counted on files with more than 500
#      words of text.
# With --byte-identical OTHER_CONVERT it also compares every text output of corpus/pdf/speed, corpus/pdf/quality
# and the DOCX corpus with those of another build (the one before a change), and prints the count.
#
# Usage: bench/bench_json.sh [PASSES] [--byte-identical OTHER_CONVERT]     (default 3 passes)
# PLAINSMITH_SHARED: the shared folder with corpus/ (default: ../shared beside the repository).
# PLAINSMITH_CONVERT: a built plainsmith-convert to time (default: a Release build in build-release).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

passes="${1:-3}"
other="-"
if [ "${2:-}" = "--byte-identical" ]; then
    other="$3"
fi
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
convert="${PLAINSMITH_CONVERT:-}"
if [ -z "$convert" ]; then
    PLAINSMITH_BUILD_TYPE=Release plainsmith_build "$PLAINSMITH_ROOT/build-release" -DPLAINSMITH_BUILD_TESTS=OFF \
        >/dev/null
    convert="$PLAINSMITH_ROOT/build-release/src/plainsmith-convert"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$convert" "$shared" "$work" "$passes" "$other" <<'PY'
import csv, glob, json, os, re, resource, shutil, subprocess, sys, time

convert, shared, work, passes, other = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
corpus = os.path.join(shared, "corpus")
print(f"load average at start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")

docx_sets = [os.path.join(corpus, "docx", d) for d in ("normal", "tricky", "large")]
timed = [os.path.join(corpus, "pdf", "speed")] + docx_sets

def convert_all(kind, out):
    """Wall-clock seconds, and processor seconds of the converter and its workers (user and system): on a
    shared machine the second tells the work done when other loads stretch the first."""
    shutil.rmtree(out, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([convert, "--quiet", "--no-ocr", "--jobs", "1", "--to", kind, "-o", out] + timed,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

best = {"text": [float("inf")] * 2, "json": [float("inf")] * 2}
for _ in range(passes):
    for kind in ("text", "json"):
        measured = convert_all(kind, os.path.join(work, kind))
        best[kind] = [min(b, m) for b, m in zip(best[kind], measured)]
print(f"1. --to json {best['json'][0]:.2f} s, --to text {best['text'][0]:.2f} s over pdf/speed and the DOCX corpus: "
      f"{best['json'][0] / best['text'][0]:.3f}x (goal: at most 1.1x); processor time {best['json'][1]:.2f} s "
      f"against {best['text'][1]:.2f} s: {best['json'][1] / best['text'][1]:.3f}x")

# One JSON object per document of the whole corpus, by source.
out = subprocess.run([convert, "--quiet", "--to", "json", "--stdout", os.path.join(corpus, "pdf"),
                      os.path.join(corpus, "docx")], capture_output=True).stdout
documents = {}
for line in out.splitlines():
    document = json.loads(line)
    documents[document["source"]] = document

def normal(text):
    return re.sub(r"\s+", " ", text or "").strip()

agree = {"title": [0, 0], "author": [0, 0]}
dates = [0, 0]
disagreements = []
for source, document in sorted(documents.items()):
    meta = document["metadata"]
    if document["format"] == "pdf":
        info = subprocess.run(["pdfinfo", "-isodates", source], capture_output=True, text=True,
                              errors="replace").stdout
        fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
        peer = {"title": fields.get("Title", "").strip(), "author": fields.get("Author", "").strip()}
        for name in ("CreationDate", "ModDate"):
            if fields.get(name, "").strip():
                dates[1] += 1
                parsed = bool(meta["created" if name == "CreationDate" else "modified"])
                dates[0] += parsed
                if not parsed:
                    disagreements.append(f"   {source}: {name} {fields[name].strip()!r} not parsed "
                                         f"(raw {meta.get('raw')!r})")
    else:
        try:
            import docx, zipfile
            # python-docx makes up a title ("Word Document") for a package without core properties.
            if "docProps/core.xml" not in zipfile.ZipFile(source).namelist():
                continue
            core = docx.Document(source).core_properties
            peer = {"title": core.title or "", "author": core.author or ""}
        except Exception:
            continue
    for field in ("title", "author"):
        if normal(peer[field]):
            agree[field][1] += 1
            if normal(peer[field]) == normal(meta[field]):
                agree[field][0] += 1
            else:
                disagreements.append(f"   {source}: {field} {peer[field]!r} / {meta[field]!r}")
print(f"2. title agrees on {agree['title'][0]} of {agree['title'][1]} files where the peer gives one, "
      f"author on {agree['author'][0]} of {agree['author'][1]}; dates parsed: {dates[0]} of {dates[1]} "
      f"shown by pdfinfo")
for line in disagreements:
    print(line)

# Word 97-2003 files: title and author against olefile's reading of the summary information (its strings
# decoded in the set's code page), creation dates wherever it shows one.
doc_folder = os.path.join(corpus, "formats", "doc")
if os.path.isdir(doc_folder):
    import olefile
    out = subprocess.run([convert, "--quiet", "--to", "json", "--stdout", doc_folder], capture_output=True).stdout
    agree = {"title": [0, 0], "author": [0, 0]}
    dates = [0, 0]
    disagreements = []
    for line in out.splitlines():
        document = json.loads(line)
        meta = document["metadata"]
        try:
            summary = olefile.OleFileIO(document["source"]).get_metadata()
        except Exception:
            continue
        page = (summary.codepage or 1252) & 0xFFFF  # olefile reads it signed: 65001 as -535
        for field in ("title", "author"):
            value = getattr(summary, field)
            if isinstance(value, bytes):
                try:
                    value = value.decode("utf-16-le" if page == 1200 else f"cp{page}", errors="replace")
                except LookupError:  # a code page Python does not know: Windows-1252, as Plainsmith reads it
                    value = value.decode("cp1252", errors="replace")
            value = normal((value or "").replace("\0", ""))
            if value:
                agree[field][1] += 1
                if value == normal(meta[field]):
                    agree[field][0] += 1
                else:
                    disagreements.append(f"   {document['source']}: {field} {value!r} / {meta[field]!r}")
        # A zero FILETIME (1601-01-01) is no date.
        if summary.create_time and summary.create_time.year > 1601:
            dates[1] += 1
            dates[0] += bool(meta["created"])
            if not meta["created"]:
                disagreements.append(f"   {document['source']}: created {summary.create_time} / None")
    print(f"2b. DOC title agrees with olefile on {agree['title'][0]} of {agree['title'][1]} files where it gives "
          f"one, author on {agree['author'][0]} of {agree['author'][1]}; creation dates {dates[0]} of {dates[1]}")
    for line in disagreements:
        print(line)

expected_by_word = [("arabic", "ar"), ("chinese", "zh"), ("japanese", "ja"), ("russian", "ru"), ("cyrillic", "ru"),
                    ("german", "de"), ("english", "en"), ("hebrew", "he")]
right = total = 0
# The PDFs by their MANIFEST's kind (and the English books by name), the DOCX files by their MANIFEST's note.
labelled = []
with open(os.path.join(corpus, "pdf", "MANIFEST.tsv"), encoding="utf-8") as rows:
    for row in csv.DictReader(rows, delimiter="\t"):
        kind = row["kind"].lower()
        expected = next((tag for word, tag in expected_by_word if word in kind), None)
        if expected is None:
            expected = "en" if row["file"].startswith(("speed/debian-", "speed/handbook-", "quality/curated/")) and \
                "." not in os.path.basename(row["file"])[:-4] else None
        labelled.append((os.path.join("pdf", row["file"]), expected))
with open(os.path.join(corpus, "docx", "MANIFEST.tsv"), encoding="utf-8") as rows:
    for row in csv.DictReader(rows, delimiter="\t"):
        note = row["note"].lower()
        # Notes that name two languages or scripts say nothing of the main one.
        tags = {tag for word, tag in expected_by_word if word in note}
        labelled.append((os.path.join("docx", row["file"]), tags.pop() if len(tags) == 1 else None))
for file, expected in labelled:
    document = documents.get(os.path.join(corpus, file))
    if expected is None or document is None:
        continue
    words = sum(len(page["text"].split()) for page in document["pages"])
    if words <= 500:
        continue
    total += 1
    guessed = document["metadata"]["language"] or ""
    ok = guessed.split("-")[0] == expected
    right += ok
    print(f"   {'ok ' if ok else 'BAD'} {file}: {guessed or 'null'} (expected {expected}, {words} words)")
print(f"3. language right on {right} of {total} files with more than 500 words")

if other != "-":
    sets = [os.path.join(corpus, "pdf", "speed"), os.path.join(corpus, "pdf", "quality"), os.path.join(corpus, "docx")]
    for name, program in (("before", other), ("after", convert)):
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
        subprocess.run([program, "--quiet", "-o", os.path.join(work, name)] + sets,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    same = differ = 0
    for root, _, files in os.walk(os.path.join(work, "before")):
        for f in files:
            a = os.path.join(root, f)
            b = os.path.join(work, "after", os.path.relpath(a, os.path.join(work, "before")))
            if os.path.exists(b) and open(a, "rb").read() == open(b, "rb").read():
                same += 1
            else:
                differ += 1
                print(f"   differs: {os.path.relpath(a, os.path.join(work, 'before'))}")
    after = sum(len(files) for _, _, files in os.walk(os.path.join(work, "after")))
    print(f"4. text outputs byte-identical: {same}, different or missing: {differ}, outputs after: {after}")
PY
