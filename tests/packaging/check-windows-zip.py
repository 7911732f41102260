"""check-windows-zip.py - packs the Windows ZIP from the `windows` build and checks what it holds.

Usage: check-windows-zip.py BUILD_DIR VERSION. The checksum file must match;
the archive holds one folder with subjsort.exe, README.TXT and LICENSE.TXT,
the two texts in CR LF within 79 columns and printable ASCII; the program's
version resource, read back from its bytes, gives the project's version (in
the fixed part and as text), its name, file name, a description and
LICENSE's copyright line.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dos_text import text_faults  # noqa: E402
from pe_version import VersionError, read_version  # noqa: E402

LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")


def version_faults(program, version):
    """What the version resource of `program` (its bytes) lacks or gets wrong."""
    try:
        found = read_version(program)
    except VersionError as error:
        return [f"subjsort.exe: {error}"]
    faults = []
    numbers = tuple(int(n) for n in version.split(".")) + (0,) * (4 - len(version.split(".")))
    for part in ("file", "product"):
        if found[part] != numbers:
            faults.append(f"subjsort.exe: the fixed {part} version is {found[part]}, expected {numbers}")
    with open(LICENSE) as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
    expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "subjsort",
                "OriginalFilename": "subjsort.exe", "LegalCopyright": copyright_line}
    if len(found["strings"]) != 1:
        return faults + [f"subjsort.exe: string tables {sorted(found['strings'])}, expected one"]
    table, strings = next(iter(found["strings"].items()))
    print(f"version resource: {'.'.join(map(str, found['file']))}, table {table}: {strings}")
    for name, value in expected.items():
        if strings.get(name) != value:
            faults.append(f"subjsort.exe: {name} is {strings.get(name)!r}, expected {value!r}")
    if not strings.get("FileDescription"):
        faults.append("subjsort.exe: no FileDescription")
    if ["%04X%04X" % pair for pair in found["translations"]] != [table.upper()]:
        faults.append(f"subjsort.exe: translations {found['translations']} do not name the table {table}")
    return faults


def main():
    build, version = sys.argv[1], sys.argv[2]
    name = f"subjsort-{version}-windows-x86_64"
    scratch = tempfile.mkdtemp(prefix="subjsort-zip-")
    failures = []
    try:
        packed = subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"),
                                 "-B", scratch], capture_output=True, text=True)
        if packed.returncode != 0:
            print(packed.stdout + packed.stderr)
            return 1
        package = os.path.join(scratch, name + ".zip")
        with open(package, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(package + ".sha256") as f:
            listed = f.read().split()
        if listed != [digest, name + ".zip"]:
            failures.append(f"{name}.zip.sha256 says {listed}, the package's SHA-256 is {digest}")
        with zipfile.ZipFile(package) as archive:
            files = sorted(n for n in archive.namelist() if not n.endswith("/"))
            print("\n".join(f"{archive.getinfo(n).file_size:9d}  {n}" for n in files))
            expected = sorted(f"{name}/{n}" for n in ("subjsort.exe", "README.TXT", "LICENSE.TXT"))
            if files != expected:
                failures.append(f"the archive holds {files}, expected {expected}")
            for text in ("README.TXT", "LICENSE.TXT"):
                if f"{name}/{text}" in files:
                    failures.extend(text_faults(text, archive.read(f"{name}/{text}")))
            if f"{name}/LICENSE.TXT" in files and b"MIT License" not in archive.read(f"{name}/LICENSE.TXT"):
                failures.append("LICENSE.TXT is not the MIT licence")
            if f"{name}/subjsort.exe" in files:
                failures.extend(version_faults(archive.read(f"{name}/subjsort.exe"), version))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for message in failures:
        print("FAIL:", message)
    print("windows zip:", "FAIL" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
