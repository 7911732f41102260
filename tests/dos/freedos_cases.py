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
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'freedos'))
import freedos  # noqa: E402
import kit  # noqa: E402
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
    """What a run should leave: the screen's non-blank rows (or, with `showing`, rows that hold that text;
    with `last`, the last row exactly that text) and SUBJ.WRK (None: not written)."""

    def __init__(self, rows, work, showing=None, last=None):
        self.rows, self.work, self.showing, self.last = rows, work, showing, last


# The refusal of a start without the memory the program needs, below what DOS showed before: the last row,
# and nothing of a DPMI host's own on the screen.
TOO_BIG = Outcome(None, None, last='Program too big')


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
    its Outcome, by default the Linux program's; plants: faults planted in the program it runs (PLANTS)."""

    def __init__(self, files, keys=(), before=None, setups=None, expect=None, plants=(), also=None, memory=None,
                 companions=freedos.COMPANIONS, arguments=''):
        self.files, self.keys, self.setups, self.plants = files, list(keys), setups, tuple(plants)
        self.also = also or (lambda run: [])   # more checks of the run: a list of problems
        self.memory = memory or (lambda setup: 32)   # the machine's megabytes
        self.companions = companions   # what lies beside the program
        self.arguments = arguments   # its command tail; its standard output then goes to OUT.TXT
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


# Faults planted into a copy of the program by patching its bytes: (what it finds, what it becomes, how many).
PLANTS = {
    # The unreal-mode entry leaves SS at 64 KB: its `mov ss, bx` in protected mode becomes two NOPs.
    'ss-limit': (rb'\x8e\xe3\x8e\xeb\x8e\xd3', lambda m: m[:4] + b'\x90\x90', 1),
    # The limit-fault handlers never give up: the `jae` after "three repeats" becomes two NOPs.
    'no-give-up': (rb'(\x80\x3e..\x03)\x73.', lambda m: m[:5] + b'\x90\x90', 2),
    # The limit-fault handlers take every interrupt for a fault: the `jz` after the PIC's in-service test
    # becomes a `jmp`.
    'no-irq-check': (rb'\xf6\xc4[\x10\x20]\x58\x74', lambda m: m[:5] + b'\xeb', 2),
    # The limit-fault handlers retry without entering unreal mode again: the call becomes NOPs.
    'no-reentry': (rb'\x66\x50\x66\xe8....\x66\x58\xcf', lambda m: m[:2] + b'\x90' * 6 + m[8:], 2),
    # The DPMI client leaves its data and stack selector at 64 KB: the call that sets the 4 GB limit after
    # `mov bx, ds` becomes three NOPs.
    'dpmi-limit': (rb'\x8c\xdb\xe8..', lambda m: m[:2] + b'\x90' * 3, 1),
    # A DPMI host that refuses the 4 GB limit (as a host may that keeps its clients below its own memory):
    # the request for it becomes one of a function no host has.
    'dpmi-refused': (rb'\xb8\x08\x00\xb9\xff\xff\xba\xff\xff', lambda m: b'\xb8\xff\xff' + m[3:], 1),
    # The DPMI client gives its first vector (the real-mode timer) not back: the give-back starts at the
    # table's second entry, one fewer.
    'dpmi-vector': (rb'\x66\x57\xbe..\xbf\x09\x00', lambda m: m[:3] + (int.from_bytes(m[3:5], 'little') + 8)
                    .to_bytes(2, 'little') + b'\xbf\x08\x00', 1),
}


def planted(program, plants, folder):
    """A copy of `program` with `plants` applied, in `folder`."""
    if not plants:
        return program
    data = open(program, 'rb').read()
    for plant in plants:
        pattern, change, count = PLANTS[plant]
        found = list(re.finditer(pattern, data, re.S))
        if len(found) != count:
            raise RuntimeError('plant %s: %d places in the program, not %d' % (plant, len(found), count))
        for m in reversed(found):
            data = data[:m.start()] + change(m.group(0)) + data[m.end():]
    path = os.path.join(folder, os.path.basename(program))
    with open(path, 'wb') as f:
        f.write(data)
    return path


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


# Where the program runs in unreal mode (in V86 mode it is a DPMI client,
# whose limits the host keeps): the cases of limits reset under it.
UNREAL_SETUPS = 'ABE'


