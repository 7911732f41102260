#!/usr/bin/env python3
"""compare_linux.py - runs the Linux and the DOS program on the same random inputs and compares what they leave.

Inputs mix line lengths, byte values and many lines that share their first
32 bytes (whose order is the Shell sort's own), and some end without a
line end or with LF alone; a fixed table of inputs besides for the sort's
tie passes. SUBJ.WRK must agree byte for byte, and the
screen's non-blank rows must agree with what the Linux program writes to
standard error when it has no terminal.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

LINE_BYTES = [b for b in range(256) if b not in (10, 13, 26)]


def make_input(seed):
    rng = random.Random(seed)
    count = rng.choice([1, 2, 7, 100, 500, 1500, 3000])
    prefixes = [bytes(rng.choice(LINE_BYTES) for _ in range(32)) for _ in range(rng.randint(1, 20))]
    lines = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.3:
            line = rng.choice(prefixes) + bytes(rng.choice(LINE_BYTES) for _ in range(rng.randint(0, 20)))
        elif kind < 0.35:
            line = b""
        elif kind < 0.4:
            line = bytes(rng.choice(LINE_BYTES) for _ in range(rng.randint(200, 2000)))
        else:
            line = bytes(rng.choice(LINE_BYTES) for _ in range(rng.randint(1, 90)))
        lines.append(line)
    data = b"".join(line + b"\r\n" for line in lines)
    ending = rng.random()
    if ending < 0.1:
        data += b"no line end"
    elif ending < 0.15:
        data = data.replace(b"\r\n", b"\n")   # error 62 at the load
    return data


def run_linux(program, data):
    with tempfile.TemporaryDirectory(prefix="subjsort-linux-") as work:
        with open(os.path.join(work, "SUBJ.TXT"), "wb") as f:
            f.write(data)
        # No controlling terminal: the screen's rows go to standard error,
        # unless only the first row holds text (a quiet normal run).
        done = subprocess.run([os.path.abspath(program)], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=60)
        work_file = None
        if os.path.exists(os.path.join(work, "SUBJ.WRK")):
            with open(os.path.join(work, "SUBJ.WRK"), "rb") as f:
                work_file = f.read()
        rows = [row for row in done.stderr.split(b"\n") if row.strip()]
        return work_file, rows


# Inputs for the tie passes of the sort, whose 32-bit x86 loops only the
# DOS program runs: groups of equal keys in line counts of each remainder
# by four, the halving worst case with every key on two lines (passes the
# exchanges' budget stops, finished by the counting pass), and runs of
# equal keys in order. A table of (name, lines).
def key_groups(count, keys, seed):
    rng = random.Random(seed)
    prefixes = [bytes(rng.choice(LINE_BYTES) for _ in range(32)) for _ in range(keys)]
    return [rng.choice(prefixes) + bytes(rng.choice(LINE_BYTES) for _ in range(rng.randint(0, 16)))
            for _ in range(count)]


def halving_twice(count):
    return [b"SUBJECT %08d" % ((k // 2 if k % 2 == 0 else count // 2 + k // 2) // 2) for k in range(count)]


def runs_in_order(count, seed):
    rng = random.Random(seed)
    lines, key = [], 0
    while len(lines) < count:
        lines += [b"K%06d" % key] * rng.randint(1, 50)
        key += 1
    return lines[:count]


SORT_INPUTS = [("groups 3000", key_groups(3000, 30, 1)), ("groups 3001", key_groups(3001, 30, 2)),
               ("groups 3002", key_groups(3002, 7, 3)), ("groups 3003", key_groups(3003, 300, 4)),
               ("halving twice 16384", halving_twice(16384)), ("runs in order 16384", runs_in_order(16384, 5))]


def compare(seed, linux, program, loader):
    if isinstance(seed, int):
        data = make_input(seed)
    else:
        seed, lines = seed
        data = b"".join(line + b"\r\n" for line in lines)
    linux_work, linux_rows = run_linux(linux, data)
    # A key for the error trap's wait, at once.
    run = dosbox.run(program, loader, {"SUBJ.TXT": data}, options="e7181", cycles=30000, timeout=120)
    dos_rows = [bytes(c for c, _ in row).rstrip(b" ") for row in run.cells]
    if not linux_rows:
        dos_rows = dos_rows[1:]   # the Linux program kept quiet: nothing below the first row may hold text
    dos_rows = [row for row in dos_rows if row]
    problems = []
    if run.files.get("SUBJ.WRK") != linux_work:
        problems.append(f"SUBJ.WRK differs ({len(run.files.get('SUBJ.WRK') or b'')} DOS bytes, "
                        f"{len(linux_work or b'')} Linux bytes)")
    if dos_rows != [row.rstrip(b" ") for row in linux_rows]:
        problems.append(f"screens differ: DOS {dos_rows[:6]!r}, Linux {linux_rows[:6]!r}")
    return seed, len(data), problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--runs", type=int, default=16)
    parser.add_argument("--seed", type=int, default=int(os.environ.get("DOS_COMPARE_SEED", "1")))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    args = parser.parse_args()
    seeds = [args.seed * 1000 + k for k in range(args.runs)] + SORT_INPUTS
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for seed, size, problems in pool.map(lambda s: compare(s, args.linux, args.program, args.loader), seeds):
            name = seed if isinstance(seed, str) else f"seed {seed}"
            print(("PASS" if not problems else "FAIL") + f" {name} ({size} bytes)")
            for problem in problems:
                print("     " + problem)
            failed += bool(problems)
    print(f"{len(seeds) - failed} of {len(seeds)} inputs gave the same results on Linux and DOS")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
