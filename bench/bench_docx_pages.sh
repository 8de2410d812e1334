#!/usr/bin/env bash
# Word documents' headers and footers: what writing them costs and gains, against an earlier build, in one run.
#   1. word Dice against LibreOffice's text (tools/docx/score.py) over corpus/docx/{normal,tricky}, before and
#      after (goal: a fall of at most 0.005). LibreOffice's export leaves headers and footers out, so every
#      header word counts against the after build; the Dice with the words of the headers and footers taken out
#      of its text shows what the body lost, and the files whose earlier text is not found whole in the later
#      one are named;
#   2. recall of header and footer words: the words of python-docx's section header and footer paragraphs
#      (bench/docx_page_furniture.py, page numbers left out) found among the words the after build writes and
#      the before build does not (goal: at least 0.98), over the files that have any;
#   3. time: the DOCX corpus (normal, tricky) in one --jobs 1 batch, and the large document alone, each build
#      in turn, ROUNDS rounds (goal: after within 1.05x of before); the median of the wall and CPU times.
#
# Prints the figures and writes them into docs/benchmarks.md (its DOCX section; bench_quality.sh keeps them).
#
# Usage: bench/bench_docx_pages.sh BEFORE_CONVERT [ROUNDS]     (ROUNDS: default 5)
# BEFORE_CONVERT: the plainsmith-convert to compare against, such as one built from the commit before the change
# (its plainsmith-worker beside it).
# PLAINSMITH_CONVERT: the after build (default: a Release build of this tree in build-release).
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

before="$(realpath "${1:?usage: bench/bench_docx_pages.sh BEFORE_CONVERT [ROUNDS]}")"
rounds="${2:-5}"
shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"

plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
after="${PLAINSMITH_CONVERT:-}"
if [ -z "$after" ]; then
    PLAINSMITH_BUILD_TYPE=Release plainsmith_build "$PLAINSMITH_ROOT/build-release" -DPLAINSMITH_BUILD_TESTS=OFF \
        >/dev/null
    after="$PLAINSMITH_ROOT/build-release/src/plainsmith-convert"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docx"
cp -r "$shared/corpus/docx/normal" "$shared/corpus/docx/tricky" "$work/docx/"
chmod -R u+w "$work" # the shared folder may be read-only, and txt/ goes beside each copy

/usr/bin/python3 - "$work" "$shared" "$PLAINSMITH_ROOT" "$before" "$after" "$rounds" <<'PY'
import collections, datetime, importlib.util, json, os, resource, shlex, statistics, subprocess, sys, time

work, shared, root, before, after, rounds = sys.argv[1:7]
rounds = int(rounds)
scorer = importlib.util.spec_from_file_location("score", os.path.join(shared, "tools", "docx", "score.py"))
score = importlib.util.module_from_spec(scorer)
scorer.loader.exec_module(score)
adapter = "sh " + shlex.quote(os.path.join(root, "bench", "convert_to.sh"))
builds = {"before": before, "after": after}

# 1. Dice, and the outputs kept for the recall.
print("Dice against LibreOffice ...", file=sys.stderr, flush=True)
corpus = os.path.join(work, "docx")
keep = os.path.join(work, "keep")
argv = ["/usr/bin/python3", os.path.join(shared, "tools", "docx", "score.py"), corpus, "--groups", "normal,tricky",
        "--timeout", "120", "--quiet", "--json", os.path.join(work, "score.json"), "--keep", keep]
for name, convert in builds.items():
    argv += ["--peer", name, f"{adapter} {shlex.quote(convert)} {{in}} {{out}}"]
subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
with open(os.path.join(work, "score.json")) as f:
    scored = json.load(f)


def kept_output(peer, file):
    path = os.path.join(keep, peer, os.path.splitext(file)[0] + ".txt")
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return score.norm_text(f.read())


def dice(a, b):
    return score.dice(a, b)[0]


# 2. Headers and footers by python-docx.
print("Headers and footers by python-docx ...", file=sys.stderr, flush=True)
files = sorted({r["file"] for r in scored["rows"] if r["peer"] == "after"})
recall_hits = recall_total = 0
per_file = []
dice_before, dice_after, dice_body, changed = [], [], [], []
body_changed = []  # files whose text before is not found whole in their text after
for file in files:
    source = os.path.join(corpus, file)
    reference_file = os.path.join(work, "reference.txt")
    done = subprocess.run(["/usr/bin/python3", os.path.join(root, "bench", "docx_page_furniture.py"), source,
                           reference_file], capture_output=True)
    reference = []
    if done.returncode == 0:
        with open(reference_file, encoding="utf-8") as f:
            reference = score.words(f.read())
    lo_path = os.path.splitext(source)[0] + ".lo.txt"
    old_text, new_text = kept_output("before", file), kept_output("after", file)
    if old_text not in new_text:
        body_changed.append(os.path.basename(file))
    old, new = score.words(old_text), score.words(new_text)
    if os.path.exists(lo_path):
        with open(lo_path, "rb") as f:
            lo = score.words(score.norm_text(f.read()))
        dice_before.append(dice(old, lo))
        dice_after.append(dice(new, lo))
        if abs(dice_after[-1] - dice_before[-1]) > 0.0005:
            changed.append(f"{os.path.basename(file)} {dice_after[-1] - dice_before[-1]:+.3f}")
        body = collections.Counter(new) - collections.Counter(reference)
        dice_body.append(dice(list(body.elements()), lo))
    if reference:
        added = collections.Counter(new) - collections.Counter(old)
        hits = sum((collections.Counter(reference) & added).values())
        recall_hits += hits
        recall_total += len(reference)
        per_file.append((hits / len(reference), file, len(reference)))

