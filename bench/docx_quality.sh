#!/bin/sh
# DOCX extraction quality and speed against LibreOffice's reference texts, for
# Plainsmith's reader and the peers Debian packages, measured in one run.
#
#   bench/docx_quality.sh [BUILD_DIR]      (default: build)
#
# Needs a build configured with -DPLAINSMITH_BUILD_BENCHMARKS=ON (docx_dump),
# and pandoc, docx2txt and python3-docx for the peers (missing ones are
# skipped). The shared corpus and tools come from PLAINSMITH_SHARED (default:
# ../shared beside the repository).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shared=${PLAINSMITH_SHARED:-$root/../shared}
corpus=$shared/corpus/docx
score=$shared/tools/docx/score.py
dump=$build/bench/docx_dump

[ -x "$dump" ] || { echo "no $dump: configure with -DPLAINSMITH_BUILD_BENCHMARKS=ON and build docx_dump" >&2; exit 2; }
[ -f "$score" ] || { echo "no scorer at $score: set PLAINSMITH_SHARED" >&2; exit 2; }

set -- --peer plainsmith "$dump {in} {out}"
command -v pandoc >/dev/null && set -- "$@" --peer pandoc 'pandoc -f docx -t plain --wrap=none -o {out} {in}'
command -v docx2txt >/dev/null && set -- "$@" --peer docx2txt 'docx2txt {in} {out}'
/usr/bin/python3 -c 'import docx' 2>/dev/null \
    && set -- "$@" --peer python-docx "/usr/bin/python3 $shared/tools/docx/peers/pydocx_paras.py {in} {out}"

echo "== Quality (one process per file; damaged files judged on status only)"
python3 "$score" "$corpus" --quiet "$@"

echo
echo "== Plainsmith, the whole normal and tricky corpus in one process (refusals listed)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
set --
for file in "$corpus"/normal/*.docx "$corpus"/tricky/*.docx; do
    set -- "$@" "$file" "$tmp/$(basename "$file").txt"
done
/usr/bin/time -f "%e s wall, %U s user, peak %M KB" "$dump" "$@" 2>&1 | sed "s|^$corpus/||; /exited with/d" || true

echo
echo "== Plainsmith, large/large-bug65649x6.docx (75 MB of XML)"
/usr/bin/time -f "%e s wall, %U s user, peak %M KB" "$dump" "$corpus/large/large-bug65649x6.docx" "$tmp/large.txt"

echo
echo "== Plainsmith, damaged files (each must fail or finish quickly)"
for file in "$corpus"/damaged/*.docx; do
    rm -f "$tmp/damaged.txt"
    result=$( { /usr/bin/time -f "%e s, peak %M KB" "$dump" "$file" "$tmp/damaged.txt"; } 2>&1 \
        | sed "s|^$file: ||; /exited with/d" | tr '\n' ' ')
    [ -f "$tmp/damaged.txt" ] && result="converted, $(wc -c < "$tmp/damaged.txt") bytes; $result"
    echo "$(basename "$file"): $result"
done
