#!/usr/bin/env python3
"""run_cases.py - whole runs of the DOS program in DOSBox, as a table of cases, run in parallel.

Each case sets up files, a machine and the loader's options, runs
SUBJSORT.COM once and checks SUBJ.WRK's bytes, every cell's character and
attribute, the cursor and its shape, the exit status, the interrupt vectors
given back, the speaker and the timer's rate.
"""
import argparse
import concurrent.futures
import os
import random
import sys

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "freedos"))
import kit  # noqa: E402

BANNER = "SORTING SUBJ.TXT TO SUBJ.WRK"
TOO_MANY = "Sorry, your .MAP file has too many lines for this program to handle."
BRIGHT_ON_BLUE = 0x1F
GREY = 0x07


def screen(columns, rows, *pieces):
    """A screen of blanks in light grey on black with (row, column, text, attribute) pieces, from 1."""
    cells = [[(32, GREY)] * columns for _ in range(rows)]
    for row, column, text, attribute in pieces:
        for i, ch in enumerate(text.encode("latin-1")):
            r, c = row - 1 + (column - 1 + i) // columns, (column - 1 + i) % columns
            cells[r][c] = (ch, attribute)
    return cells


def normal_screen(columns=80, rows=25):
    return screen(columns, rows, (1, 1, BANNER, BRIGHT_ON_BLUE))


def trap_screen(number, location, columns=80, rows=25, banner=True):
    first = 2 if banner else 1
    pieces = [(first, 1, f"The program caused an Error {number} !", BRIGHT_ON_BLUE),
              (first + 1, 1, "Press any key to continue...", BRIGHT_ON_BLUE),
              (first + 3, 1, f"Error {number} at pgm-ctr: {location}", GREY)]
    if banner:
        pieces.insert(0, (1, 1, BANNER, BRIGHT_ON_BLUE))
    return screen(columns, rows, *pieces)


def sorted_work(lines):
    """SUBJ.WRK for lines whose first 32 bytes all differ: descending by those bytes."""
    return b"".join(line + b"\r\n" for line in sorted(lines, key=lambda l: l[:32], reverse=True))


def crlf(lines):
    return b"".join(line + b"\r\n" for line in lines)


def random_lines(count, length, seed):
    rng = random.Random(seed)
    alphabet = bytes(range(32, 127))
    return [bytes(rng.choice(alphabet) for _ in range(length)) for _ in range(count)]


# ---- checks -------------------------------------------------------------

class Checks:
    def __init__(self, run):
        self.run = run
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)

    def ended_cleanly(self, shape=(6, 7), mode=3):
        r = self.run
        self.expect(r.exit_code == 0 and r.exit_type == 0, f"exit status {r.exit_code}, type {r.exit_type}")
        self.expect(r.changed_vectors == 0, f"vectors not given back: mask {r.changed_vectors:#06x}")
        self.expect(r.speaker == 0, f"speaker left on (port 61h bits {r.speaker})")
        self.expect(r.timer_count_max > 60000, f"timer not at its normal rate (count up to {r.timer_count_max})")
        self.expect((r.cursor_start, r.cursor_end) == shape,
                    f"cursor shape {r.cursor_start},{r.cursor_end}, not {shape[0]},{shape[1]}")
        self.expect(r.mode == mode, f"video mode {r.mode}, not {mode}")

    def cells(self, expected, attributes=True):
        r = self.run
        self.expect(len(r.cells) == len(expected) and len(r.cells[0]) == len(expected[0]),
                    f"screen {r.columns}x{r.rows}, not {len(expected[0])}x{len(expected)}")
        if self.failures:
            return
        for row, (got, want) in enumerate(zip(r.cells, expected), 1):
            for column, (g, w) in enumerate(zip(got, want), 1):
                # The BIOS reads a blank cell of a graphics mode as character 0.
                same = g == w if attributes else (g[0] or 32) == w[0]
                if not same:
                    self.failures.append(f"row {row} column {column}: {g} instead of {w}; row {row} reads "
                                         f"{r.text(row).rstrip()!r}")
                    return

    def cursor(self, row, column):
        r = self.run
        self.expect((r.cursor_row, r.cursor_column) == (row, column),
                    f"cursor at {r.cursor_row},{r.cursor_column}, not {row},{column}")

    def work(self, expected):
        got = self.run.files.get("SUBJ.WRK")
        if expected is None:
            self.expect(got is None, "SUBJ.WRK was created")
        else:
            self.expect(got == expected, f"SUBJ.WRK differs: {len(got or b'')} bytes, expected {len(expected)}"
                                         f"; starts {(got or b'')[:60]!r}")

    def stdout(self, expected):
        self.expect(self.run.stdout == expected, f"standard output {self.run.stdout!r}, not {expected!r}")


