#!/bin/sh
# convert_to.sh CONVERT IN OUT: runs plainsmith-convert on IN and moves the text
# it wrote (txt/STEM.txt beside IN) to OUT, so the shared scorers, which want
# `TOOL {in} {out}`, can drive it. Exits with plainsmith-convert's status.
convert="$1"
in="$2"
out="$3"
"$convert" --quiet "$in" >/dev/null || exit $?
name="$(basename "$in")"
mv "$(dirname "$in")/txt/${name%.*}.txt" "$out"