# 3. Time, the builds in turn.
print("Time ...", file=sys.stderr, flush=True)
large = os.path.join(shared, "corpus", "docx", "large", "large-bug65649x6.docx")
times = {(name, what): [] for name in builds for what in ("corpus", "large")}
for round_ in range(rounds):
    for name in (list(builds) if round_ % 2 == 0 else list(reversed(builds))):
        for what, inputs in (("corpus", [os.path.join(corpus, "normal"), os.path.join(corpus, "tricky")]),
                             ("large", [large])):
            out = os.path.join(work, "out-" + name)
            cpu0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run([builds[name], "--quiet", "--jobs", "1", "-o", out] + inputs, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            wall = time.perf_counter() - start
            cpu1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (cpu1.ru_utime - cpu0.ru_utime) + (cpu1.ru_stime - cpu0.ru_stime)
            times[(name, what)].append((wall, cpu))

mean = lambda values: sum(values) / len(values) if values else float("nan")
report = [f"DOCX corpus (normal, tricky), {len(dice_after)} files with LibreOffice's text:",
          f"- Dice before {mean(dice_before):.4f}, after {mean(dice_after):.4f}: change "
          f"{mean(dice_after) - mean(dice_before):+.4f} (goal: no fall beyond 0.005)",
          f"- Dice after with the words of python-docx's headers and footers taken out of its text: "
          f"{mean(dice_body):.4f}: change {mean(dice_body) - mean(dice_before):+.4f}",
          "- files whose Dice changed: " + (", ".join(changed) or "none"),
          f"- files whose text before is not whole in their text after: {len(body_changed)} of {len(files)}"
          + (": " + ", ".join(body_changed) if body_changed else ""),
          "",
          f"Header and footer words (python-docx): {recall_total} in {len(per_file)} files; recall "
          f"{recall_hits / max(recall_total, 1):.4f} over all words, {mean([r for r, _, _ in per_file]):.4f} "
          f"per file (goal: at least 0.98); the lowest:",
          ""]
report += [f"- {file}: {recall:.3f} of {count} words" for recall, file, count in sorted(per_file)[:5]]
report += ["", f"Time, median of {rounds} rounds (--jobs 1; wall s / CPU s, worker included):", ""]
for what in ("corpus", "large"):
    b_wall = statistics.median(w for w, _ in times[("before", what)])
    b_cpu = statistics.median(c for _, c in times[("before", what)])
    a_wall = statistics.median(w for w, _ in times[("after", what)])
    a_cpu = statistics.median(c for _, c in times[("after", what)])
    report.append(f"- {what}: before {b_wall:.2f} / {b_cpu:.2f}, after {a_wall:.2f} / {a_cpu:.2f}: "
                  f"{a_wall / b_wall:.3f}x wall, {a_cpu / b_cpu:.3f}x CPU (goal: at most 1.05x)")
print("\n" + "\n".join(report))

stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                        text=True).stdout.strip() or "unknown"
block = "\n".join(["<!-- bench_docx_pages -->",
                    "### Headers and footers",
                    "",
                    f"`bench/bench_docx_pages.sh` on {stamp} (commit {commit}), against the build before headers and "
                    "footers were written, on a shared machine (compare CPU times). LibreOffice's text has no "
                    "headers or footers, so the Dice falls by their words; recall is measured against python-docx's "
                    "section header and footer paragraphs (`bench/docx_page_furniture.py`, page numbers left out), "
                    "among the words the later build adds.",
                    ""] + report + ["<!-- /bench_docx_pages -->"])
benchmarks_md = os.path.join(root, "docs", "benchmarks.md")
with open(benchmarks_md) as f:
    doc = f.read()
begin, end = doc.find("<!-- bench_docx_pages -->"), doc.find("<!-- /bench_docx_pages -->")
if 0 <= begin < end:
    doc = doc[:begin] + block + doc[end + len("<!-- /bench_docx_pages -->"):]
else:
    at = doc.find("\n## Goals")
    doc = doc[:at] + "\n" + block + "\n" + doc[at:] if at >= 0 else doc + "\n" + block + "\n"
with open(benchmarks_md, "w") as f:
    f.write(doc)
print("\nWrote the figures into docs/benchmarks.md")
PY