# ---- the cases ------------------------------------------------------------

THREE = [b"banana", b"apple", b"cherry"]
MANY = random_lines(3000, 80, seed=11)
LONGEST = [b"L" * 32750, b"short"]
# A Ctrl+Z byte ends the data: in the last line of many (in the read-ahead's
# last piece), in a long last line behind the first 32 KB (in the piece after
# the one the line begins in), behind the last line feed.
SUB_LAST = MANY[:-1] + [MANY[-1][:40]]
SUB_SPANNING = MANY[:375] + [b"~" * 4000]
SUB_CASES = {
    "Ctrl+Z in the last line ends it there": (crlf(MANY[:-1]) + MANY[-1][:40] + b"\x1a" + MANY[-1][40:] + b"\r\n",
                                              SUB_LAST),
    "Ctrl+Z in a last line that spans the read-ahead": (crlf(MANY[:375]) + b"~" * 4000 + b"\x1a" + b"~" * 1000 + b"\r\n",
                                                        SUB_SPANNING),
    "Ctrl+Z behind the last line feed": (crlf(THREE) + b"\x1a" + b"tail", THREE),
}


def check_normal(columns=80, rows=25, lines=THREE, mode=3):
    def check(c):
        c.ended_cleanly(mode=mode)
        c.cells(normal_screen(columns, rows))
        c.cursor(2, 1)
        c.work(sorted_work(lines))
    return check


def check_trap(number, location, key_tick=None, work=None, columns=80, rows=25, banner=True):
    def check(c):
        c.ended_cleanly()
        c.cells(trap_screen(number, location, columns, rows, banner))
        c.cursor(5 if banner else 4, len(f"Error {number} at pgm-ctr: {location}") + 1)
        if key_tick is not None:
            c.expect(c.run.ticks >= key_tick, f"the key wait ended at tick {c.run.ticks}, before the key")
        if work is not ...:
            c.work(work)
    return check


def check_refusal(text):
    def check(c):
        c.ended_cleanly()
        # The beep starts on a tick and waits 8 more before the message.
        c.expect(c.run.ticks >= 9, f"the program ended after {c.run.ticks} ticks, before the beep's wait")
        c.cells(screen(80, 25, (1, 1, BANNER, BRIGHT_ON_BLUE), (2, 1, text, BRIGHT_ON_BLUE)))
        c.cursor(3, 1)
        c.work(None)
    return check


def check_start_refusal(text):
    def check(c):
        c.stdout(text.encode())
        c.expect(c.run.exit_code == 0, f"exit status {c.run.exit_code}")
        c.expect(all(ch == 32 for row in c.run.cells for ch, _ in row), "the screen was written")
        c.expect(c.run.changed_vectors == 0, f"vectors changed: {c.run.changed_vectors:#x}")
        c.work(None)
    return check


def check_too_many_40(c):
    c.ended_cleanly(mode=1)
    # 68 bytes are wider than 40 columns: from column 1 of line 2, wrapped after 40.
    c.cells(screen(40, 25, (1, 1, BANNER, BRIGHT_ON_BLUE), (2, 1, TOO_MANY, BRIGHT_ON_BLUE)))
    c.cursor(4, 1)
    c.work(None)


def check_break_in_passes(c):
    c.ended_cleanly()
    c.cells(normal_screen())
    c.work(sorted_work(MANY))


def check_read_only(c):
    c.ended_cleanly()
    c.cells(trap_screen(75, 1086))
    c.work(b"old contents\r\n")


def check_missing_input(c):
    check_refusal("File SUBJ.TXT contains no information!")(c)
    c.expect(c.run.files.get("SUBJ.TXT") == b"", "SUBJ.TXT was not created empty")


FULL_DISK_LINES = random_lines(6000, 80, seed=3)


