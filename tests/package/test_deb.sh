#!/usr/bin/env bash
# Builds the .deb with CPack, unpacks it into a throw-away root (dpkg -x: the
# system is not touched) and checks what a user gets: the layout, the
# dependencies found by dpkg-shlibdeps, lintian's verdict where it is installed,
# the installed converter (and its worker, off the PATH) turning a PDF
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
grep -Eq 'libqt(5widgets5|6widgets6)' <<<"$depends" || { echo "Depends lacks Qt: $depends" >&2; exit 1; }

# What a packager's checker says of it: no error and no warning.
if command -v lintian >/dev/null; then
    if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1; then
        echo "lintian finds fault with the package:" >&2
        cat "$work/lintian.out" >&2
        exit 1
    fi
fi

root="$work/root"
dpkg -x "$deb" "$root"
source "$(dirname "$0")/check_layout.sh"
check_layout "$root/usr" "$app_id"

# A one-page PDF with a known sentence, from the fuzzers' seed maker, which
# writes small PDFs by hand with exact offsets.
mkdir -p "$work/docs"
python3 - "$(dirname "$0")/../../fuzz" "$work/docs/sample file.pdf" <<'PY'
import sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[1])
from make_seeds import text_pdf
open(sys.argv[2], "wb").write(text_pdf([[b"Plainsmith package check"]]))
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
