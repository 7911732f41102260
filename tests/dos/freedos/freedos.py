#!/usr/bin/env python3
"""freedos.py - runs a DOS program on the FreeDOS kernel in Bochs (or QEMU), headless, under one of
several memory set-ups, and brings its files, its screen and a report of the machine back.

As a module: run(program, setup, files, ...) -> Run. As a command:

    freedos.py PROGRAM SETUP [INPUT] [--emulator bochs|qemu] [--keys prompt:space,...] [--out DIR]

The floppy A: is the FreeDOS boot disk with the set-up's drivers and the
small tools of tools/ (assembled here with nasm); C: is a fresh 31 MB FAT16
disk holding the program and the given files. AUTOEXEC.BAT runs the probe,
the tick count, the program, the tick count, the screen dump, the probe
again, and ends the emulator.

Bochs checks real-mode segment limits as every 386 does; QEMU's TCG does
not. Keys reach Bochs's keyboard controller through its VNC display (a
real key press: the guest's keyboard interrupt runs), QEMU's through its
monitor's sendkey.
"""
import argparse
import gzip
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, 'bin')
TOOLS_SRC = os.path.join(HERE, 'tools')
IMAGE = os.path.join(HERE, 'images', 'freedos-boot.img.gz')

BASE_CONFIG = ['SWITCHES=/N /F', 'FILES=20', 'BUFFERS=20']
SHELL = 'SHELL=A:\\COMMAND.COM /E:512 /MSG /P'


class System:
    """The DOS the floppy boots: its image, the CONFIG.SYS lines it starts with, set-up lines it has no use for,
    files of the image to delete, and the OEM name C:'s boot sector needs (None: mformat's)."""

    def __init__(self, image, config, leaves_out=(), deletes=(), oem=None):
        self.image, self.config, self.leaves_out, self.deletes, self.oem = image, config, leaves_out, deletes, oem


SYSTEMS = {
    'freedos': System(IMAGE, BASE_CONFIG + [SHELL], deletes=['AUTOEXEC.BAT', 'CONFIG.SYS', 'README.TXT']),
    # MS-DOS 4.00 has neither SWITCHES= nor DOS=HIGH, and reads a disk's BPB only from a boot sector it trusts.
    'msdos4': System(os.path.join(HERE, '..', 'msdos4', 'images', 'msdos4-boot.img.gz'),
                     ['FILES=20', 'BUFFERS=20', 'SHELL=A:\\COMMAND.COM A:\\ /E:512 /P'], leaves_out=['DOS=HIGH'],
                     oem=b'MSDOS4.0'),
}
KEY_PROMPT = 'Press any key to continue'
# Written once the key wait is over: the prompt no longer asks.
KEY_ANSWERED = re.compile(r'Error \d+ at pgm-ctr')


def asks_for_key(screen):
    text = '\n'.join(screen_rows(screen))
    return KEY_PROMPT in text and not KEY_ANSWERED.search(text)


class Setup:
    """One memory set-up: CONFIG.SYS lines, AUTOEXEC.BAT lines before the run, drivers from bin/,
    and what the program finds there (processor mode, XMS, DPMI)."""

    def __init__(self, description, config, autoexec, drivers, mode, xms, dpmi=False, vcpi=None):
        self.description, self.config, self.autoexec, self.drivers = description, config, autoexec, drivers
        self.mode, self.xms, self.dpmi = mode, xms, dpmi
        self.vcpi = mode == 'v86' if vcpi is None else vcpi
        # The program runs there: in real mode, or in V86 mode through a DPMI host it finds or starts.
        self.runs = mode == 'real' or dpmi or self.vcpi


