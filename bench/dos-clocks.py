#!/usr/bin/env python3
"""dos-clocks.py - the DOS program's run time on a 386DX-40, priced from the instructions it runs.

    bench/dos-clocks.py [--workloads W1,W1:10000,W3,W5] [--classes] [--funcs N] [--json FILE] [--no-build]
    bench/dos-clocks.py --check          # the plugin against the loops priced by hand

Runs SUBJSORT.COM on FreeDOS (set-up B: HimemX, real mode) in QEMU with the
plugin bench/clocks386/clocks386.c, which prices every instruction of the
program's own code with the Intel 386DX data-sheet clock counts (REP string
instructions per repetition, transfers taken and not taken apart, +m after
a taken transfer), and prints by phase (count, load, sort, write, other) the
program's instructions, clocks and seconds at 40 MHz with 0 and 1 wait
states, the DOS and BIOS code run meanwhile (priced the same way, apart:
QEMU's disk is not a real one), and with --classes the clocks by class.
Each SUBJ.WRK is checked against the Linux program's. Not run by CI.

The wait-state figure adds W clocks for each bus cycle: each data access and
each 4 bytes of instructions. The model leaves out the prefetch queue, the
cache of a 386 board, DRAM refresh and misaligned operands.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(root, "tests", "dos"))
sys.path.insert(0, os.path.join(root, "tests", "dos", "freedos"))
import freedos  # noqa: E402
import kit  # noqa: E402
from compare_linux import run_linux  # noqa: E402

HERE = os.path.join(root, "bench", "clocks386")
MHZ = 40e6
# The function whose first instruction starts each phase; "driver": back to "other".
PHASES = "CountLines=count,LoadLineTable=load,SortLineTable=sort,WriteWorkFile=write,Driver=driver,DosMain=driver"
ORDER = ["count", "load", "sort", "write", "other"]


def build_plugin(folder):
    so = os.path.join(folder, "libclocks386.so")
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-fvisibility=hidden", "-Wall", "-Wextra", "-Werror",
                    "-o", so, os.path.join(HERE, "clocks386.c")], check=True)
    return so


def base_name(symbol):
    name = symbol.replace("(anonymous namespace)::", "").split("(")[0]
    return name.split("::")[-1]


def functions_from_map(path, phases):
    """(start, size, role, name) of the code in an lld map: each sized symbol, and the labels
    of sections (assembly) that hold no sized symbol, each up to the next."""
    roles = dict(item.split("=") for item in phases.split(",") if item)
    header = None
    sections, symbols, section = [], [], None
    in_text = False
    for line in open(path):
        if header is None:
            if "Symbol" in line:
                header = (line.index("Out"), line.index("In "), line.index("Symbol"))
            continue
        m = re.match(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+ ", line)
        if not m:
            continue
        vma, size = int(m.group(1), 16), int(m.group(2), 16)
        column = len(line) - len(line[m.end():].lstrip(" "))
        name = line.strip().split(None, 4)[-1]
        if column <= header[0]:
            in_text = name == ".text"
        elif not in_text:
            continue
        elif column < header[2]:
            section = [vma, size, []]
            sections.append(section)
        elif section is not None and "=" not in name:
            symbols.append((vma, size, name))
            section[2].append((vma, size, name))
    entries = [(a, z, n) for a, z, n in symbols if z > 0]
    for vma, size, inside in sections:
        if size == 0 or any(z > 0 for _, z, _ in inside):
            continue
        labels = sorted((a, n) for a, _, n in inside if "." not in n[1:])
        if not labels or labels[0][0] != vma:
            labels.insert(0, (vma, "(section at %x)" % vma))
        for k, (a, n) in enumerate(labels):
            end = labels[k + 1][0] if k + 1 < len(labels) else vma + size
            if end > a:
                entries.append((a, end - a, n))
    entries.sort()
    rows = []
    for a, z, n in entries:
        role = roles.get(base_name(n), "-")
        rows.append((a, z, role, n))
    missing = [f for f in roles if not any(base_name(n) == f for _, _, _, n in rows)]
    return rows, missing


def parse_report(path):
    r = {"program": None, "phases": {}, "funcs": []}
    for line in open(path):
        f = line.rstrip("\n").split("|")
        if f[0] == "program":
            r["program"] = f[1]
        elif f[0] == "phase":
            r["phases"].setdefault(f[1], {})["mem"] = int(f[2])
        elif f[0] in ("own", "out"):
            p = r["phases"].setdefault(f[1], {})
            p[f[0]] = dict(zip(("insns", "reps", "clocks", "code_bytes"), map(int, f[2:6])), classes={})
        elif f[0] in ("own-class", "out-class"):
            r["phases"][f[1]][f[0][:3]]["classes"][f[2]] = dict(zip(("n", "reps", "clocks"), map(int, f[3:6])))
        elif f[0] == "func":
            r["funcs"].append((f[1], int(f[2]), int(f[3]), int(f[4])))
        elif f[0] == "at":
            r.setdefault("at", {})[int(f[1], 16)] = (int(f[2]), int(f[3]))
    return r


def seconds(phase, wait_states=0):
    own = phase["own"]
    return (own["clocks"] + wait_states * (phase["mem"] + own["code_bytes"] / 4)) / MHZ


def total(report):
    t = {"mem": 0, "own": {"insns": 0, "reps": 0, "clocks": 0, "code_bytes": 0, "classes": {}},
         "out": {"insns": 0, "reps": 0, "clocks": 0, "code_bytes": 0, "classes": {}}}
    for p in report["phases"].values():
        t["mem"] += p["mem"]
        for side in ("own", "out"):
            for k in ("insns", "reps", "clocks", "code_bytes"):
                t[side][k] += p[side][k]
            for name, c in p[side]["classes"].items():
                s = t[side]["classes"].setdefault(name, {"n": 0, "reps": 0, "clocks": 0})
                for k in s:
                    s[k] += c[k]
    return t


def run_once(program, files, plugin, funcs_file, folder, timeout, listing=False, hot=False):
    report = os.path.join(folder, "clocks386.txt")
    arg = "%s,prog=%s,out=%s" % (plugin, os.path.abspath(program), report)
    if funcs_file:
        arg += ",funcs=" + funcs_file
    if listing:
        arg += ",listing=" + os.path.join(folder, "listing.txt")
    if hot:
        arg += ",hot=1"
    run = freedos.run(program, "B", files, emulator="qemu", timeout=timeout, qemu_args=["-plugin", arg])
    if not os.path.exists(report):
        raise RuntimeError("no report from the plugin (the run ended: %s)\n%s" % (run.ended, run.emulator_output[-2000:]))
    return run, parse_report(report)


def print_phases(name, report, show_classes, show_funcs):
    print()
    print(name)
    head = ("%-6s %11s %10s %12s %9s %9s %6s %10s %11s %8s" %
            ("phase", "own insns", "reps", "386 clocks", "s 0 WS", "s 1 WS", "CPI", "data acc", "DOS/BIOS i", "D/B s"))
    print(head)
    print("-" * len(head))
    phases = dict(report["phases"])
    phases["total"] = total(report)
    for p in [q for q in ORDER if q in phases] + [q for q in phases if q not in ORDER and q != "total"] + ["total"]:
        v = phases[p]
        own, out = v["own"], v["out"]
        if not own["insns"] and not out["insns"]:
            continue
        print("%-6s %11d %10d %12d %9.3f %9.3f %6.2f %10d %11d %8.3f" %
              (p, own["insns"], own["reps"], own["clocks"], seconds(v), seconds(v, 1),
               own["clocks"] / max(1, own["insns"]), v["mem"], out["insns"], out["clocks"] / MHZ))
    if show_classes:
        t = phases["total"]["own"]
        names = sorted(t["classes"], key=lambda n: -t["classes"][n]["clocks"])
        cols = [p for p in ORDER if p in report["phases"] and report["phases"][p]["own"]["insns"]]
        head = "%-22s %10s %10s %11s %6s" % ("class", "count", "reps", "clocks", "share") + "".join(
            " %9s" % ("%s s" % p) for p in cols)
        print(head)
        print("-" * len(head))
        for n in names:
            c = t["classes"][n]
            by = "".join(" %9.3f" % (report["phases"][p]["own"]["classes"].get(n, {"clocks": 0})["clocks"] / MHZ)
                         for p in cols)
            print("%-22s %10d %10d %11d %5.1f%%%s" % (n, c["n"], c["reps"], c["clocks"],
                                                     100.0 * c["clocks"] / max(1, t["clocks"]), by))
    if show_funcs:
        print("%-70s %11s %10s %11s" % ("function", "insns", "reps", "clocks"))
        for n, i, r, c in sorted(report["funcs"], key=lambda f: -f[3])[:show_funcs]:
            print("%-70s %11d %10d %11d" % (n[:70], i, r, c))


def annotate(report, rows, names, elf):
    """The disassembly of each function whose name holds one of `names`, each instruction with
    its runs and clocks."""
    at = report.get("at", {})
    for start, size, _, name in rows:
        if not any(n in name for n in names):
            continue
        spent = sum(c for a, (_, c) in at.items() if start <= a < start + size)
        print()
        print("%s: %d clocks" % (name, spent))
        listing = subprocess.run(["objdump", "-dl", "-mi386", "-Maddr16,data16", "--no-show-raw-insn",
                                  "--start-address=%d" % start, "--stop-address=%d" % (start + size), elf],
                                 capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\s*(.*)$", line)
            if not m:
                if re.match(r"^\S+:\d+", line):   # a source line, where the build has them (-g)
                    print("%23s%s" % ("", line.split("/")[-1]))
                continue
            runs, clocks = at.get(int(m.group(1), 16), (0, 0))
            print("%10d %11d  %s: %s" % (runs, clocks, m.group(1), m.group(2)))


def check(plugin, scratch):
    source = os.path.join(HERE, "loops.asm")
    program = os.path.join(scratch, "LOOPS.COM")
    subprocess.run(["nasm", "-f", "bin", "-o", program, source], check=True)
    _, report = run_once(program, {}, plugin, None, scratch, 120)
    t = total(report)["own"]
    failed = False
    print("the loops of bench/clocks386/loops.asm: priced by hand / counted")
    for line in open(source):
        m = re.match(r"^;= (class (.+)|reps|total) (\d+)$", line.strip())
        if not m:
            continue
        want = int(m.group(3))
        if m.group(2):
            got = t["classes"].get(m.group(2), {"clocks": 0})["clocks"]
        else:
            got = t["reps"] if m.group(1) == "reps" else t["clocks"]
        verdict = "ok" if got == want else "DIFFERS"
        failed |= got != want
        print("  %-28s %9d %9d  %s" % (m.group(1), want, got, verdict))
    return 1 if failed else 0


def workload_data(generator, load):
    name, _, keep = load.partition(":")
    data = subprocess.run([generator, name], check=True, capture_output=True).stdout
    if keep:
        data = b"".join(line + b"\n" for line in data.split(b"\n")[:int(keep)])
    return data


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--workloads", default="W1,W1:10000,W3,W5",
                    help="bench/gen workloads; NAME:N keeps the first N lines")
    ap.add_argument("--program", default=os.path.join(root, "build-dos", "SUBJSORT.COM"))
    ap.add_argument("--map", default=os.path.join(root, "build-dos", "subjsort.map"))
    ap.add_argument("--phases", default=PHASES)
    ap.add_argument("--no-build", action="store_true", help="measure the program as built")
    ap.add_argument("--linux", help="the Linux subjsort whose output SUBJ.WRK must equal (default: build-ci's, built)")
    ap.add_argument("--classes", action="store_true", help="the clocks by instruction class")
    ap.add_argument("--funcs", type=int, default=0, help="the N costliest functions")
    ap.add_argument("--json", help="write every figure here")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--listing", action="store_true", help="keep each run's listing of priced instructions")
    ap.add_argument("--keep", help="a folder for the reports")
    ap.add_argument("--annotate", action="append", default=[],
                    help="the disassembly of the functions whose names hold this, with runs and clocks (repeatable)")
    ap.add_argument("--check", action="store_true", help="check the plugin on the loops priced by hand")
    a = ap.parse_args()
    kit.require()   # the FreeDOS kit's third-party files, absent from source archives
    with tempfile.TemporaryDirectory() as scratch:
        plugin = build_plugin(scratch)
        if a.check:
            return check(plugin, scratch)
        if not a.no_build:
            subprocess.run(["cmake", "--preset", "dos"], cwd=root, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", "--preset", "dos", "-j4"], cwd=root, check=True,
                           stdout=subprocess.DEVNULL)
        if not a.linux:
            subprocess.run(["cmake", "--preset", "ci"], cwd=root, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", "build-ci", "--target", "subjsort", "-j4"], cwd=root, check=True,
                           stdout=subprocess.DEVNULL)
        rows, missing = functions_from_map(a.map, a.phases)
        if missing:
            print("dos-clocks: no function %s in the map: its phase is not told apart" % ", ".join(missing))
        funcs_file = os.path.join(scratch, "funcs.txt")
        with open(funcs_file, "w") as f:
            for start, size, role, name in rows:
                f.write("%x %x %s %s\n" % (start, size, role, name))
        generator = os.path.join(scratch, "make_workload")
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", generator,
                        os.path.join(root, "bench", "gen", "make_workload.cpp")], check=True)
        linux = os.path.abspath(a.linux) if a.linux else os.path.join(root, "build-ci", "subjsort")
        loads = a.workloads.split(",")

        def one(load):
            data = workload_data(generator, load)
            expected, _ = run_linux(linux, data)
            folder = os.path.join(a.keep or scratch, load.replace(":", "-"))
            os.makedirs(folder, exist_ok=True)
            run, report = run_once(a.program, {"SUBJ.TXT": data}, plugin, funcs_file, folder, 900, a.listing,
                                   bool(a.annotate))
            return load, run.files.get("SUBJ.WRK") == expected, report

        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            results = list(pool.map(one, loads))
    failed = False
    for load, right, report in results:
        failed |= not right
        print_phases("%s: SUBJ.WRK %s" % (load, "right" if right else "WRONG"), report, a.classes, a.funcs)
        if a.annotate:
            annotate(report, rows, a.annotate, os.path.join(os.path.dirname(a.map), "platform", "dos", "subjsort.elf"))
    print()
    print("%-10s %9s %9s %12s %12s  %s" % ("workload", "s 0 WS", "s 1 WS", "386 clocks", "own insns", "SUBJ.WRK"))
    for load, right, report in results:
        t = total(report)
        print("%-10s %9.3f %9.3f %12d %12d  %s" % (load, seconds(t), seconds(t, 1), t["own"]["clocks"],
                                                  t["own"]["insns"], "right" if right else "WRONG"))
    if a.json:
        with open(a.json, "w") as f:
            json.dump({load: {"right": right, "report": report} for load, right, report in results}, f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
