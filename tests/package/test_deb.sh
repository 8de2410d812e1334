#!/usr/bin/env bash
# Builds the .deb with CPack, unpacks it into a throw-away root (dpkg -x: the
# system is not touched) and checks what a user gets: the layout, the
# dependencies found by dpkg-shlibdeps, the installed converter turning a PDF
# into text, and the program finding its help document in the packaged
# resource folder (a probe linked with the program's path resolver, copied
# beside the installed executables and run from there).
# Usage: test_deb.sh BUILD_DIR APP_ID RESOURCE_PROBE
set -euo pipefail
build="$1"
app_id="$2"
probe="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
deb="$(find "$work/out" -maxdepth 1 -name 'plainsmith_*.deb' -print -quit)"
[ -n "$deb" ] || { echo "cpack made no plainsmith .deb" >&2; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = plainsmith ] || { echo "wrong package name" >&2; exit 1; }
depends="$(dpkg-deb -f "$deb" Depends)"
grep -q 'libqt5widgets5' <<<"$depends" || { echo "Depends lacks Qt: $depends" >&2; exit 1; }

root="$work/root"
dpkg -x "$deb" "$root"
source "$(dirname "$0")/check_layout.sh"
check_layout "$root/usr" "$app_id"

# A one-page PDF with a known sentence, written by hand with exact offsets.
mkdir -p "$work/docs"
python3 - "$work/docs/sample file.pdf" <<'PY'
import sys
stream = b"BT /F1 18 Tf 72 720 Td (Plainsmith package check) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
if ! "$root/usr/bin/plainsmith-convert" --quiet "$work/docs/sample file.pdf" >"$work/convert.out" 2>&1 ||
    ! grep -q 'Plainsmith package check' "$work/docs/txt/sample file.txt" 2>/dev/null; then
    echo "the installed converter did not write the text:" >&2
    cat "$work/convert.out" >&2
    exit 1
fi

cp "$probe" "$root/usr/bin/"
found="$("$root/usr/bin/$(basename "$probe")" help.pdf)" || true
[ "$(realpath -m "$found")" = "$(realpath "$root/usr/share/plainsmith/help.pdf")" ] ||
    { echo "the installed program looks for its help in $found" >&2; exit 1; }
echo "package OK: $(basename "$deb")"