def check_disk_full(c):
    c.ended_cleanly()
    r = c.run
    report = r.text(5).rstrip()
    c.expect(r.text(2).rstrip() == "The program caused an Error 61 !", f"row 2 reads {r.text(2).rstrip()!r}")
    c.expect(report in ("Error 61 at pgm-ctr: 1164", "Error 61 at pgm-ctr: 1168"), f"report {report!r}")
    # What the disk took is the beginning of the sorted lines. (DOSBox itself
    # leaves zeros for the last bytes it buffered when the host's disk fills.)
    got = r.files.get("SUBJ.WRK", b"")
    kept = got.rstrip(b"\0")
    want = sorted_work(FULL_DISK_LINES)
    c.expect(0 < len(kept) < len(want) and want.startswith(kept),
             f"SUBJ.WRK ({len(got)} bytes) is not the beginning of the sorted lines")


def check_graphics_two_colour(c):
    c.ended_cleanly(mode=6)
    # No colours to set: the trap from the first line, the report after it.
    c.cells(trap_screen(5, 324, banner=False), attributes=False)


def check_shape_given_back(c):
    c.ended_cleanly(shape=(0, 13))
    c.cells(normal_screen())


def check_cursor_anywhere(c):
    c.ended_cleanly()
    c.cells(normal_screen())
    c.cursor(2, 1)


def check_break_during_key_wait(c):
    check_trap(62, 881, key_tick=40, work=None)(c)


CASES = {
    # name: (files, options, run settings, check)
    "normal 80x25": ({"SUBJ.TXT": crlf(THREE)}, "", {}, check_normal()),
    "normal 40x25": ({"SUBJ.TXT": crlf(THREE)}, "m1", {}, check_normal(40, mode=1)),
    "normal 80x43 (EGA, 8x8 font)": ({"SUBJ.TXT": crlf(THREE)}, "m3 f1", {"machine": "ega"}, check_normal(80, 43)),
    "normal 80x50 (VGA, 8x8 font)": ({"SUBJ.TXT": crlf(THREE)}, "m3 f1", {}, check_normal(80, 50)),
    "normal on a monochrome adapter": ({"SUBJ.TXT": crlf(THREE)}, "", {"machine": "hercules"},
                                       check_normal(mode=7)),
    "normal on a CGA, retrace wait": ({"SUBJ.TXT": crlf(THREE)}, "", {"machine": "cga"}, check_normal()),
    "normal, 3000 lines, XMS": ({"SUBJ.TXT": crlf(MANY)}, "", {}, check_normal(lines=MANY)),
    "normal, 3000 lines, no XMS": ({"SUBJ.TXT": crlf(MANY)}, "", {"xms": False}, check_normal(lines=MANY)),
    # 430 KB hold the lines but not the fast sort's arrays: the exact sort.
    "no XMS, room for the lines only: exact sort": ({"SUBJ.TXT": crlf(MANY)}, "l430 k20", {"xms": False},
                                                     check_normal(lines=MANY)),
    "cursor started anywhere": ({"SUBJ.TXT": crlf(THREE)}, "p1240", {}, check_cursor_anywhere),
    "cursor shape given back": ({"SUBJ.TXT": crlf(THREE)}, "c13", {}, check_shape_given_back),
    "LF line ends: error 62 after a key": ({"SUBJ.TXT": b"b\na\nc\n"}, "k40", {},
                                           check_trap(62, 881, key_tick=40, work=None)),
    "LF line ends, trap on 80x50": ({"SUBJ.TXT": b"b\na\nc\n"}, "m3 f1 k40", {},
                                    check_trap(62, 881, rows=50, work=None)),
    "no line feed: error 9": ({"SUBJ.TXT": b"no line end"}, "k10", {}, check_trap(9, 830, work=None)),
    "Ctrl+Z at the start of a line before its line feed: error 62": (
        {"SUBJ.TXT": b"banana\r\napple\r\n\x1acherry\r\n"}, "k20", {}, check_trap(62, 881, work=None)),
    **{name: ({"SUBJ.TXT": data}, "", {}, check_normal(lines=lines)) for name, (data, lines) in SUB_CASES.items()},
    "Ctrl+Break during the key wait does nothing": ({"SUBJ.TXT": b"b\na\nc\n"}, "b20 k40", {},
                                                    check_break_during_key_wait),
    "empty file: refusal after the beep": ({"SUBJ.TXT": b""}, "", {},
                                           check_refusal("File SUBJ.TXT contains no information!")),
    "missing SUBJ.TXT: created, then refused": ({}, "", {}, check_missing_input),
    "Ctrl+Break during the beep: no message": ({"SUBJ.TXT": b""}, "b3", {},
                                               lambda c: (c.ended_cleanly(), c.cells(normal_screen()),
                                                          c.cursor(2, 1), c.work(None))),
    "Ctrl+Break during the passes: no effect": ({"SUBJ.TXT": crlf(MANY)}, "b2", {}, check_break_in_passes),
    "too many lines on 40 columns": ({"SUBJ.TXT": b"\n" * 32768}, "m1", {}, check_too_many_40),
    # The cells are read back through the BIOS, which only DOSBox's does in a graphics mode.
    "two-colour graphics: error 5": ({"SUBJ.TXT": crlf(THREE)}, "m6 k30",
                                     {"dosbox_only": "characters read back in a graphics mode"},
                                     check_graphics_two_colour),
    "line of 32,750 bytes": ({"SUBJ.TXT": crlf(LONGEST)}, "", {}, check_normal(lines=LONGEST)),
    "line of 32,751 bytes: error 15": ({"SUBJ.TXT": crlf([b"L" * 32751])}, "k20", {},
                                       check_trap(15, 881, work=None)),
    "read-only SUBJ.WRK: error 75, file kept": ({"SUBJ.TXT": crlf(THREE), "SUBJ.WRK": b"old contents\r\n"},
                                                "k20", {"unprivileged": True, "read_only": ("SUBJ.WRK",)},
                                                check_read_only),
    "disk full while SUBJ.WRK is written: error 61": ({"SUBJ.TXT": crlf(FULL_DISK_LINES)}, "k20",
                                                       {"disk_kb": 1000}, check_disk_full),
    "memory too small for the lines: error 7": ({"SUBJ.TXT": crlf(MANY)}, "l250 k20", {"xms": False},
                                                check_trap(7, 881, work=None)),
    "memory too small for the program": ({"SUBJ.TXT": crlf(THREE)}, "m3 l90", {},
                                         check_start_refusal("Program too big")),
    "DOS 1.x refused": ({"SUBJ.TXT": crlf(THREE)}, "m3 v130", {}, check_start_refusal("No DOS 2.0+")),
    "DOS 2.0 runs": ({"SUBJ.TXT": crlf(THREE)}, "v200", {}, check_normal()),
    "switches given": ({"SUBJ.TXT": crlf(THREE)}, "", {"environment": {"87": "N", "CGASNOWCHK": "Y", "HERC": "N",
                                                                       "VGA": "Y", "101KEY": "N"}},
                       check_normal()),
}