def hold(kilobytes):
    def lines(setup):
        if starts_host(setup):
            return ['A:\\HOLDMEM.COM %d %d' % (kilobytes + HOST_CONVENTIONAL, HOST_XMS)]
        return ['A:\\HOLDMEM.COM %d%s' % (kilobytes, ' 0' if setup.xms else '')]
    return lines


def hold_exactly(kilobytes, xms_kilobytes):
    def lines(setup):
        return ['A:\\HOLDMEM.COM %d%s' % (kilobytes, ' %d' % xms_kilobytes if setup.xms else '')]
    return lines


def held_machine(setup):
    return HOST_RESIDENT_MEGABYTES if setup.mode == 'v86' and setup.dpmi else 32


def irq4_passed_on(run):
    if len(run.bda) != 256:
        return ['no BIOS data area in the dump']
    raised, reached = run.bda[0xF0] | run.bda[0xF1] << 8, run.bda[0xF2] | run.bda[0xF3] << 8
    # The last request raised may come in after the program gave the vector back.
    if raised == 0 or reached not in (raised, raised - 1):
        return ['IRQ 4 raised %d times while the program ran, %d reached the old handler' % (raised, reached)]
    return []


def usage_written(run):
    out = run.files.get('OUT.TXT', b'')
    if not out.startswith(b'Sorts the lines of SUBJ.TXT into SUBJ.WRK'):
        return ['standard output %r, not the usage' % out[:60]]
    return []


# The host file handed out with the program, and files of its name that are not it: the program starts none
# of them (a damaged host brings the machine down).
HOST = open(os.path.join(freedos.BIN, 'HDPMI16.EXE'), 'rb').read()
DAMAGED_HOSTS = {
    'cut to 512 bytes': HOST[:512],
    'cut to half': HOST[:len(HOST) // 2],
    '100 bytes short': HOST[:-100],
    'one byte changed': HOST[:20000] + bytes([HOST[20000] ^ 0x40]) + HOST[20001:],
    'another program': open(os.path.join(freedos.BIN, 'JEMMEX.EXE'), 'rb').read(),
    'zero bytes': b'',
    'a directory': None,
}


# The table of memory held back: conventional memory left x XMS left. Its main rows run in every test run,
# the whole table with --memory-table.
MEMORY_TABLE = [(conventional, xms) for conventional in range(100, 251, 10) for xms in (0, 16, 64, 128, 256)]
MEMORY_CI_ROWS = [(110, 256), (130, 256), (150, 64), (180, 16), (250, 0)]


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
        {'SUBJ.TXT': crlf(THREE)}, setups='H', expect=lambda setup, linux: Outcome(None, None, showing='No real mode')),
    # /? is read from the PSP as real mode sees it, also by a DPMI client.
    '/? alone: the usage, no file touched': Case(
        {'SUBJ.TXT': crlf(THREE)}, arguments='/?', setups='BCDFG',
        expect=lambda setup, linux: Outcome(None, None), also=usage_written),
    'no HDPMI16.EXE beside the program: refused where it needs it': Case(
        {'SUBJ.TXT': crlf(THREE)}, companions=[], setups='CD',
        expect=lambda setup, linux: linux if setup.dpmi else Outcome(None, None, showing='No real mode')),
    **{'HDPMI16.EXE %s: not started, refused as without it' % what: Case(
        {'SUBJ.TXT': crlf(THREE)}, companions=[('HDPMI16.EXE', data)], setups='CG',
        expect=lambda setup, linux: linux if setup.dpmi else Outcome(None, None, last='No real mode'))
       for what, data in DAMAGED_HOSTS.items()},
    # Short memory: conventional memory and XMS left to the program, a sort or exactly "Program too big".
    **{'memory left: %d KB, %d KB of XMS' % held: Case(
        {'SUBJ.TXT': crlf(THREE)}, before=hold_exactly(*held), setups='BCE',
        expect=lambda setup, linux: [linux, TOO_BIG])
       for held in MEMORY_CI_ROWS},
    'a DPMI host that refuses the 4 GB limit: refused': Case(
        {'SUBJ.TXT': crlf(THREE)}, plants=['dpmi-refused'], setups='CD',
        expect=lambda setup, linux: Outcome(None, None, showing='No real mode')),
    'Ctrl+Break during the key wait does nothing': Case(
        {'SUBJ.TXT': LF_THREE}, keys=[Key('prompt', 'ctrl-break'), Key('prompt', 'space')]),
    # Something in an interrupt (a disk cache, an XMS move) leaves the limits at 64 KB at every clock tick:
    # the next access beyond them faults, and the handlers enter unreal mode again.
    'limits reset at every tick, 3,000 lines': Case(
        {'SUBJ.TXT': crlf(MANY)}, before=lambda setup: ['A:\\LIMRESET.COM'], setups=UNREAL_SETUPS),
    'limits reset at every tick, 12,000 lines in XMS': Case(
        {'SUBJ.TXT': crlf(BIG)}, before=lambda setup: ['A:\\LIMRESET.COM'], setups='BE'),
    'SS\'s limit alone reset at every tick, 3,000 lines': Case(
        {'SUBJ.TXT': crlf(MANY)}, before=lambda setup: ['A:\\LIMRESET.COM S'], setups=UNREAL_SETUPS),
    'SS\'s limit alone reset at every tick, 12,000 lines in XMS': Case(
        {'SUBJ.TXT': crlf(BIG)}, before=lambda setup: ['A:\\LIMRESET.COM S'], setups='BE'),
    'the BIOS\'s block move at every tick, 3,000 lines': Case(
        {'SUBJ.TXT': crlf(MANY)}, before=lambda setup: ['A:\\LIMRESET.COM M']),
    # The XMS driver's own move at every tick (HimemX leaves the limits, but it switches A20 for the move).
    'XMS moves at every tick, 12,000 lines in XMS': Case(
        {'SUBJ.TXT': crlf(BIG)}, before=lambda setup: ['A:\\LIMRESET.COM X'], setups='BE'),
    # COM1 raises IRQ 4 at every tick while the program holds vector 0Ch: each request must reach
    # IRQSHARE.COM's handler behind it.
    'IRQ 4 on the stack fault\'s vector reaches the old handler': Case(
        {'SUBJ.TXT': crlf(MANY)}, before=lambda setup: ['A:\\IRQSHARE.COM'], also=irq4_passed_on, setups=UNREAL_SETUPS),
    # An entry that cannot give SS its limit: the stack fault repeats, and the program ends with its
    # report of error 216 at once (the report itself meets the fault again, so only its number is sure).
    'SS limit not set by the entry: error 216, no hang': Case(
        {'SUBJ.TXT': crlf(THREE)}, plants=['ss-limit'], setups='B',
        expect=lambda setup, linux: Outcome(None, None, showing='Error 216')),
}


