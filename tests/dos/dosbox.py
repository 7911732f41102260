"""dosbox.py - runs SUBJSORT.COM under DOSBox through the test loader and reads back what it left.

Each run gets a scratch directory mounted as drive C: with the program, the
loader and the case's files; DOSBox runs headless with a fixed number of
cycles, so that emulated time follows executed instructions and runs repeat
tick for tick. The loader writes SCREEN.DMP (see Loader.asm), standard output
goes to OUT.TXT.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

HEADER_BYTES = 32
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "freedos"))


@dataclass
class Run:
    mode: int
    columns: int
    rows: int
    cursor_row: int        # from 1
    cursor_column: int     # from 1
    cursor_start: int
    cursor_end: int
    exit_code: int
    exit_type: int
    speaker: int
    changed_vectors: int
    timer_count_max: int
    ticks: int
    cells: list            # [row][column] = (character, attribute), from 0
    stdout: bytes
    files: dict = field(default_factory=dict)   # name -> bytes after the run
    log: str = ""

    def text(self, row):
        """Row `row` (from 1) as a string of its characters (code page 437 as latin-1)."""
        return bytes(c for c, _ in self.cells[row - 1]).decode("latin-1")

    def attributes(self, row):
        return [a for _, a in self.cells[row - 1]]


def parse_dump(data):
    h = data[:HEADER_BYTES]
    mode, columns, rows = h[0], h[1], h[2]
    cells = []
    body = data[HEADER_BYTES:]
    for r in range(rows):
        row = []
        for c in range(columns):
            i = 2 * (r * columns + c)
            row.append((body[i], body[i + 1]))
        cells.append(row)
    return dict(mode=mode, columns=columns, rows=rows, cursor_row=h[3] + 1, cursor_column=h[4] + 1,
                cursor_start=h[5], cursor_end=h[6], exit_code=h[7], exit_type=h[8], speaker=h[9],
                changed_vectors=int.from_bytes(h[10:12], "little"),
                timer_count_max=int.from_bytes(h[12:14], "little"),
                ticks=int.from_bytes(h[14:18], "little"), cells=cells)


class NeedsRoot(Exception):
    """A case that needs a small file system of its own, which only root can mount."""


class NeedsDosbox(Exception):
    """A case that needs what only DOSBox gives: another display adapter, a full disk."""


def run_freedos(program, loader, files=None, options="", machine="svga_s3", xms=True, environment=None,
                timeout=120, unprivileged=False, read_only=(), disk_kb=None, dosbox_only=None, reset_limits=False,
                **ignored):
    """The same run on FreeDOS in Bochs (freedos/freedos.py): set-up B with XMS, A without; Bochs's VGA.
    With `reset_limits`, LIMRESET.COM sets the segment limits back to 64 KB at every clock tick."""
    if dosbox_only:
        raise NeedsDosbox(dosbox_only)
    if machine != "svga_s3":
        raise NeedsDosbox(f"a {machine} display adapter")
    if disk_kb is not None:
        raise NeedsDosbox("a full disk")
    import freedos
    files = dict(files or {})
    with open(program, "rb") as f:
        files["SUBJSORT.COM"] = f.read()
    sets = [f"SET {k}={v}" for k, v in (environment or {}).items()] + (["A:\\LIMRESET.COM"] if reset_limits else [])
    r = freedos.run(loader, "B" if xms else "A", files, before_program=sets, arguments=options, output="OUT.TXT",
                    timeout=timeout, read_only=read_only)
    if r.ended != "exit" or "SCREEN.DMP" not in r.files:
        raise RuntimeError(f"the FreeDOS run did not end well: {r.ended}; screen {r.screen()[:6]!r}")
    after = {name: data for name, data in r.files.items() if name in ("SUBJ.TXT", "SUBJ.WRK", "PROFILE.DMP")}
    return Run(stdout=r.files.get("OUT.TXT", b""), files=after, log=r.emulator_output,
               **parse_dump(r.files["SCREEN.DMP"]))


def run(program, loader, files=None, options="", machine="svga_s3", xms=True, memsize=16,
        environment=None, cycles=8000, timeout=60, unprivileged=False, read_only=(), disk_kb=None, dosbox_only=None):
    """Runs the program once; `files` maps DOS names to their bytes.

    With `disk_kb`, drive C: (the program, its files) is a file system of that
    many KB, so that it fills up; the loader and its dump are on D:.
    """
    work = tempfile.mkdtemp(prefix="subjsort-dos-")
    drive_c = work
    mounted = False
    try:
        if disk_kb is not None:
            if os.geteuid() != 0:
                raise NeedsRoot("a full disk needs root to mount a small file system")
            drive_c = os.path.join(work, "c")
            os.mkdir(drive_c)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={disk_kb}k", "tmpfs", drive_c],
                              capture_output=True).returncode != 0:
                raise NeedsRoot("this system refuses to mount a small file system")
            mounted = True
        shutil.copy(program, os.path.join(drive_c, "SUBJSORT.COM"))
        shutil.copy(loader, os.path.join(work, "LOADER.COM"))
        for name, data in (files or {}).items():
            with open(os.path.join(drive_c, name), "wb") as f:
                f.write(data)
        sets = "".join(f"set {k}={v}\n" for k, v in (environment or {}).items())
        config = f"""[sdl]
output=surface
[dosbox]
machine={machine}
memsize={memsize}
[cpu]
core=normal
cputype=386
cycles=fixed {cycles}
[mixer]
nosound=true
[dos]
xms={'true' if xms else 'false'}
ems=false
umb=false
[autoexec]
mount c "{drive_c}"
{'mount d "' + work + '"' if mounted else ''}
c:
{sets}{'D:' + chr(92) if mounted else ''}LOADER.COM {options}{' d1' if mounted else ''} > {'D:' + chr(92) if mounted else ''}OUT.TXT
exit
"""
        with open(os.path.join(work, "dosbox.conf"), "w") as f:
            f.write(config)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        command = ["timeout", str(timeout), "dosbox", "-conf", os.path.join(work, "dosbox.conf"), "-noconsole"]
        if unprivileged:
            for name in read_only:
                os.chmod(os.path.join(work, name), 0o444)
            os.chmod(work, 0o777)
            for name in os.listdir(work):
                if name not in read_only:
                    os.chmod(os.path.join(work, name), 0o666)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
            env["HOME"] = work
        done = subprocess.run(command, env=env, cwd=work, capture_output=True)
        log = done.stdout.decode("latin-1", "replace") + done.stderr.decode("latin-1", "replace")
        dump_path = os.path.join(work, "SCREEN.DMP")
        if not os.path.exists(dump_path):
            raise RuntimeError(f"no screen dump (status {done.returncode}); DOSBox said:\n{log[-2000:]}")
        with open(dump_path, "rb") as f:
            fields = parse_dump(f.read())
        with open(os.path.join(work, "OUT.TXT"), "rb") as f:
            stdout = f.read()
        after = {}
        for folder in {work, drive_c}:
            for name in os.listdir(folder):
                if name.upper() in ("SUBJ.TXT", "SUBJ.WRK", "PROFILE.DMP"):
                    with open(os.path.join(folder, name), "rb") as f:
                        after[name.upper()] = f.read()
        return Run(stdout=stdout, files=after, log=log, **fields)
    finally:
        if mounted:
            subprocess.run(["umount", drive_c])
        shutil.rmtree(work, ignore_errors=True)