SETUPS = {
    'A': Setup('FreeDOS kernel only: real mode, conventional memory only', [], [], [], 'real', False),
    'B': Setup('HimemX (XMS 3.0): real mode, XMS', ['DEVICE=A:\\HIMEMX.EXE', 'DOS=HIGH'], [], ['HIMEMX.EXE'],
               'real', True),
    'C': Setup('JemmEx (XMS + EMS + VCPI, default options): virtual 8086 mode',
               ['DEVICE=A:\\JEMMEX.EXE', 'DOS=HIGH'], [], ['JEMMEX.EXE'], 'v86', True),
    'D': Setup('JemmEx as in C, then HDPMI16 resident: V86 mode, VCPI, DPMI',
               ['DEVICE=A:\\JEMMEX.EXE', 'DOS=HIGH'], ['A:\\HDPMI16.EXE -r > C:\\HDPMI.TXT'],
               ['JEMMEX.EXE', 'HDPMI16.EXE'], 'v86', True, dpmi=True),
    'E': Setup('HimemX as in B, then HDPMI16 resident: real mode, XMS, DPMI',
               ['DEVICE=A:\\HIMEMX.EXE', 'DOS=HIGH'], ['A:\\HDPMI16.EXE -r > C:\\HDPMI.TXT'],
               ['HIMEMX.EXE', 'HDPMI16.EXE'], 'real', True, dpmi=True),
    'F': Setup('HimemX, then Jemm386 (default options): V86 mode, XMS, EMS, VCPI',
               ['DEVICE=A:\\HIMEMX.EXE', 'DEVICE=A:\\JEMM386.EXE', 'DOS=HIGH'], [], ['HIMEMX.EXE', 'JEMM386.EXE'],
               'v86', True),
    'G': Setup('JemmEx NOEMS (XMS + VCPI, no EMS page frame): V86 mode',
               ['DEVICE=A:\\JEMMEX.EXE NOEMS', 'DOS=HIGH'], [], ['JEMMEX.EXE'], 'v86', True),
    'H': Setup('JemmEx NOVCPI (XMS + EMS, no VCPI): V86 mode with no way into protected mode',
               ['DEVICE=A:\\JEMMEX.EXE NOVCPI', 'DOS=HIGH'], [], ['JEMMEX.EXE'], 'v86', True, vcpi=False),
    # A 32-bit DPMI host resident. Its file is not part of the kit: these set-ups run only where
    # FREEDOS_EXTRA_BIN names a folder that holds an HDPMI32.EXE.
    'I': Setup('HimemX as in B, then HDPMI32 resident: real mode, XMS, a 32-bit DPMI host',
               ['DEVICE=A:\\HIMEMX.EXE', 'DOS=HIGH'], ['A:\\HDPMI32.EXE -r > C:\\HDPMI.TXT'],
               ['HIMEMX.EXE', 'HDPMI32.EXE'], 'real', True, dpmi=True),
    'J': Setup('JemmEx as in C, then HDPMI32 resident: V86 mode, VCPI, a 32-bit DPMI host',
               ['DEVICE=A:\\JEMMEX.EXE', 'DOS=HIGH'], ['A:\\HDPMI32.EXE -r > C:\\HDPMI.TXT'],
               ['JEMMEX.EXE', 'HDPMI32.EXE'], 'v86', True, dpmi=True),
    'K': Setup('JemmEx as in C, then HDPMI32 and HDPMI16 resident: V86 mode, VCPI, DPMI for both kinds of client',
               ['DEVICE=A:\\JEMMEX.EXE', 'DOS=HIGH'],
               ['A:\\HDPMI32.EXE -r > C:\\HDPMI.TXT', 'A:\\HDPMI16.EXE -r >> C:\\HDPMI.TXT'],
               ['JEMMEX.EXE', 'HDPMI32.EXE', 'HDPMI16.EXE'], 'v86', True, dpmi=True),
}
# Where drivers that bin/ does not hold are looked for.
EXTRA_BIN = os.environ.get('FREEDOS_EXTRA_BIN', '')

# What the program is handed out with, put beside it on C:: the DPMI host
# it starts in virtual 8086 mode when no host is there.
COMPANIONS = ['HDPMI16.EXE']

