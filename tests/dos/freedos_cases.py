#!/usr/bin/env python3
"""freedos_cases.py - whole runs of SUBJSORT.COM on FreeDOS in Bochs, a table of set-up x case, run in parallel.

Each run boots FreeDOS under one memory set-up (freedos/freedos.py:
SETUPS), runs the program on a case's files, with keys pressed on the
emulated keyboard where the case says, and is checked against what the
Linux program leaves for the same files: SUBJ.WRK's bytes and the
screen's text (a case may name another outcome where the set-up's memory
decides it). Every run must also end (no hang), and the probe's report
after the program must show the same free conventional and extended
memory as before it.

A set-up joins the table by its letter in SETUPS; a case says which
set-ups it runs on and, through expect(), what it should leave on each.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'freedos'))
import freedos  # noqa: E402
from freedos import Key  # noqa: E402

CI_SETUPS = 'ABE'
BANNER = 'SORTING SUBJ.TXT TO SUBJ.WRK'


def crlf(lines):
    return b''.join(line + b'\r\n' for line in lines)


def random_lines(count, length, seed, keys=None):
    """Lines of printable bytes; with `keys`, their first 32 bytes come from that many keys, so equal keys occur."""
    rng = random.Random(seed)
    alphabet = bytes(range(32, 127))
    pool = [bytes(rng.choice(alphabet) for _ in range(32)) for _ in range(keys)] if keys else None
    lines = []
    for _ in range(count):
        head = rng.choice(pool) if pool else bytes(rng.choice(alphabet) for _ in range(min(32, length)))
        lines.append((head + bytes(rng.choice(alphabet) for _ in range(max(0, length - 32))))[:length])
    return lines


KEY_ROW = 'Press any key to continue...'


def trap_rows(number, location):
    return [BANNER, 'The program caused an Error %d !' % number, KEY_ROW, 'Error %d at pgm-ctr: %d' % (number, location)]


class Outcome:
    """What a run should leave: the screen's non-blank rows and SUBJ.WRK (None: not written)."""

    def __init__(self, rows, work, last=False):
        self.rows, self.work = rows, work
        self.last = last   # only the screen's last rows count (a refusal below DOS's own text)


_linux_cache = {}


def linux_outcome(linux, files):
    """The Linux program run headless on the same files: its SUBJ.WRK, and the screen's rows it writes to
    standard error (none for a normal run, whose screen holds only the banner)."""
    key = tuple(sorted((k, v) for k, v in files.items()))
    if key in _linux_cache:
        return _linux_cache[key]
    with tempfile.TemporaryDirectory(prefix='subjsort-linux-') as work:
        for name, data in files.items():
            with open(os.path.join(work, name), 'wb') as f:
                f.write(data)
        done = subprocess.run([os.path.abspath(linux)], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=120)
        path = os.path.join(work, 'SUBJ.WRK')
        work_file = open(path, 'rb').read() if os.path.exists(path) else None
    rows = [row.rstrip(b' ').decode('cp437') for row in done.stderr.split(b'\n') if row.strip(b' ')]
    outcome = Outcome(rows or [BANNER], work_file)
    _linux_cache[key] = outcome
    return outcome


class Case:
    """files: put on C: (SUBJ.TXT among them, or not); keys: freedos.Key presses; before(setup): AUTOEXEC.BAT
    lines before the program; setups: the letters it runs on (None: every one asked for); expect(setup, linux):
    its Outcome, by default the Linux program's."""

    def __init__(self, files, keys=(), before=None, setups=None, expect=None, memory=None):
        self.files, self.keys, self.setups = files, list(keys), setups
        self.memory = memory or (lambda setup: 32)
        self.before = before or (lambda setup: [])
        self.expect = expect or (lambda setup, linux: linux)


THREE = [b'alpha line', b'zulu line', b'mike line']
MANY = random_lines(3000, 80, seed=11)
# More lines than conventional memory holds: with XMS they reach extended memory.
BIG = random_lines(12000, 80, seed=12, keys=8000)
LF_THREE = b'b\nc\na\n'
# A lone LF inside the last line: one line feed more than lines, error 62 once the load has read them all.
BIG_THEN_LF = crlf(BIG) + b'x\ny\r\n'
# What holds memory back: the program finds this many KB of conventional memory and (with XMS) none of XMS.
FAST_SORT_SHORT = 430       # the lines fit, the fast sort's 16 bytes a line do not: the exact sort
LINES_SHORT = 250           # the lines do not fit: error 7
# Clock ticks from KEYAT.COM's start (just before the program's) to a Ctrl+Break inside the passes.
BREAK_TICK = 3


