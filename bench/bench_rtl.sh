#!/usr/bin/env bash
# Right-to-left text: how close plainsmith-convert, `mutool draw -F txt` and pdftotext come to the reading-order
# text of Arabic and Hebrew PDFs, scored by tools/pdf/score.py (2 * LCS / total length, per file, averaged).
# The PDFs: the corpus's Word documents that hold Arabic or Hebrew, printed to PDF by LibreOffice (which draws
# right-to-left glyphs from the left), scored against LibreOffice's own text export of the same document; and
# the corpus's Arabic PDF (speed/sf-habibi.pdf) against its HTML twin's words.
# Prints the table and plainsmith-convert's mean as a ratio of each peer's.
#
# Usage: bench/bench_rtl.sh [BUILD_DIR]   (default: build-release, built here)
# PLAINSMITH_SHARED: the shared folder with corpus/ and tools/ (default: ../shared beside the repository).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"

shared="$(cd "${PLAINSMITH_SHARED:-$PLAINSMITH_ROOT/../shared}" && pwd)"
build="${1:-$PLAINSMITH_ROOT/build-release}"
if [ $# -eq 0 ]; then
    plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}"
    cmake -S "$PLAINSMITH_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLAINSMITH_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target plainsmith-convert plainsmith-worker --parallel "$(nproc)" >/dev/null
fi
convert="$build/src/plainsmith-convert"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/word" "$work/pdf"
docx="$shared/corpus/docx/tricky"
cp "$docx/docx4j__arabic_align.docx" "$docx/poi__stress004.docx" "$shared/corpus/formats/doc/poi__Bug45473.doc" \
    "$work/word/"
chmod u+w "$work/word/"*
soffice --headless -env:UserInstallation="file://$work/profile" --convert-to pdf --outdir "$work/pdf" \
    "$work/word/"* >/dev/null 2>&1
cp "$docx/docx4j__arabic_align.lo.txt" "$work/pdf/docx4j__arabic_align.gt.txt"
cp "$docx/poi__stress004.lo.txt" "$work/pdf/poi__stress004.gt.txt"
cp "$shared/corpus/formats/doc/poi__Bug45473.doc.ref.txt" "$work/pdf/poi__Bug45473.gt.txt"
cp "$shared/corpus/pdf/speed/sf-habibi.pdf" "$work/pdf/"
# The HTML twin of habibi.pdf (kept in the damaged set as a file that is not a PDF).
sed -n 's/.*<div>\(.*\)<\/div>.*/\1/p' "$shared/corpus/pdf/damaged/notpdf-html.pdf" > "$work/pdf/sf-habibi.gt.txt"

score() {
    /usr/bin/python3 "$shared/tools/pdf/score.py" "$work/pdf" "$1" 2>&1 | grep -E '\.pdf|quality\[\.\]'
}
adapter="sh $PLAINSMITH_ROOT/bench/convert_to.sh $convert {in} {out}"
declare -A mean
for tool in "plainsmith-convert" "mutool draw -F txt" "pdftotext"; do
    case "$tool" in
    plainsmith-convert) command="$adapter" ;;
    mutool*) command="mutool draw -q -F txt -o {out} {in}" ;;
    pdftotext) command="pdftotext -enc UTF-8 {in} {out}" ;;
    esac
    echo "== $tool"
    result="$(score "$command")"
    echo "$result"
    mean[$tool]="$(sed -n 's/.*quality\[\.\]: mean \([0-9.]*\).*/\1/p' <<<"$result")"
    rm -rf "$work/pdf/txt"
done
for peer in "mutool draw -F txt" "pdftotext"; do
    printf 'plainsmith-convert / %s: %.3f\n' "$peer" "$(bc -l <<<"${mean[plainsmith-convert]} / ${mean[$peer]}")"
done
