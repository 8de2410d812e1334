#!/usr/bin/env bash
# damaged_corpus.sh CONVERT [SHARED]: runs plainsmith-convert over copies of the shared corpus's damaged
# PDF and DOCX files, one run per set under a time limit. Passes when every run ends by itself with status
# 0 or 1 (never a signal, never killed at the limit) and prints one row per input file (in the order
# the files finish).
# SHARED is the shared folder (PLAINSMITH_SHARED wins); without its corpus the test is skipped (status 77).
# PLAINSMITH_DAMAGED_TIME_LIMIT: seconds per run (default 300).
set -euo pipefail

convert="$1"
shared="${PLAINSMITH_SHARED:-${2:-}}"
limit="${PLAINSMITH_DAMAGED_TIME_LIMIT:-300}"
if [ -z "$shared" ] || [ ! -d "$shared/corpus/pdf/damaged" ] || [ ! -d "$shared/corpus/docx/damaged" ]; then
    echo "SKIPPED: no damaged corpus under '${shared:-?}/corpus' (set PLAINSMITH_SHARED to the shared folder)"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for kind in pdf docx; do
    # Copies: the converter writes txt/ beside its inputs, and the shared folder may be read-only.
    mkdir "$work/$kind"
    cp "$shared/corpus/$kind/damaged/"*."$kind" "$work/$kind/"
    files=("$work/$kind/"*."$kind")

    rc=0
    timeout --signal=KILL "$limit" "$convert" --quiet "${files[@]}" >"$work/$kind.rows" 2>"$work/$kind.err" || rc=$?
    if [ "$rc" -ge 128 ]; then
        echo "FAIL $kind: plainsmith-convert was killed by signal $((rc - 128))" \
            "$([ "$rc" -eq 137 ] && echo "(the ${limit} s limit, or out of memory)")"
        failed=1
    elif [ "$rc" -gt 1 ]; then
        echo "FAIL $kind: exit status $rc"
        failed=1
    fi

    expected="$(printf '%s\n' "${files[@]}" | sort)"
    got="$(cut -f1 "$work/$kind.rows" | sort)"
    if [ "$expected" != "$got" ]; then
        echo "FAIL $kind: the rows do not name the ${#files[@]} inputs, one row each"
        diff <(echo "$expected") <(echo "$got") || true
        failed=1
    fi
    echo "$kind: ${#files[@]} files, exit status $rc, $(grep -c $'\tCreated$' "$work/$kind.rows" || true) created"
    sed 's/^/    /' "$work/$kind.err"
done
exit "$failed"
