# check_layout PREFIX APP_ID: the files an installed Plainsmith must have.
# Sourced by the install and the package tests.
check_layout() {
    local prefix="$1" app_id="$2" path
    for path in bin/plainsmith bin/plainsmith-convert libexec/plainsmith/plainsmith-worker; do
        [ -x "$prefix/$path" ] || { echo "missing executable: $path" >&2; return 1; }
    done
    # The worker is no command for people: off the PATH.
    [ ! -e "$prefix/bin/plainsmith-worker" ] || { echo "bin/plainsmith-worker is on the PATH" >&2; return 1; }
    for path in share/plainsmith/help.pdf share/plainsmith/plainsmith.packaged \
        share/doc/plainsmith/copyright share/doc/plainsmith/changelog.gz \
        share/man/man1/plainsmith.1.gz share/man/man1/plainsmith-convert.1.gz \
        "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
        "share/icons/hicolor/512x512/apps/$app_id.png"; do
        [ -f "$prefix/$path" ] || { echo "missing file: $path" >&2; return 1; }
    done
    desktop-file-validate "$prefix/share/applications/$app_id.desktop"
    appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null
    file "$prefix/share/icons/hicolor/512x512/apps/$app_id.png" | grep -q '512 x 512, 8-bit/color RGBA' ||
        { echo "the hicolor icon is not a 512 x 512 RGBA PNG" >&2; return 1; }
}
