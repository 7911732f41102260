"""check-windows-zip.py - packs the Windows ZIP from the `windows` build and checks what it holds.

Usage: check-windows-zip.py BUILD_DIR VERSION. The checksum file must match;
the archive holds one folder with subjsort.exe, README.TXT and LICENSE.TXT,
the two texts in CR LF within 79 columns and printable ASCII.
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
            if f"{name}/subjsort.exe" in files and archive.read(f"{name}/subjsort.exe")[:2] != b"MZ":
                failures.append("subjsort.exe is not a Windows program")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for message in failures:
        print("FAIL:", message)
    print("windows zip:", "FAIL" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