# The kit's tools, assembled from tools/*.asm.
TOOLS = ['QEXIT', 'TICKS', 'SCRDUMP', 'PROBE', 'LIMTEST', 'KEYAT', 'HOLDMEM', 'LIMRESET', 'IRQSHARE']

# hard disk: 64 cylinders x 16 heads x 63 sectors, one FAT16 partition at 63
HEADS, SECTORS, CYLS = 16, 63, 64
PART_START = SECTORS


class RunError(Exception):
    pass


class PortsBusy(RunError):
    """Bochs found no free port for its VNC server."""


def _run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    if r.returncode:
        raise RunError('failed: %s\n%s' % (' '.join(cmd), r.stdout.decode(errors='replace')))
    return r.stdout


_tools_lock = threading.Lock()
_tools_dir = None


def tools_dir():
    """The tools, assembled once per process into a folder of their own."""
    global _tools_dir
    with _tools_lock:
        if _tools_dir is None:
            d = tempfile.mkdtemp(prefix='freedos-tools-')
            for t in TOOLS:
                _run(['nasm', '-f', 'bin', '-o', os.path.join(d, t + '.COM'),
                      os.path.join(TOOLS_SRC, t.lower() + '.asm')])
            _tools_dir = d
        return _tools_dir


def make_hd(path, oem=None):
    total = CYLS * HEADS * SECTORS
    size = total - PART_START

    def chs(lba):
        c, h, s = lba // (HEADS * SECTORS), (lba // SECTORS) % HEADS, lba % SECTORS + 1
        return bytes([h, ((c >> 2) & 0xC0) | s, c & 0xFF])

    mbr = bytearray(512)
    mbr[0:2] = b'\xcd\x18'              # not bootable: INT 18h
    mbr[446:462] = (b'\x00' + chs(PART_START) + b'\x06' + chs(PART_START + size - 1)
                    + struct.pack('<II', PART_START, size))
    mbr[510:512] = b'\x55\xaa'
    with open(path, 'wb') as f:
        f.write(mbr)
        f.truncate(total * 512)
    _run(['mformat', '-i', hd_spec(path), '-T', str(size), '-h', str(HEADS),
          '-s', str(SECTORS), '-H', str(PART_START), '-v', 'DATA', '::'])
    if oem:
        with open(path, 'r+b') as f:
            f.seek(PART_START * 512 + 3)
            f.write(oem)


def hd_spec(path):
    return '%s@@%d' % (path, PART_START * 512)


def dos_name(path):
    base = os.path.basename(path).upper()
    stem, _, ext = base.rpartition('.')
    if not stem or len(stem) > 8 or len(ext) > 3:
        raise RunError('program name is not 8.3: %s' % base)
    return base


def make_floppy(path, name, setup, before_program, command_tail='', system=SYSTEMS['freedos']):
    with gzip.open(system.image, 'rb') as f, open(path, 'wb') as o:
        shutil.copyfileobj(f, o)
    if system.deletes:
        _run(['mdel', '-i', path] + ['::/' + deleted for deleted in system.deletes])
    config = system.config[:-1] + [line for line in setup.config if line not in system.leaves_out] + system.config[-1:]
    autoexec = ['@ECHO OFF'] + setup.autoexec + [
        'C:', 'CD \\'] + before_program + [
        'A:\\PROBE.COM > C:\\PRE.TXT',
        'A:\\TICKS.COM > C:\\T0.TXT',
        'C:\\' + name + command_tail,
        'A:\\TICKS.COM > C:\\T1.TXT',
        'A:\\SCRDUMP.COM',
        'A:\\PROBE.COM > C:\\PROBE.TXT'] + (
        ['A:\\PROBE.COM P > C:\\DPMI.TXT'] if setup.dpmi else []) + [
        'A:\\QEXIT.COM']
    tmp = os.path.dirname(path)
    for fname, lines in (('CONFIG.SYS', config), ('AUTOEXEC.BAT', autoexec)):
        with open(os.path.join(tmp, fname), 'wb') as f:
            f.write(('\r\n'.join(lines) + '\r\n').encode('ascii'))
        _run(['mcopy', '-i', path, os.path.join(tmp, fname), '::/' + fname])
    tools = tools_dir()
    for t in TOOLS:
        _run(['mcopy', '-i', path, os.path.join(tools, t + '.COM'), '::/' + t + '.COM'])
    for b in setup.drivers:
        found = os.path.join(BIN, b)
        if not os.path.exists(found) and EXTRA_BIN:
            found = os.path.join(EXTRA_BIN, b)
        _run(['mcopy', '-i', path, found, '::/' + b])
    return config, autoexec


