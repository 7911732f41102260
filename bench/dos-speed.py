#!/usr/bin/env python3
"""dos-speed.py - emulated run times of SUBJSORT.COM in DOSBox (cycles=fixed 8000, a 386 on the normal core).

Builds the DOS program and the Linux one, generates the workloads with
bench/gen/make_workload.cpp, runs each through the test loader, checks that
SUBJ.WRK equals the Linux program's, and prints the emulated time from start
to exit (clock ticks counted by the BIOS, 18.2065 a second) against its bound.
Without XMS the same inputs must still come out right (or fail with error 7).
Not run by CI: the 30,000-line runs take their emulated time in real time.
DOS_CYCLES=N runs at cycles=fixed N instead (2000 counts four times the
ticks, for steps smaller than a tick at 8000); the bounds hold at 8000 only.
"""
import os
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(root, "tests", "dos"))
import dosbox  # noqa: E402
from compare_linux import run_linux  # noqa: E402

TICKS_PER_SECOND = 1193182 / 65536
CYCLES = int(os.environ.get("DOS_CYCLES", "8000"))
# name, workload, lines kept (None: all), bound in seconds
WORKLOADS = [("30,000 x 80 random (W1)", "W1", None, 2.5),
             ("10,000 x 80 random (W1's first)", "W1", 10000, 0.9),
             ("5,000 x 80 random (W1's first)", "W1", 5000, None),
             ("16,384 halving worst case (W3)", "W3", None, 1.5),
             ("30,000 x 80, 300 keys (W5)", "W5", None, 3.5)]


def build():
    subprocess.run(["cmake", "--preset", "dos"], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "dos", "-j4"], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--preset", "ci"], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "build-ci", "--target", "subjsort", "-j4"], cwd=root, check=True,
                   stdout=subprocess.DEVNULL)


def main():
    build()
    program = os.path.join(root, "build-dos", "SUBJSORT.COM")
    loader = os.path.join(root, "build-dos", "LOADER.COM")
    linux = os.path.join(root, "build-ci", "subjsort")
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        generator = os.path.join(scratch, "make_workload")
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", generator,
                        os.path.join(root, "bench", "gen", "make_workload.cpp")], check=True)
        print(f"cycles=fixed {CYCLES}")
        print(f"{'workload':34} {'XMS':>4} {'ticks':>6} {'seconds':>8} {'bound':>6}  result")
        for name, workload, keep, bound in WORKLOADS:
            data = subprocess.run([generator, workload], check=True, capture_output=True).stdout
            if keep is not None:
                data = b"".join(line + b"\n" for line in data.split(b"\n")[:keep])
            expected, _ = run_linux(linux, data)
            for xms in (True, False):
                run = dosbox.run(program, loader, {"SUBJ.TXT": data}, xms=xms, cycles=CYCLES,
                                 options="e7181", timeout=300)   # a key for the trap's wait
                seconds = run.ticks / TICKS_PER_SECOND
                right = run.files.get("SUBJ.WRK") == expected
                out_of_memory = "Error 7 " in run.text(2) + " "
                if xms:
                    verdict = "right" if right else "WRONG"
                    if bound is not None and CYCLES == 8000:
                        verdict += ", PASS" if seconds <= bound else ", FAIL"
                    failed |= not right
                else:
                    verdict = "right" if right else ("error 7 (too little memory)" if out_of_memory else "WRONG")
                    failed |= not (right or out_of_memory)
                print(f"{name:34} {'yes' if xms else 'no':>4} {run.ticks:6} {seconds:8.2f} {bound or '':>6}  {verdict}",
                      flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
