#!/usr/bin/env bash
# Joins the per-task JSONL reports of convert_array.sbatch (or of any run with --shard K/N writing
# task-K-of-N.jsonl and .status files) into one report on stdout, in task order, after checking that every
# task of the array ended and wrote its report. Prints a summary on stderr.
#
#   merge_reports.sh REPORTS > all.jsonl
#
# Exit status: 0 when every file was converted or skipped, 1 when some file failed, 2 when a task is
# missing, did not finish, or could not write its report (its rows are then not trustworthy).
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 REPORTS > all.jsonl" >&2
    exit 2
fi
reports="$1"

shopt -s nullglob
statuses=("$reports"/task-*-of-*.status)
if [ ${#statuses[@]} -eq 0 ]; then
    echo "$0: no finished task in $reports" >&2
    exit 2
fi
first="$(basename "${statuses[0]}")"
count="${first##*-of-}"
count="${count%.status}"

problem=0
for ((shard = 1; shard <= count; ++shard)); do
    name="task-$shard-of-$count"
    if [ ! -f "$reports/$name.status" ] || [ ! -f "$reports/$name.jsonl" ]; then
        echo "$0: task $shard of $count did not finish" >&2
        problem=1
    elif [ "$(cat "$reports/$name.status")" -gt 1 ]; then
        echo "$0: task $shard of $count ended with status $(cat "$reports/$name.status"):" >&2
        sed 's/^/    /' "$reports/$name.err" >&2
        problem=1
    fi
done
[ "$problem" -eq 0 ] || exit 2

files=()
for ((shard = 1; shard <= count; ++shard)); do
    files+=("$reports/task-$shard-of-$count.jsonl")
done
cat "${files[@]}"
rows() { cat "${files[@]}" | grep -c "$1" || true; }
echo "$count tasks, $(rows '^') files: $(rows '"status":"Created"') created, $(rows '"status":"Failed"') failed," \
    "$(rows '"status":"Skipped"') skipped" >&2
# Any task that saw a failed file says so in its status.
for ((shard = 1; shard <= count; ++shard)); do
    [ "$(cat "$reports/task-$shard-of-$count.status")" -eq 0 ] || exit 1
done
exit 0