def screen_rows(cells, cols=80, rows=25):
    """The text of each row (code page 437), trailing blanks removed."""
    out = []
    for r in range(rows):
        row = cells[r * cols * 2:(r + 1) * cols * 2]
        out.append(bytes(row[0::2]).decode('cp437').rstrip())
    return out


# ---- keys -------------------------------------------------------------------

class Key:
    """A key press: `key` is 'space' or 'ctrl-break'; `when` is 'prompt' (once the screen asks for a
    key) or an int N (KEYAT.COM stops the emulator N clock ticks after DOS starts the program)."""

    def __init__(self, when, key):
        if key not in ('space', 'ctrl-break'):
            raise ValueError('unknown key %r' % key)
        self.when, self.key = when, key

    def __repr__(self):
        return '%s:%s' % (self.when, self.key)


def parse_keys(text):
    keys = []
    for item in filter(None, (text or '').split(',')):
        when, _, key = item.partition(':')
        keys.append(Key(int(when) if when.isdigit() else when, key))
    return keys


# X keysyms the VNC client sends; Bochs's keymap (KEYMAP below) turns them into PC keys.
XK = {'space': 0x0020, 'Control_L': 0xFFE3, 'Break': 0xFF6B}
KEYMAP = """BX_KEY_SPACE space XK_space
BX_KEY_CTRL_L none XK_Control_L
BX_KEY_CTRL_BREAK none XK_Break
"""


class Vnc:
    """A minimal RFB 3.3 client of Bochs's VNC display, for key events only."""

    def __init__(self, port):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=10)
        version = self._read(12)
        if not version.startswith(b'RFB '):
            raise RunError('not an RFB server: %r' % version)
        self.s.sendall(b'RFB 003.003\n')
        self._read(4)                        # security type: none
        self.s.sendall(b'\x01')              # shared
        head = self._read(24)
        self._read(struct.unpack('>I', head[20:24])[0])
        self.s.settimeout(None)
        # Bochs sends screen updates unasked; they are read and dropped, or
        # its display would block on a full socket.
        threading.Thread(target=self._drain, daemon=True).start()

    def _read(self, n):
        data = b''
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise RunError('VNC connection closed')
            data += chunk
        return data

    def _drain(self):
        try:
            while self.s.recv(65536):
                pass
        except OSError:
            pass

    def key(self, keysym, down):
        self.s.sendall(struct.pack('>BBxxI', 4, 1 if down else 0, keysym))

    def press(self, key):
        if key == 'space':
            self.key(XK['space'], True)
            self.key(XK['space'], False)
        elif key == 'ctrl-break':
            self.key(XK['Control_L'], True)
            self.key(XK['Break'], True)
            self.key(XK['Break'], False)
            self.key(XK['Control_L'], False)

    def close(self):
        try:
            self.s.close()
        except OSError:
            pass


def listening_port(pid):
    """The TCP port process `pid` listens on (Bochs's VNC server picks the first free one from 5900)."""
    inodes = set()
    try:
        for fd in os.listdir('/proc/%d/fd' % pid):
            try:
                link = os.readlink('/proc/%d/fd/%s' % (pid, fd))
            except OSError:
                continue
            m = re.match(r'socket:\[(\d+)\]', link)
            if m:
                inodes.add(m.group(1))
    except OSError:
        return None
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == '0A' and fields[9] in inodes:
                        return int(fields[1].split(':')[1], 16)
        except OSError:
            pass
    return None


