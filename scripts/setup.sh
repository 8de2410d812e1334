# Shared by run.sh, test.sh and the bench scripts: installs the Debian packages
# the project needs (only the missing ones) and configures and builds a tree.
# Source it; it defines functions and changes nothing by itself.

PLAINSMITH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# To build and run.
PLAINSMITH_BUILD_PACKAGES=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools
    libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
    libjpeg-dev libharfbuzz-dev libfreetype-dev
    libzip-dev libssl-dev libicu-dev libexttextcat-dev
    libtesseract-dev tesseract-ocr-eng tesseract-ocr-osd
    libseccomp-dev
    help2man
)

# To test: encrypted fixtures, package checks (lintian among them), sanitizer
# runtime, a display, Qt 6 (with its text codecs), which the suite also runs
# on, a single-node Slurm for the cluster scripts, a JSON Schema validator
# for the JSON output and CommonMark renderers (plain and GitHub's) for the
# Markdown output.
PLAINSMITH_TEST_PACKAGES=(
    qpdf desktop-file-utils appstream dpkg-dev file fonts-dejavu-core lintian
    clang libclang-rt-14-dev
    xvfb xauth
    qt6-base-dev qt6-base-dev-tools qt6-5compat-dev
    slurm-wlm munge
    python3-jsonschema cmark cmark-gfm
)

# The peers the benchmarks compare against.
PLAINSMITH_BENCH_PACKAGES=(
    mupdf-tools poppler-utils python3-docx python3-pdfminer python3-fitz
    docx2txt pandoc odt2txt python3-matplotlib libbenchmark-dev time tesseract-ocr
    antiword catdoc wv lynx unrtf libreoffice-writer-nogui python3-olefile
)

plainsmith_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# plainsmith_build BUILD_DIR [cmake options...]
# Installs what the benchmarks need and prints the plainsmith-convert to measure: $PLAINSMITH_CONVERT, or
# a Release build made in build-release.
plainsmith_bench_convert() {
    plainsmith_install "${PLAINSMITH_BUILD_PACKAGES[@]}" "${PLAINSMITH_BENCH_PACKAGES[@]}" >&2
    if [ -n "${PLAINSMITH_CONVERT:-}" ]; then
        echo "$PLAINSMITH_CONVERT"
        return
    fi
    PLAINSMITH_BUILD_TYPE=Release plainsmith_build "$PLAINSMITH_ROOT/build-release" -DPLAINSMITH_BUILD_TESTS=OFF \
        >/dev/null
    echo "$PLAINSMITH_ROOT/build-release/src/plainsmith-convert"
}

plainsmith_build() {
    local dir="$1"
    shift
    cmake -S "$PLAINSMITH_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${PLAINSMITH_BUILD_TYPE:-RelWithDebInfo}" "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}
