#!/usr/bin/env python3
"""dos-profile.py - where SUBJSORT.COM spends its emulated time: the function interrupted at every clock tick.

Usage: bench/dos-profile.py [LINES [LENGTH]]   (default 30,000 random lines of 80 bytes)
Runs the built program (build-dos/) in DOSBox with the loader's sampling on
and counts the samples of each function of the program's symbol table.
DOS_CYCLES=N runs at cycles=fixed N (2000 takes four samples where 8000 takes one).
"""
import bisect
import collections
import os
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(root, "tests", "dos"))
import dosbox  # noqa: E402
import run_cases  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 30000
    length = int(sys.argv[2]) if len(sys.argv) > 2 else 80
    lines = run_cases.random_lines(count, length, seed=5)
    cycles = {"cycles": int(os.environ["DOS_CYCLES"])} if "DOS_CYCLES" in os.environ else {}
    build = os.path.join(root, "build-dos")
    run = dosbox.run(os.path.join(build, "SUBJSORT.COM"), os.path.join(build, "LOADER.COM"),
                     {"SUBJ.TXT": run_cases.crlf(lines)}, options="x1 e7181",
                     timeout=600, **cycles)
    data = run.files.get("PROFILE.DMP", b"")
    samples = [(int.from_bytes(data[i:i + 2], "little"), int.from_bytes(data[i + 2:i + 4], "little"))
               for i in range(0, len(data), 4)]
    if not samples:
        print("no samples")
        return 1
    program_segment = collections.Counter(cs for _, cs in samples).most_common(1)[0][0]
    symbols = []
    listing = subprocess.run(["nm", "-n", "-C", os.path.join(build, "platform", "dos", "subjsort.elf")],
                             capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tT":
            symbols.append((int(parts[0], 16), parts[2]))
    addresses = [address for address, _ in symbols]
    counts = collections.Counter()
    for ip, cs in samples:
        if cs != program_segment:
            counts[f"(outside the program, segment {cs:04X}h)"] += 1
            continue
        index = bisect.bisect_right(addresses, ip) - 1
        counts[symbols[index][1] if index >= 0 else "?"] += 1
    print(f"{run.ticks} ticks ({run.ticks / (1193182 / 65536):.2f} s), {len(samples)} samples")
    for name, number in counts.most_common(30):
        print(f"{number:5} {name[:100]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