# ---- Bochs ------------------------------------------------------------------

BOCHSRC = """megs: {megs}
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44={fd}, status=inserted
ata0-master: type=disk, path={hd}, mode=flat, cylinders={cyls}, heads={heads}, spt={spt}
boot: floppy
{display}com1: enabled=1, mode=null
magic_break: enabled=1
port_e9_hack: enabled=1
clock: sync=none, time0=1
cpu: ips={ips}
log: {log}
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
"""

# Keys go through the VNC display; a run without keys has none, which starts a second sooner (Bochs looks
# for its VNC client once a second).
VNC_DISPLAY = """display_library: rfb, options="timeout=60"
keyboard: keymap={keymap}
"""
NO_DISPLAY = """display_library: sdl2
"""

KEYAT_MARK = 'KEYAT!'


class Bochs:
    """Bochs with its debugger on a pipe: SIGINT stops it at a prompt."""

    def __init__(self, cmd, env):
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.buf = b''
        self.lock = threading.Lock()
        self.t = threading.Thread(target=self._reader, daemon=True)
        self.t.start()

    def _reader(self):
        while True:
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                return
            with self.lock:
                self.buf += chunk

    def text(self):
        with self.lock:
            return self.buf.decode(errors='replace')

    def prompts(self):
        return self.text().count('<bochs:')

    def wait_prompt(self, n, timeout=20):
        end = time.time() + timeout
        while self.prompts() < n:
            if self.p.poll() is not None or time.time() > end:
                return False
            time.sleep(0.01)
        return True

    def cmd(self, line, timeout=20):
        n = self.prompts()
        self.p.stdin.write(line.encode() + b'\n')
        self.p.stdin.flush()
        return self.wait_prompt(n + 1, timeout)

    def go(self):
        self.p.stdin.write(b'c\n')
        self.p.stdin.flush()

    def stop(self, timeout=5):
        n = self.prompts()
        self.p.send_signal(signal.SIGINT)
        return self.wait_prompt(n + 1, timeout)

    def end(self):
        if self.p.poll() is None:
            try:
                self.p.stdin.write(b'quit\n')
                self.p.stdin.flush()
                self.p.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                os.killpg(self.p.pid, signal.SIGKILL)
                self.p.wait()