def run_case(name, program, loader, emulator, reset_limits=False):
    files, options, settings, check = CASES[name]
    try:
        if emulator == "bochs":
            result = dosbox.run_freedos(program, loader, files, options, reset_limits=reset_limits, **settings)
        else:
            result = dosbox.run(program, loader, files, options, **settings)
    except dosbox.NeedsRoot as reason:
        return name, "SKIP", [str(reason)]
    except dosbox.NeedsDosbox as reason:
        return name, "SKIP", ["needs DOSBox: " + str(reason)]
    except Exception as error:  # a run that left no dump
        return name, "FAIL", [str(error)]
    checks = Checks(result)
    check(checks)
    return name, "FAIL" if checks.failures else "PASS", checks.failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    parser.add_argument("--emulator", choices=("dosbox", "bochs"), default="dosbox",
                        help="bochs: on FreeDOS in Bochs, which checks segment limits (cases that need DOSBox skip)")
    parser.add_argument("--reset-limits", action="store_true",
                        help="with bochs: the segment limits set back to 64 KB at every clock tick (LIMRESET.COM)")
    parser.add_argument("cases", nargs="*", help="names of cases to run (default: all)")
    args = parser.parse_args()
    if args.emulator == "bochs":
        kit.require()
    names = args.cases or list(CASES)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        skipped = 0
        for name, status, messages in pool.map(lambda n: run_case(n, args.program, args.loader, args.emulator, args.reset_limits), names):
            print(f"{status} {name}", flush=True)
            for message in messages:
                print("     " + message)
            failed += status == "FAIL"
            skipped += status == "SKIP"
    print(f"{len(names) - failed - skipped} of {len(names)} DOS cases passed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
