#!/usr/bin/env bash
# cluster_slurm.sh CONVERT SOURCE_DIR: a single-node Slurm on this machine converts a corpus the test
# builds with scripts/cluster/convert_array.sbatch (a job array of 3 tasks, from a NUL-separated list),
# and merge_reports.sh joins the task reports. Passes when every output exists and equals the output of
# one plainsmith-convert process over the same list, and the merged report has one row per file.
#
# Run by ./test.sh through CTest when root. Starts its own munged (as the munge user, on a socket of its own), slurmctld and slurmd (as root, from a
# generated slurm.conf in a temporary folder, on ports of their own), and stops each by its pid at the end.
# Skipped (status 77) when not root (the daemons must run as root and as munge) or when the Slurm or
# munge programs are missing or the daemons do not come up; the reason is printed.
# PLAINSMITH_SLURM_TIME_LIMIT: seconds for the job array (default 300).
set -euo pipefail

convert="$(realpath "$1")"
source_dir="$(realpath "$2")"
limit="${PLAINSMITH_SLURM_TIME_LIMIT:-300}"

skip() {
    echo "SKIPPED: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "not root: munged must run as the munge user and slurmd as root"
for program in munged mungekey slurmctld slurmd sbatch sinfo setpriv python3; do
    command -v "$program" >/dev/null || skip "$program is missing (scripts/setup.sh installs slurm-wlm and munge)"
done
id munge >/dev/null 2>&1 || skip "no munge user (the munge package makes it)"

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
job=""
stop_daemons() {
    local pid
    [ -z "$job" ] || scancel "$job" 2>/dev/null || true
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        # Each gets 10 s to end by itself.
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_daemons EXIT

show_logs() {
    local log
    for log in "$work"/munge/munged.log "$work"/slurmctld.log "$work"/slurmd.log; do
        [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }
    done
    return 0
}

# munge: the key and its folders belong to the munge user; the socket is ours alone, so a munged
# already running here is left alone.
install -d -o munge -g munge -m 0700 /etc/munge /var/log/munge
install -d -o munge -g munge -m 0711 /var/lib/munge
install -d -o munge -g munge -m 0755 /run/munge "$work/munge"
if [ ! -s /etc/munge/munge.key ]; then
    setpriv --reuid=munge --regid=munge --init-groups mungekey --create --keyfile=/etc/munge/munge.key
fi
socket="$work/munge/munge.socket"
setpriv --reuid=munge --regid=munge --init-groups \
    munged --foreground --socket="$socket" --log-file="$work/munge/munged.log" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" >"$work/munge/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$socket" ] && break
    sleep 0.1
done
[ -S "$socket" ] || { show_logs; skip "munged did not start"; }

# Ports of our own, so that another Slurm on this machine is not disturbed.
port=$((20000 + ($$ % 10000) * 2))
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=plainsmithtest
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=localhost NodeHostname=localhost CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -c -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -c -N localhost -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 300); do
    state="$(sinfo -h -n localhost -o %t 2>/dev/null || true)"
    [ "$state" = idle ] && break
    sleep 0.2
done
[ "$state" = idle ] || { show_logs; skip "the Slurm node did not become idle (state '${state:-none}')"; }

# The corpus: PDFs and DOCX packages in nested folders, a name clash, odd names and a damaged file.
python3 - "$source_dir/fuzz" "$work/corpus" <<'PY'
import os, sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[1])
from make_seeds import docx, p, text_pdf
root = sys.argv[2]
for folder in range(4):
    sub = os.path.join(root, f"folder {folder}", "inner")
    os.makedirs(sub)
    for i in range(6):
        with open(os.path.join(root, f"folder {folder}", f"doc {i}.pdf"), "wb") as f:
            f.write(text_pdf([[f"pdf {folder} {i} page 1".encode()], [f"page 2 of {folder}/{i}".encode()]]))
        docx(os.path.join(sub, f"memo {i}.docx"), p(f"docx {folder} {i}"))
with open(os.path.join(root, "same.pdf"), "wb") as f:
    f.write(text_pdf([[b"same from pdf"]]))
docx(os.path.join(root, "same.docx"), p("same from docx"))
with open(os.path.join(root, "tab\there.pdf"), "wb") as f:
    f.write(text_pdf([[b"a name with a tab"]]))
with open(os.path.join(root, "damaged.pdf"), "wb") as f:
    f.write(b"%PDF-1.4 not really")
PY
(cd "$work/corpus" && find . -type f -print0 | sort -z) >"$work/list"
files="$(tr -cd '\0' <"$work/list" | wc -c)"

# The reference: one process over the whole list.
mkdir -p "$work/single"
(cd "$work/corpus" && "$convert" --quiet -0 --files-from "$work/list" --output-dir "$work/single" \
    --format jsonl >"$work/single.jsonl" 2>"$work/single.err") || [ $? -eq 1 ]

job="$(PLAINSMITH_CONVERT="$convert" sbatch --parsable --array=1-3 --cpus-per-task=1 \
    --chdir="$work/corpus" --output="$work/task-%a.out" \
    "$source_dir/scripts/cluster/convert_array.sbatch" "$work/list" "$work/reports" -0 --output-dir "$work/array")"
ended=0
for _ in $(seq $((limit * 5))); do
    if [ -z "$(squeue -h -j "$job" 2>/dev/null)" ]; then
        ended=1
        break
    fi
    sleep 0.2
done
if [ "$ended" -ne 1 ]; then
    scancel "$job" || true
    show_logs
    echo "FAIL: the job array did not end within $limit s"
    exit 1
fi
ls "$work"/reports/*.status >/dev/null 2>&1 || { show_logs; echo "FAIL: no task of the array finished"; exit 1; }

merge_status=0
"$source_dir/scripts/cluster/merge_reports.sh" "$work/reports" >"$work/merged.jsonl" || merge_status=$?

failed=0
if [ "$merge_status" -ne 1 ]; then
    echo "FAIL: merge_reports.sh ended with $merge_status, not 1 (the damaged file fails)"
    failed=1
fi
if ! diff -r "$work/single" "$work/array"; then
    echo "FAIL: the array's outputs differ from one process's"
    failed=1
fi
rows="$(wc -l <"$work/merged.jsonl")"
inputs="$(python3 -c 'import json, sys; print(len({json.loads(l)["input"] for l in open(sys.argv[1])}))' \
    "$work/merged.jsonl")"
if [ "$rows" -ne "$files" ] || [ "$inputs" -ne "$files" ]; then
    echo "FAIL: the merged report has $rows rows naming $inputs inputs, for $files files"
    failed=1
fi
strip() { sed 's/,"seconds":[0-9.]*//' "$1" | sort; }
if ! diff <(strip "$work/single.jsonl") <(strip "$work/merged.jsonl" | sed "s#$work/array#$work/single#g"); then
    echo "FAIL: the merged report differs from one process's report"
    failed=1
fi
[ "$failed" -eq 0 ] || show_logs
echo "slurm: $files files in 3 tasks, $(ls "$work/array" -R | grep -c '\.txt$') outputs, merged report $rows rows"
exit "$failed"