def run_bochs(run, tmp, fd, hd, keys, timeout, ips, poll, memory):
    keymap = os.path.join(tmp, 'keymap')
    with open(keymap, 'w') as f:
        f.write(KEYMAP)
    rc = os.path.join(tmp, 'bochsrc')
    with open(rc, 'w') as f:
        display = VNC_DISPLAY.format(keymap=keymap) if keys else NO_DISPLAY
        f.write(BOCHSRC.format(megs=memory, fd=fd, hd=hd, cyls=CYLS, heads=HEADS, spt=SECTORS, ips=ips,
                               display=display, log=os.path.join(tmp, 'bochs.log')))
    scr = os.path.join(tmp, 'scr.bin')
    t0 = time.time()
    b = Bochs(['bochs', '-q', '-f', rc], dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy'))
    vnc = None
    try:
        # With keys, Bochs waits at its display's start for a client; then at its debugger's prompt.
        end = time.time() + 30
        while keys and vnc is None and time.time() < end and b.p.poll() is None:
            port = listening_port(b.p.pid)
            if port:
                try:
                    vnc = Vnc(port)
                except (OSError, RunError):
                    vnc = None
            time.sleep(0.05)
        if (keys and vnc is None) or not b.wait_prompt(1, 30):
            if 'could not bind' in b.text():
                raise PortsBusy(b.text()[-500:])
            raise RunError('bochs did not start:\n' + b.text()[-2000:])
        prompt_keys = [k for k in keys if k.when == 'prompt']
        tick_keys = [k for k in keys if isinstance(k.when, int)]
        seen_breaks = 0
        b.go()
        next_poll = time.time() + poll
        while True:
            text = b.text()
            breaks = text.count('Magic breakpoint')
            if breaks > seen_breaks:
                # A stop at a magic breakpoint: KEYAT.COM's (its mark on port E9 before it), or QEXIT.COM's.
                if not b.wait_prompt(b.prompts()):
                    pass
                seen_breaks = breaks
                if text.count(KEYAT_MARK) >= breaks and tick_keys:
                    for k in tick_keys:
                        vnc.press(k.key)
                        run.keys_sent.append('%s at tick %d' % (k.key, k.when))
                    tick_keys = []
                    b.go()
                    continue
                run.ended = 'exit'
                break
            if b.p.poll() is not None:
                run.ended = 'bochs ended with status %d' % b.p.returncode
                break
            if time.time() - t0 > timeout:
                run.ended = 'timeout'
                break
            if prompt_keys and time.time() >= next_poll:
                if b.stop() and text.count('Magic breakpoint') == b.text().count('Magic breakpoint'):
                    b.cmd('writemem "%s" 0xb8000 4000' % scr)
                    try:
                        screen = open(scr, 'rb').read()
                    except OSError:
                        screen = b''
                    if asks_for_key(screen):
                        k = prompt_keys.pop(0)
                        vnc.press(k.key)
                        run.keys_sent.append('%s at the prompt' % k.key)
                    b.go()
                next_poll = time.time() + poll
            time.sleep(0.02)
        if run.ended == 'timeout' and b.stop():
            b.cmd('writemem "%s" 0xb8000 4000' % scr)
            try:
                run.last_screen = open(scr, 'rb').read()
            except OSError:
                pass
            before = len(b.text())
            b.cmd('r')
            b.cmd('sreg')
            run.registers = b.text()[before:]
    finally:
        if vnc:
            vnc.close()
        b.end()
        run.wall = time.time() - t0
        run.emulator_output = b.text()
        try:
            with open(os.path.join(tmp, 'bochs.log'), errors='replace') as f:
                run.emulator_log = f.read()[-4000:]
        except OSError:
            pass


# ---- QEMU -------------------------------------------------------------------

class Monitor:
    def __init__(self, path):
        self.s = socket.socket(socket.AF_UNIX)
        for _ in range(200):
            try:
                self.s.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        self.s.settimeout(10)
        self._read_prompt()

    def _read_prompt(self):
        data = b''
        while not data.endswith(b'(qemu) '):
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError
            data += chunk
        return data.decode(errors='replace')

    def cmd(self, line):
        self.s.sendall(line.encode() + b'\n')
        return self._read_prompt()


QEMU_KEYS = {'space': ['spc'], 'ctrl-break': ['ctrl-pause']}


def run_qemu(run, tmp, fd, hd, keys, timeout, poll, memory, qemu_args=()):
    if any(isinstance(k.when, int) for k in keys):
        raise RunError('keys at a clock tick need Bochs')
    mon_path = os.path.join(tmp, 'mon.sock')
    scr_path = os.path.join(tmp, 'scr.bin')
    cmd = ['qemu-system-i386', '-M', 'pc', '-m', str(memory), '-display', 'none',
           '-no-reboot', '-serial', 'none', '-parallel', 'none', '-nic', 'none',
           '-monitor', 'unix:%s,server=on,wait=off' % mon_path,
           '-drive', 'file=%s,format=raw,if=floppy,index=0' % fd,
           '-drive', 'file=%s,format=raw,if=ide,index=0' % hd,
           '-boot', 'a', '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04'] + list(qemu_args)
    t0 = time.time()
    q = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        mon = Monitor(mon_path)
        prompt_keys = [k for k in keys if k.when == 'prompt']
        next_poll = time.time() + poll
        while True:
            if q.poll() is not None:
                run.ended = 'exit' if q.returncode == 1 else 'qemu ended with status %d' % q.returncode
                break
            if time.time() - t0 > timeout:
                run.ended = 'timeout'
                try:
                    mon.cmd('pmemsave 0xb8000 4000 "%s"' % scr_path)
                    run.last_screen = open(scr_path, 'rb').read()
                    run.registers = mon.cmd('info registers')
                except (OSError, EOFError):
                    pass
                break
            if prompt_keys and time.time() >= next_poll:
                next_poll = time.time() + poll
                try:
                    mon.cmd('pmemsave 0xb8000 4000 "%s"' % scr_path)
                    screen = open(scr_path, 'rb').read()
                except (OSError, EOFError):
                    continue
                if asks_for_key(screen):
                    k = prompt_keys.pop(0)
                    for name in QEMU_KEYS[k.key]:
                        mon.cmd('sendkey ' + name)
                    run.keys_sent.append('%s at the prompt' % k.key)
            time.sleep(0.1)
    finally:
        if q.poll() is None:
            q.kill()
        q.wait()
        run.wall = time.time() - t0
        run.emulator_output = q.stdout.read().decode(errors='replace')


# ---- one run ----------------------------------------------------------------

class Run:
    """What one run left: how it ended, every file of C:, the screen, the clock ticks, the probe's reports."""

    def __init__(self, setup):
        self.setup = setup
        self.ended = None            # 'exit' (the guest ran QEXIT.COM), 'timeout', or how the emulator ended
        self.keys_sent = []
        self.files = {}
        self.cells = b''
        self.bda = b''
        self.last_screen = b''
        self.registers = ''
        self.emulator_output = ''
        self.emulator_log = ''
        self.wall = 0.0
        self.ticks = None
        self.config = self.autoexec = None

    @property
    def columns(self):
        return self.bda[0x4A] | self.bda[0x4B] << 8 if len(self.bda) == 256 else 80

    @property
    def rows(self):
        return self.bda[0x84] + 1 if len(self.bda) == 256 and self.bda[0x84] else 25

    def screen(self):
        """The rows of the screen the program left (SCRDUMP.COM), or the last one seen at a timeout."""
        if self.cells:
            return screen_rows(self.cells, self.columns, self.rows)
        return screen_rows(self.last_screen)

    def report(self, name):
        """A probe report (PRE.TXT before the program, PROBE.TXT after it) as a list of lines."""
        data = self.files.get(name)
        return data.decode('cp437').splitlines() if data is not None else None


def run(program, setup, files, emulator='bochs', keys=(), before_program=(), timeout=120, ips=10000000,
        poll=0.5, memory=32, arguments='', output=None, read_only=(), companions=COMPANIONS, system='freedos',
        qemu_args=()):
    """Runs `program` once on FreeDOS under SETUPS[setup]; `files` (name -> bytes) are put on C: first;
    `before_program` are AUTOEXEC.BAT lines run just before the probe and the program; `arguments` its
    command line; `output` a file of C: for its standard output; `read_only` names of `files` that get
    the read-only attribute; `qemu_args` more arguments for QEMU (a plugin, say)."""
    keys = list(keys)
    name = dos_name(program)
    ticks = [k.when for k in keys if isinstance(k.when, int)]
    # Counted from the start of the third program after it: PROBE, TICKS, the program.
    before = list(before_program) + (['A:\\KEYAT.COM %d 3' % min(ticks)] if ticks else [])
    r = Run(setup)
    tmp = tempfile.mkdtemp(prefix='freedos-run-')
    try:
        fd, hd = os.path.join(tmp, 'a.img'), os.path.join(tmp, 'c.img')
        tail = (' ' + arguments if arguments else '') + (' > C:\\' + output if output else '')
        r.config, r.autoexec = make_floppy(fd, name, SETUPS[setup], before, tail, SYSTEMS[system])
        make_hd(hd, SYSTEMS[system].oem)
        _run(['mcopy', '-i', hd_spec(hd), program, '::/' + name])
        for companion in companions:
            # A name of bin/, or (name, bytes), or (name, None): a directory of that name.
            cname, data = companion if isinstance(companion, tuple) else (companion, b'')
            if data is None:
                _run(['mmd', '-i', hd_spec(hd), '::/' + cname])
                continue
            source = os.path.join(BIN, cname)
            if isinstance(companion, tuple):
                source = os.path.join(tmp, 'beside-' + cname)
                with open(source, 'wb') as f:
                    f.write(data)
            _run(['mcopy', '-i', hd_spec(hd), source, '::/' + cname])
        for fname, data in files.items():
            p = os.path.join(tmp, 'in-' + fname)
            with open(p, 'wb') as f:
                f.write(data)
            _run(['mcopy', '-i', hd_spec(hd), p, '::/' + fname])
        for fname in read_only:
            _run(['mattrib', '-i', hd_spec(hd), '+r', '::/' + fname])
        if emulator == 'bochs':
            for attempt in range(3):
                try:
                    run_bochs(r, tmp, fd, hd, keys, timeout, ips, poll, memory)
                    break
                except PortsBusy:
                    if attempt == 2:
                        raise
                    r.keys_sent = []
                    time.sleep(2)
        else:
            run_qemu(r, tmp, fd, hd, keys, timeout, poll, memory, qemu_args)
        out = os.path.join(tmp, 'out')
        os.makedirs(out)
        beside = {c[0] if isinstance(c, tuple) else c for c in companions} | set(COMPANIONS)
        for entry in _run(['mdir', '-b', '-i', hd_spec(hd), '::/']).decode().split():
            fname = entry.split('/')[-1]
            if fname and fname not in beside:
                _run(['mcopy', '-n', '-o', '-i', hd_spec(hd), '::/' + fname, os.path.join(out, fname)])
                with open(os.path.join(out, fname), 'rb') as f:
                    r.files[fname] = f.read()
        r.files.pop(name, None)
        dump = r.files.get('SCREEN.BIN')
        if dump:
            r.cells, r.bda = dump[:8000], dump[8000:8256]
        try:
            t_0 = int(r.files['T0.TXT'].split()[0])
            t_1 = int(r.files['T1.TXT'].split()[0])
            r.ticks = (t_1 - t_0) % 0x1800B0
        except (KeyError, ValueError, IndexError):
            pass
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return r


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('program')
    ap.add_argument('setup', help='one of ' + ''.join(SETUPS))
    ap.add_argument('input', nargs='?', help='copied to C:\\SUBJ.TXT (none: no SUBJ.TXT)')
    ap.add_argument('--emulator', choices=('bochs', 'qemu'), default='bochs')
    ap.add_argument('--keys', default='prompt:space', help='e.g. "40:ctrl-break,prompt:space"')
    ap.add_argument('--timeout', type=float, default=120)
    ap.add_argument('--out', help='folder for the files brought back from C:')
    ap.add_argument('--system', choices=sorted(SYSTEMS), default='freedos', help='the DOS booted (default freedos)')
    a = ap.parse_args()
    files = {}
    if a.input:
        with open(a.input, 'rb') as f:
            files['SUBJ.TXT'] = f.read()
    r = run(a.program, a.setup.upper(), files, a.emulator, parse_keys(a.keys), timeout=a.timeout, system=a.system)
    print('set-up %s: %s' % (a.setup.upper(), SETUPS[a.setup.upper()].description))
    print('ended: %s after %.1f s; keys: %s; ticks: %s' % (r.ended, r.wall, ', '.join(r.keys_sent) or 'none',
                                                           r.ticks))
    for line in r.screen():
        print('  |' + line)
    for rep in ('PRE.TXT', 'PROBE.TXT'):
        print('== ' + rep)
        for line in r.report(rep) or ['(missing)']:
            print('  ' + line)
    if r.registers:
        print(r.registers)
    if a.out:
        os.makedirs(a.out, exist_ok=True)
        for fname, data in r.files.items():
            with open(os.path.join(a.out, fname), 'wb') as f:
                f.write(data)
    return 0 if r.ended == 'exit' else 1


if __name__ == '__main__':
    sys.exit(main())
