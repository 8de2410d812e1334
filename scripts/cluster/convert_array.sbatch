#!/usr/bin/env bash
# One task of a Slurm job array that converts a large list of files with plainsmith-convert: task K of N
# converts the K-th of N interleaved slices of the list (file i, counted from 0, when i % N == K - 1) and
# writes its JSONL report to REPORTS/task-K-of-N.jsonl, its stderr to task-K-of-N.err and, last, its exit
# status to task-K-of-N.status. merge_reports.sh joins the reports once every task has ended.
#
#   sbatch --array=1-N [--cpus-per-task=C] convert_array.sbatch LIST REPORTS [plainsmith-convert options...]
#
# LIST: the paths to convert, one per line (pass -0 among the options for a NUL-separated list); every
# task reads it whole, so it must be on storage all nodes see, and must not change while the job runs.
# Folders in it are walked, in the same order on every node. Outputs go beside each file (txt/) or
# under --output-dir; they are named exactly as one run over the whole list would name them.
# The array may start at 0 or 1, but must be one contiguous range. --jobs defaults to the CPUs Slurm
# gave the task. PLAINSMITH_CONVERT: the converter (default: plainsmith-convert on the PATH).
#SBATCH --job-name=plainsmith-convert
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: sbatch --array=1-N $0 LIST REPORTS [plainsmith-convert options...]" >&2
    exit 2
fi
list="$1"
reports="$2"
shift 2

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "$0: not a task of a job array (submit it with sbatch --array=1-N)" >&2
    exit 2
fi
count="$SLURM_ARRAY_TASK_COUNT"
if [ $((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1)) -ne "$count" ]; then
    echo "$0: the array must be one contiguous range, such as 1-$count" >&2
    exit 2
fi
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
name="task-$shard-of-$count"

mkdir -p "$reports"
status=0
"${PLAINSMITH_CONVERT:-plainsmith-convert}" --quiet --format jsonl --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --shard "$shard/$count" "$@" --files-from "$list" \
    >"$reports/$name.jsonl" 2>"$reports/$name.err" || status=$?
# Written last: its presence says the report is complete.
echo "$status" >"$reports/$name.status"
# 1 (some files failed) is a finished task; the rows say which files.
[ "$status" -le 1 ]
