"""package_test.py - packs the DOS package, checks its layout and texts, and runs the program from it in DOSBox.

The package is made by CPack from the `dos` build, as a user would make it;
its checksum file must match. Unpacked, it must hold the FreeDOS layout with
8.3 names, the texts for DOS users in CR LF within 79 columns and printable
ASCII (safe in code page 437). Then DOSBox mounts the unpacked package as C:
and runs C:\\BIN\\SUBJSORT.COM in folders of a second drive, with the
arguments of a table: /? alone answers with the usage and touches no file,
anything else is ignored and the lines are sorted.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging"))
from dos_text import text_faults  # noqa: E402

LAYOUT = ["APPINFO/SUBJSORT.LSM", "BIN/SUBJSORT.COM", "BIN/HDPMI16.EXE", "DOC/SUBJSORT/README.TXT",
          "DOC/SUBJSORT/LICENSE.TXT", "DOC/SUBJSORT/HDPMI16.TXT", "SOURCE/SUBJSORT/SOURCES.ZIP"]
TEXTS = ["APPINFO/SUBJSORT.LSM", "DOC/SUBJSORT/README.TXT", "DOC/SUBJSORT/LICENSE.TXT", "DOC/SUBJSORT/HDPMI16.TXT"]
# The DPMI host's terms, as its HDPMI16.TXT must quote them.
HOST_TERMS = (b"HDPMI is part of the HX DOS extender runtime, which is freeware. It may\r\n"
              b"    be used for any purpose. Copyright Japheth 1993-2020.")
NAME_8_3 = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$")

USAGE = (b"Sorts the lines of SUBJ.TXT into SUBJ.WRK, in descending order of their\r\n"
         b"first 32 bytes.\r\n"
         b"\r\n"
         b"SUBJSORT\r\n"
         b"\r\n"
         b"  SUBJ.TXT  the lines to sort, in the current directory; every line must\r\n"
         b"            end with CR LF.\r\n"
         b"  SUBJ.WRK  receives the sorted lines, in the same directory; replaced.\r\n"
         b"\r\n"
         b"Other arguments are ignored.\r\n")
INPUT = b"pears\r\napples\r\nquinces\r\n"
SORTED = b"quinces\r\npears\r\napples\r\n"
OLD = b"old\r\n"

# (folder, command line after the program's name, answered with the usage)
RUNS = [
    ("PLAIN", "", False),
    ("HELP", " /?", True),
    ("BLANKS", "    /?   ", True),
    ("TWO", " /? /?", False),
    ("MORE", " /? x", False),
    ("JOINED", " /?x", False),
    ("DASH", " -?", False),
    ("SLASHH", " /H", False),
    ("LETTER", " ?", False),
]


def fail(failures, message):
    failures.append(message)


def check_layout(archive, version, host, failures):
    names = [n for n in archive.namelist() if not n.endswith("/")]
    for name in LAYOUT:
        if name not in names:
            fail(failures, f"{name} is missing from the package")
    for name in names:
        for part in name.split("/"):
            if not NAME_8_3.match(part):
                fail(failures, f"{name}: '{part}' is not an 8.3 name in capitals")
        if name not in LAYOUT:
            fail(failures, f"{name}: not a file of the package's layout")
    for name in TEXTS:
        if name not in names:
            continue
        failures.extend(text_faults(name, archive.read(name)))
    if "BIN/HDPMI16.EXE" in names and archive.read("BIN/HDPMI16.EXE") != open(host, "rb").read():
        fail(failures, f"BIN/HDPMI16.EXE is not the build's DPMI host {host}")
    if "DOC/SUBJSORT/HDPMI16.TXT" in names and HOST_TERMS not in archive.read("DOC/SUBJSORT/HDPMI16.TXT"):
        fail(failures, "HDPMI16.TXT does not quote HDPMI16's terms")
    if "DOC/SUBJSORT/LICENSE.TXT" in names:
        licence = archive.read("DOC/SUBJSORT/LICENSE.TXT")
        for words in (b"MIT License", b"Copyright (c) 2026 the subjsort authors"):
            if words not in licence:
                fail(failures, f"LICENSE.TXT lacks '{words.decode()}'")
    if "APPINFO/SUBJSORT.LSM" in names:
        lsm = archive.read("APPINFO/SUBJSORT.LSM").decode("ascii", "replace").split("\r\n")
        if lsm[0] != "Begin3" or "End" not in lsm:
            fail(failures, "SUBJSORT.LSM is not framed by Begin3 and End")
        fields = dict(line.split(":", 1) for line in lsm if ":" in line and not line.startswith(" "))
        for field in ("Title", "Version", "Entered-date", "Description", "Author", "Copying-policy"):
            if field not in fields:
                fail(failures, f"SUBJSORT.LSM has no {field}")
        if fields.get("Version", "").strip() != version:
            fail(failures, f"SUBJSORT.LSM's version is {fields.get('Version')!r}, the project's {version}")
        policy = fields.get("Copying-policy", "").strip()
        if not policy.startswith("MIT; HDPMI16.EXE: ") or "freeware" not in policy:
            fail(failures, f"SUBJSORT.LSM's Copying-policy {policy!r} does not name both licences")
    if "SOURCE/SUBJSORT/SOURCES.ZIP" in names:
        with tempfile.TemporaryFile() as held:
            held.write(archive.read("SOURCE/SUBJSORT/SOURCES.ZIP"))
            held.seek(0)
            sources = zipfile.ZipFile(held).namelist()
        for name in ("CMakeLists.txt", "LICENSE", "MANIFEST", "platform/dos/main.cpp", "sorter/Program.cpp"):
            if name not in sources:
                fail(failures, f"SOURCES.ZIP lacks {name}")
        if any(n.startswith(("build", ".git/")) for n in sources):
            fail(failures, "SOURCES.ZIP holds a build directory or the version control's files")
        # A source archive carries no binary without its source: not the test kit's.
        for name in sources:
            if name.startswith(("tests/dos/freedos/bin/", "tests/dos/freedos/images/")):
                fail(failures, f"SOURCES.ZIP holds {name}, a third-party binary")


def run_in_dosbox(unpacked, failures):
    work = tempfile.mkdtemp(prefix="subjsort-dospkg-")
    try:
        lines = []
        for folder, tail, _ in RUNS:
            os.mkdir(os.path.join(work, folder))
            with open(os.path.join(work, folder, "SUBJ.TXT"), "wb") as f:
                f.write(INPUT)
            with open(os.path.join(work, folder, "SUBJ.WRK"), "wb") as f:
                f.write(OLD)
            lines.append(f"cd \\{folder}\nC:\\BIN\\SUBJSORT.COM{tail} > OUT.TXT")
        autoexec = "\n".join(lines)
        config = f"""[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed 20000
[mixer]
nosound=true
[autoexec]
mount c "{unpacked}"
mount d "{work}"
d:
{autoexec}
exit
"""
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(config)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        done = subprocess.run(["timeout", "120", "dosbox", "-conf", conf, "-noconsole"], env=env, cwd=work,
                              capture_output=True)
        if done.returncode != 0:
            fail(failures, f"DOSBox ended with status {done.returncode}")
        for folder, tail, answered in RUNS:
            def read(name):
                path = os.path.join(work, folder, name)
                return open(path, "rb").read() if os.path.exists(path) else None
            out, wrk, txt = read("OUT.TXT"), read("SUBJ.WRK"), read("SUBJ.TXT")
            before = len(failures)
            label = f"SUBJSORT{tail!r}"
            if answered:
                if out != USAGE:
                    fail(failures, f"{label}: standard output {out!r}, not the usage")
                if wrk != OLD or txt != INPUT:
                    fail(failures, f"{label}: a file was touched (SUBJ.WRK {wrk!r})")
            else:
                if out != b"":
                    fail(failures, f"{label}: standard output {out!r}, expected none")
                if wrk != SORTED:
                    fail(failures, f"{label}: SUBJ.WRK {wrk!r}, expected the sorted lines")
            print(f"{'PASS' if len(failures) == before else 'FAIL'}: {label}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the configured and built `dos` build directory")
    parser.add_argument("--version", required=True)
    parser.add_argument("--host", required=True, help="the HDPMI16.EXE the build packs")
    args = parser.parse_args()
    failures = []
    scratch = tempfile.mkdtemp(prefix="subjsort-dospkg-")
    try:
        packed = subprocess.run(["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", scratch],
                                capture_output=True, text=True)
        if packed.returncode != 0:
            print(packed.stdout + packed.stderr)
            return 1
        package = os.path.join(scratch, "subjsort.zip")
        with open(package, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(package + ".sha256") as f:
            listed = f.read().split()
        if listed != [digest, "subjsort.zip"]:
            fail(failures, f"subjsort.zip.sha256 says {listed}, the package's SHA-256 is {digest}")
        with zipfile.ZipFile(package) as archive:
            print("\n".join(f"{i.file_size:9d}  {i.filename}" for i in archive.infolist()))
            check_layout(archive, args.version, args.host, failures)
            unpacked = os.path.join(scratch, "unpacked")
            archive.extractall(unpacked)
        run_in_dosbox(unpacked, failures)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for message in failures:
        print("FAIL:", message)
    print("dos package:", "FAIL" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