# ---- one run and its checks -------------------------------------------------

def check(run, outcome, case):
    """The problems of the run against its outcome, or against the first of several that fits (none where
    one fits)."""
    if isinstance(outcome, list):
        found = [check(run, one, case) for one in outcome]
        return [] if [] in found else found[0] + ['nor %s' % ' / '.join(p[0] for p in found[1:])]
    problems = []
    if run.ended != 'exit':
        problems.append('did not end: %s after %.0f s; screen %r' % (run.ended, run.wall, run.screen()[:6]))
        if run.registers:
            problems.append('registers: ' + ' '.join(run.registers.split())[:600])
        return problems
    rows = [row for row in run.screen() if row]
    if outcome.rows is not None and rows != outcome.rows:
        problems.append('screen %r, expected %r' % (rows[:7], outcome.rows[:7]))
    if outcome.showing is not None and not any(outcome.showing in row for row in rows):
        problems.append('screen %r, without %r' % (rows[:7], outcome.showing))
    if outcome.last is not None and (not rows or rows[-1] != outcome.last or any('HDPMI' in row for row in rows)):
        problems.append('screen ending %r, not %r alone' % (rows[-3:], outcome.last))
    got = run.files.get('SUBJ.WRK')
    if got != outcome.work:
        problems.append('SUBJ.WRK %s, expected %s' % (
            'not written' if got is None else '%d bytes starting %r' % (len(got), got[:40]),
            'none' if outcome.work is None else '%d bytes' % len(outcome.work)))
    # Keys at a clock tick are always pressed; keys at the prompt only where the outcome has a key wait.
    wanted_keys = len([k for k in case.keys if k.when != 'prompt' or KEY_ROW in (outcome.rows or [])])
    if len(run.keys_sent) != wanted_keys:
        problems.append('keys pressed: %s; expected %d' % (', '.join(run.keys_sent) or 'none', wanted_keys))
    problems += case.also(run)
    pre, post = run.report('PRE.TXT'), run.report('PROBE.TXT')
    if pre is None or post is None:
        problems.append('a probe report is missing')
    else:
        def memory(report):
            return [line for line in report
                    if line.startswith(('Conventional memory', 'Vectors', 'XMS AH=08h', 'EMS:', 'VCPI', 'DPMI'))]
        if memory(pre) != memory(post) or not memory(pre):
            problems.append('memory or vectors not given back: before %r, after %r' % (memory(pre), memory(post)))
    return problems