# In virtual 8086 mode with no DPMI host the program starts HDPMI16, which
# stays resident in about 30 KB of conventional memory and needs some XMS to
# start: there the program finds the same memory with 30 KB more held back
# for the host and 128 KB of XMS, of which the host has next to none left.
HOST_CONVENTIONAL = 30
HOST_XMS = 128
# A resident DPMI host (D) took its memory before HOLDMEM runs: there the
# machine has 2 MB, which leaves the host next to none.
HOST_RESIDENT_MEGABYTES = 2


def starts_host(setup):
    return setup.mode == 'v86' and not setup.dpmi


def hold(kilobytes):
    def lines(setup):
        if starts_host(setup):
            return ['A:\\HOLDMEM.COM %d %d' % (kilobytes + HOST_CONVENTIONAL, HOST_XMS)]
        return ['A:\\HOLDMEM.COM %d%s' % (kilobytes, ' 0' if setup.xms else '')]
    return lines


def held_machine(setup):
    return HOST_RESIDENT_MEGABYTES if setup.mode == 'v86' and setup.dpmi else 32


def needs_xms(rows_without):
    """The linux outcome where the set-up has XMS, else `rows_without` and no SUBJ.WRK."""
    return lambda setup, linux: linux if setup.xms else Outcome(rows_without, None)


CASES = {
    'three lines': Case({'SUBJ.TXT': crlf(THREE)}),
    '3,000 lines': Case({'SUBJ.TXT': crlf(MANY)}),
    '12,000 x 80 bytes: XMS, or error 7 without it': Case(
        {'SUBJ.TXT': crlf(BIG)}, keys=[Key('prompt', 'space')], expect=needs_xms(trap_rows(7, 881))),
    'exact sort: no room for the fast sort\'s arrays': Case(
        {'SUBJ.TXT': crlf(MANY)}, before=hold(FAST_SORT_SHORT), memory=held_machine),
    'memory too short for the lines: error 7': Case(
        {'SUBJ.TXT': crlf(MANY)}, keys=[Key('prompt', 'space')], before=hold(LINES_SHORT), memory=held_machine,
        expect=lambda setup, linux: Outcome(trap_rows(7, 881), None)),
    'empty file: refused': Case({'SUBJ.TXT': b''}),
    'missing SUBJ.TXT: created, then refused': Case({}),
    'LF line ends: error 62 after a key': Case({'SUBJ.TXT': LF_THREE}, keys=[Key('prompt', 'space')]),
    # Ctrl+Break pressed on the keyboard: the program's keyboard interrupt sees it.
    'Ctrl+Break during the passes: no effect on a normal run': Case(
        {'SUBJ.TXT': crlf(BIG)}, keys=[Key(BREAK_TICK, 'ctrl-break')], setups='BCDEFG'),
    'Ctrl+Break during the passes: no error report after it': Case(
        {'SUBJ.TXT': BIG_THEN_LF}, keys=[Key(BREAK_TICK, 'ctrl-break')],
        expect=lambda setup, linux: Outcome([BANNER], None)),
    # Virtual 8086 mode with neither a DPMI host nor VCPI to start one: the
    # refusal on standard output, below what DOS showed before.
    'no VCPI and no DPMI host: refused': Case(
        {'SUBJ.TXT': crlf(THREE)}, setups='H', expect=lambda setup, linux: Outcome(['No real mode'], None, last=True)),
    'Ctrl+Break during the key wait does nothing': Case(
        {'SUBJ.TXT': LF_THREE}, keys=[Key('prompt', 'ctrl-break'), Key('prompt', 'space')]),
}


# ---- one run and its checks -------------------------------------------------

