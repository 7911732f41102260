#!/usr/bin/env bash
# run.sh - times whole runs of subjsort against `sort -r` and `cat` on generated workloads.
#
# For each workload (W1..W5, see bench/gen/make_workload.cpp) the script writes
# SUBJ.TXT into a scratch directory, checks that subjsort's SUBJ.WRK holds the
# same lines as the input in non-increasing order of their first 32 bytes, then
# times, one after another in one session with hyperfine:
#   subjsort                                (SUBJ.TXT to SUBJ.WRK in the cwd)
#   bench/floor/job_floor                   (the whole job the cheapest way)
#   bench/floor/io_floor                    (only the file and memory work)
#   LC_ALL=C sort -r -o SUBJ.WRK SUBJ.TXT
#   cat SUBJ.TXT > SUBJ.WRK
# each run with the SUBJ.WRK of the run before in place, and measures each
# one's peak resident memory with /usr/bin/time. It prints the median wall
# times, the ratios, the peaks and PASS or FAIL against the targets:
#   W1, W3, W5: subjsort at most 1.1 x job_floor's and 0.4 x sort's wall time
#   W2, W4:     subjsort at most 1.1 x io_floor's wall time, and a peak of at
#               most 1.2 x the input's size + 16 MB
#
# Settings (environment): BENCH_RUNS (timed runs per command, default 5),
# BENCH_WORKLOADS (default "W1 W2 W3 W4 W5"), BENCH_KEEP=1 keeps the scratch
# directories (the large workloads take 1.3 GB of disk while they are measured),
# BENCH_PROGRAM times that subjsort instead of building the release one.
#
# BENCH_COMPARE=OTHER compares the program with another build of it instead:
# on each workload, BENCH_ROUNDS (default 5) rounds of BENCH_RUNS runs of
# each, the two taking turns (in the other order every second round), and
# the median of all runs of each with their ratio; no sort or cat then.
# Exit status 0 when every target is met and every output is right.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-5}
read -r -a workloads <<<"${BENCH_WORKLOADS:-W1 W2 W3 W4 W5}"
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-bench.XXXXXX")
cleanup() {
    if [ "${BENCH_KEEP:-0}" = 1 ]; then
        echo "bench: scratch directories kept in $scratch"
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT

"$root/.ci/install-packages"
if [ -n "${BENCH_PROGRAM:-}" ]; then
    program=$(realpath "$BENCH_PROGRAM")
else
    (cd "$root" && cmake --preset release >/dev/null && cmake --build build-release --target subjsort -j"$(nproc)")
    program="$root/build-release/subjsort"
fi
g++ -std=c++20 -O2 -o "$scratch/make_workload" "$root/bench/gen/make_workload.cpp"
# The floors are linked as the program is: the C++ run-time in, the C library shared.
for floor in job_floor io_floor; do
    g++ -std=c++20 -O3 -static-libstdc++ -static-libgcc -o "$scratch/$floor" "$root/bench/floor/$floor.cpp"
done

results="$scratch/results.jsonl"
: >"$results"
status=0

# Peak resident memory in kB of one run of a command, run in the cwd.
peak_kb() {
    local out=$1
    shift
    setsid -w /usr/bin/time -f %M -o "$scratch/peak" "$@" </dev/null >"$out" 2>/dev/null
    cat "$scratch/peak"
}

for workload in "${workloads[@]}"; do
    dir="$scratch/$workload"
    mkdir -p "$dir"
    cd "$dir"
    start=$SECONDS
    "$scratch/make_workload" "$workload" >SUBJ.TXT
    size=$(stat -c %s SUBJ.TXT)
    echo "bench: $workload: $size bytes generated in $((SECONDS - start))s"

    # The output must be right before its speed means anything. setsid: the
    # program finds no terminal and keeps its screen in memory.
    correct=yes
    setsid -w "$program" </dev/null >/dev/null 2>&1 || { echo "bench: $workload: subjsort exited with $?"; correct=no; }
    if ! cmp -s <(LC_ALL=C sort SUBJ.WRK) <(LC_ALL=C sort SUBJ.TXT); then
        echo "bench: $workload: SUBJ.WRK does not hold exactly the lines of SUBJ.TXT"
        correct=no
    fi
    # Non-increasing by the first 32 bytes; \001 never occurs, so field 1 is the
    # whole line. Every workload line is longer than 32 printable bytes, so the
    # CR that sort keeps at the end of a line never enters the key.
    if ! LC_ALL=C sort -c -r -s -t $'\001' -k1.1,1.32 SUBJ.WRK 2>"$scratch/order"; then
        echo "bench: $workload: SUBJ.WRK is out of order: $(cat "$scratch/order")"
        correct=no
    fi

    if [ -n "${BENCH_COMPARE:-}" ]; then
        other=$(realpath "$BENCH_COMPARE")
        for round in $(seq "${BENCH_ROUNDS:-5}"); do
            if [ $((round % 2)) -eq 1 ]; then order=("$program" "$other"); else order=("$other" "$program"); fi
            for which in "${order[@]}"; do
                name=program
                [ "$which" = "$other" ] && name=compare
                setsid -w hyperfine -N --style none --warmup 1 --runs "$runs" \
                    --export-json "$dir/$name-$round.json" -n "$name" "$which" </dev/null
            done
        done
        python3 - "$dir" "$workload" >>"$results" <<'EOF'
import glob, json, os, sys
folder, workload = sys.argv[1:]
times = {}
for path in glob.glob(os.path.join(folder, "*-*.json")):
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
print(json.dumps({"workload": workload, "times": times}))
EOF
        cd "$scratch"
        [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
        continue
    fi

    # Started without a shell (-N), whose start-up hyperfine would otherwise
    # take off each run as an estimate, as large as the runs of the small
    # workloads; sort writes SUBJ.WRK itself (-o), with LC_ALL=C from here.
    # Only cat needs the shell's redirection.
    LC_ALL=C setsid -w hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json "$dir/times.json" \
        -n subjsort "$program" \
        -n job_floor "$scratch/job_floor" \
        -n io_floor "$scratch/io_floor" \
        -n sort "sort -r -o SUBJ.WRK SUBJ.TXT" </dev/null
    setsid -w hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$dir/cat.json" \
        -n cat "cat SUBJ.TXT > SUBJ.WRK" </dev/null

    peak_program=$(peak_kb /dev/null "$program")
    peak_sort=$(peak_kb SUBJ.WRK env LC_ALL=C sort -r SUBJ.TXT)
    peak_cat=$(peak_kb SUBJ.WRK cat SUBJ.TXT)

    python3 - "$dir/times.json" "$dir/cat.json" "$workload" "$size" "$correct" "$peak_program" "$peak_sort" \
        "$peak_cat" >>"$results" <<'EOF'
import json, sys
times, cat, workload, size, correct, p, s, c = sys.argv[1:]
median = {r["command"]: r["median"] for path in (times, cat) for r in json.load(open(path))["results"]}
print(json.dumps({"workload": workload, "size": int(size), "correct": correct == "yes",
                  "wall": median, "peak_kb": {"subjsort": int(p), "sort": int(s), "cat": int(c)}}))
EOF
    cd "$scratch"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
done

if [ -n "${BENCH_COMPARE:-}" ]; then
    python3 - "$results" "$program" "$(realpath "$BENCH_COMPARE")" <<'EOF'
import json, statistics, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
print()
print(f"program: {sys.argv[2]}")
print(f"compare: {sys.argv[3]}")
print(f"{'load':4} {'runs':>5} {'program ms':>11} {'compare ms':>11} {'program/compare':>16}")
for r in rows:
    p = statistics.median(r["times"]["program"]) * 1000
    c = statistics.median(r["times"]["compare"]) * 1000
    print(f"{r['workload']:4} {len(r['times']['program']):5d} {p:11.2f} {c:11.2f} {p / c:16.3f}")
EOF
    exit 0
fi

python3 - "$results" "$runs" <<'EOF' || status=1
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
runs = sys.argv[2]
mb = 1024 * 1024
print()
print(f"subjsort against the floors, LC_ALL=C sort -r and cat: median wall time of {runs} runs, peak resident memory")
head = (f"{'load':4} {'size MB':>8} {'subjsort ms':>11} {'job ms':>8} {'io ms':>8} {'sort ms':>8} {'cat ms':>8} "
        f"{'/job':>5} {'/io':>5} {'/sort':>5} {'/cat':>5} {'peak MB':>8} {'sort MB':>8} {'limit MB':>8}  verdict")
print(head)
print("-" * len(head))
failed = False
for r in rows:
    w, size = r["workload"], r["size"]
    wall = r["wall"]
    ours, job, io, sort, cat = (wall[k] for k in ("subjsort", "job_floor", "io_floor", "sort", "cat"))
    peak = r["peak_kb"]["subjsort"] * 1024
    checks = []
    if not r["correct"]:
        checks.append("wrong output")
    limit = None
    if w in ("W1", "W3", "W5"):
        if ours > 1.1 * job:
            checks.append("/job > 1.1")
        if ours > 0.4 * sort:
            checks.append("/sort > 0.4")
    else:
        limit = 1.2 * size + 16 * mb
        if ours > 1.1 * io:
            checks.append("/io > 1.1")
        if peak > limit:
            checks.append("peak > limit")
    verdict = "PASS" if not checks else "FAIL: " + ", ".join(checks)
    failed |= bool(checks)
    print(f"{w:4} {size / mb:8.1f} {ours * 1000:11.1f} {job * 1000:8.1f} {io * 1000:8.1f} {sort * 1000:8.1f} "
          f"{cat * 1000:8.1f} {ours / job:5.2f} {ours / io:5.2f} {ours / sort:5.2f} {ours / cat:5.2f} "
          f"{peak / mb:8.1f} {r['peak_kb']['sort'] / 1024:8.1f} "
          f"{(f'{limit / mb:8.1f}' if limit else '-'):>8}  {verdict}")
sys.exit(1 if failed else 0)
EOF
exit "$status"