def summary(run, outcome):
    if isinstance(outcome, list):
        outcome = next((one for one in outcome if one.work == run.files.get('SUBJ.WRK')), outcome[0])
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


def run_one(program, linux, letter, name, emulator, timeout, plants, system='freedos'):
    case = CASES[name]
    setup = freedos.SETUPS[letter]
    outcome = case.expect(setup, linux_outcome(linux, case.files))
    with tempfile.TemporaryDirectory(prefix='subjsort-planted-') as folder:
        try:
            run = freedos.run(planted(program, case.plants + tuple(plants), folder), letter, case.files,
                              emulator=emulator, keys=case.keys, before_program=case.before(setup), timeout=timeout,
                              memory=case.memory(setup),
                              companions=case.companions, arguments=case.arguments,
                              output='OUT.TXT' if case.arguments else None, system=system)
        except Exception as error:  # noqa: BLE001 - a run that could not be made is a failure of its own
            return letter, name, None, ['the run failed: %s' % error], ('-', '-', '-')
    return letter, name, run, check(run, outcome, case), summary(run, outcome)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--program', required=True, help='SUBJSORT.COM')
    ap.add_argument('--linux', required=True, help='the Linux subjsort built from the same core')
    ap.add_argument('--setups', default=CI_SETUPS, help='set-up letters (default %s)' % CI_SETUPS)
    ap.add_argument('--emulator', default='bochs', choices=('bochs', 'qemu'))
    ap.add_argument('--system', default='freedos', choices=sorted(freedos.SYSTEMS),
                    help='the DOS booted: FreeDOS, or MS-DOS 4.00 (../msdos4)')
    ap.add_argument('--jobs', type=int, default=min(4, os.cpu_count() or 2))
    ap.add_argument('--timeout', type=float, default=90, help='seconds before a run counts as a hang')
    ap.add_argument('--plant', action='append', default=[], choices=sorted(PLANTS),
                    help='plant a fault into the program of every run (repeatable)')
    ap.add_argument('--expect-fail', action='store_true',
                    help='with --plant: succeed only when every run fails, i.e. the tests catch the plant')
    ap.add_argument('--memory-table', action='store_true',
                    help='also the whole table of memory held back (%d rows a set-up)' % len(MEMORY_TABLE))
    ap.add_argument('cases', nargs='*', help='names of cases (default: all)')
    a = ap.parse_args()
    kit.require(msdos4=a.system == 'msdos4')
    if a.memory_table:
        for held in MEMORY_TABLE:
            CASES.setdefault('memory left: %d KB, %d KB of XMS' % held, Case(
                {'SUBJ.TXT': crlf(THREE)}, before=hold_exactly(*held), setups='BCE',
                expect=lambda setup, linux: [linux, TOO_BIG]))
    table_names = ['memory left: %d KB, %d KB of XMS' % held for held in MEMORY_TABLE]
    names = a.cases or (table_names if a.memory_table else list(CASES))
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
        futures = [pool.submit(run_one, a.program, a.linux, s, n, a.emulator, a.timeout, a.plant, a.system)
                   for s, n in jobs]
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
    planted_text = ' with %s planted' % ' and '.join(a.plant) if a.plant else ''
    print('%d of %d %s runs (%s, set-ups %s%s) passed' % (len(jobs) - failed, len(jobs), a.system, a.emulator,
                                                           a.setups.upper(), planted_text))
    if a.expect_fail:
        print('the planted fault was caught in %d of %d runs' % (failed, len(jobs)))
        return 0 if jobs and failed == len(jobs) else 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