def check(run, outcome, case):
    problems = []
    if run.ended != 'exit':
        problems.append('did not end: %s after %.0f s; screen %r' % (run.ended, run.wall, run.screen()[:6]))
        if run.registers:
            problems.append('registers: ' + ' '.join(run.registers.split())[:600])
        return problems
    rows = [row for row in run.screen() if row]
    if outcome.last:
        rows = rows[-len(outcome.rows):]
    if rows != outcome.rows:
        problems.append('screen %r, expected %r' % (rows[:7], outcome.rows[:7]))
    got = run.files.get('SUBJ.WRK')
    if got != outcome.work:
        problems.append('SUBJ.WRK %s, expected %s' % (
            'not written' if got is None else '%d bytes starting %r' % (len(got), got[:40]),
            'none' if outcome.work is None else '%d bytes' % len(outcome.work)))
    # Keys at a clock tick are always pressed; keys at the prompt only where the outcome has a key wait.
    wanted_keys = len([k for k in case.keys if k.when != 'prompt' or KEY_ROW in outcome.rows])
    if len(run.keys_sent) != wanted_keys:
        problems.append('keys pressed: %s; expected %d' % (', '.join(run.keys_sent) or 'none', wanted_keys))
    pre, post = run.report('PRE.TXT'), run.report('PROBE.TXT')
    if pre is None or post is None:
        problems.append('a probe report is missing')
    else:
        def memory(report):
            return [line for line in report
                    if line.startswith(('Conventional memory', 'XMS AH=08h', 'EMS:', 'VCPI', 'DPMI'))]
        if memory(pre) != memory(post) or not memory(pre):
            problems.append('memory not given back: before %r, after %r' % (memory(pre), memory(post)))
    return problems


def summary(run, outcome):
    if run.ended != 'exit':
        return run.ended, 'hang' if run.ended == 'timeout' else '-', '-'
    rows = [r for r in run.screen() if r]
    screen = ' / '.join(rows[1:] if rows[:1] == [BANNER] else rows) or 'banner only'
    got = run.files.get('SUBJ.WRK')
    if got is None:
        work = 'not written' if outcome.work is None else 'NOT WRITTEN'
    else:
        work = 'identical' if got == outcome.work else 'DIFFERS'
    return 'ended (%s ticks)' % run.ticks, screen, work


def run_one(program, linux, letter, name, emulator, timeout):
    case = CASES[name]
    setup = freedos.SETUPS[letter]
    outcome = case.expect(setup, linux_outcome(linux, case.files))
    try:
        run = freedos.run(program, letter, case.files, emulator=emulator, keys=case.keys,
                          before_program=case.before(setup), timeout=timeout, memory=case.memory(setup))
    except Exception as error:  # noqa: BLE001 - a run that could not be made is a failure of its own
        return letter, name, None, ['the run failed: %s' % error], ('-', '-', '-')
    return letter, name, run, check(run, outcome, case), summary(run, outcome)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--program', required=True, help='SUBJSORT.COM')
    ap.add_argument('--linux', required=True, help='the Linux subjsort built from the same core')
    ap.add_argument('--setups', default=CI_SETUPS, help='set-up letters (default %s)' % CI_SETUPS)
    ap.add_argument('--emulator', default='bochs', choices=('bochs', 'qemu'))
    ap.add_argument('--jobs', type=int, default=min(4, os.cpu_count() or 2))
    ap.add_argument('--timeout', type=float, default=90, help='seconds before a run counts as a hang')
    ap.add_argument('cases', nargs='*', help='names of cases (default: all)')
    a = ap.parse_args()
    names = a.cases or list(CASES)
    for name in names:
        if name not in CASES:
            sys.exit('no such case: %r' % name)
    # A key at a clock tick needs Bochs, whose clock follows the instructions.
    # A set-up where the program refuses to run (H) runs only its own case.
    jobs = [(s, n) for s in a.setups.upper() for n in names
            if (s in (CASES[n].setups or '') or CASES[n].setups is None and freedos.SETUPS[s].runs)
            and (a.emulator == 'bochs' or not any(isinstance(k.when, int) for k in CASES[n].keys))]
    failed = 0
    table = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = [pool.submit(run_one, a.program, a.linux, s, n, a.emulator, a.timeout) for s, n in jobs]
        for future in futures:
            letter, name, run, problems, (ended, screen, work) = future.result()
            print('%s %s: %s' % ('FAIL' if problems else 'PASS', letter, name), flush=True)
            for problem in problems:
                print('     ' + problem)
            failed += bool(problems)
            table.append((letter, name, ended, screen, work, 'FAIL' if problems else 'PASS'))
    print()
    print('| set-up | case | ended | screen below the banner | SUBJ.WRK | verdict |')
    print('|---|---|---|---|---|---|')
    for row in table:
        print('| %s |' % ' | '.join(row))
    print()
    print('%d of %d FreeDOS runs (%s, set-ups %s) passed' % (len(jobs) - failed, len(jobs), a.emulator,
                                                              a.setups.upper()))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
