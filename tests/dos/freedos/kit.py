"""kit.py - the FreeDOS test kit's third-party files, and what the tests say when they are missing.

The drivers of bin/ and the boot floppy of images/ are in the project's git
repository, for the tests that boot FreeDOS, but in no source archive, which
carries no binary without its source. In a tree unpacked from one, require()
names the missing files and how to make them, and ends the test as skipped
(status 77); in a git checkout, where they are tracked, a missing one is a
failure (status 1). `python3 kit.py` says the same, status 0 when nothing
is missing.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
FILES = ['bin/HDPMI16.EXE', 'bin/HIMEMX.EXE', 'bin/JEMMEX.EXE', 'bin/JEMM386.EXE', 'images/freedos-boot.img.gz']
# The runs on MS-DOS 4.00 need its boot floppy too (../msdos4).
MSDOS4_FILES = ['../msdos4/images/msdos4-boot.img.gz']
SKIPPED = 77


def missing(msdos4=False):
    return [f for f in FILES + (MSDOS4_FILES if msdos4 else []) if not os.path.isfile(os.path.join(HERE, f))]


def report(absent):
    """What is missing and how to make it: one paragraph a line."""
    kit = os.path.relpath(HERE, ROOT)
    names = ', '.join(os.path.normpath(os.path.join(kit, f)) for f in absent)
    lines = ['FreeDOS test kit: missing ' + names + '. These third-party files are in the project\'s git'
             ' repository, not in its source archives. To run the tests that boot FreeDOS:']
    if any(f.startswith('bin/') for f in absent):
        lines.append(f'- rebuild the drivers of bin/ from their sources with {kit}/tools/build-from-source.sh'
                     ' SRCDIR, SRCDIR holding checkouts of the repositories and commits the script names'
                     ' (it needs gcc, make, nasm and python3);')
    if any(f.startswith('images/') for f in absent):
        lines.append(f'- fetch the FreeDOS boot floppy that {kit}/README.md names (repository, commit, path'
                     f' and SHA-256) and store it with gzip -9n < IMAGE > {kit}/images/freedos-boot.img.gz;')
    if any(f.startswith('../msdos4/') for f in absent):
        lines.append('- build the MS-DOS 4.00 boot floppy from its published source (tests/dos/msdos4/README.md'
                     ' names the repository, the commit and the checksums of the system files) and store it'
                     ' with gzip -9n < IMAGE > tests/dos/msdos4/images/msdos4-boot.img.gz;')
    lines.append('- or run them from a git clone of the project.')
    return '\n'.join(lines)


def require(msdos4=False):
    """Returns when the kit is whole (with msdos4, the MS-DOS 4.00 floppy too); otherwise says what is missing
    and ends the process."""
    absent = missing(msdos4)
    if not absent:
        return
    print(report(absent), flush=True)
    if os.path.exists(os.path.join(ROOT, '.git')):
        print('This is a git checkout, where the kit is tracked: FAIL', flush=True)
        sys.exit(1)
    print('skipped', flush=True)
    sys.exit(SKIPPED)


if __name__ == '__main__':
    absent = missing()
    print(report(absent) if absent else 'FreeDOS test kit: complete')
    sys.exit(1 if absent else 0)
