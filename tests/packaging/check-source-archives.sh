#!/usr/bin/env bash
# check-source-archives.sh - the source archives hold the tracked files and nothing else.
#
# Usage: check-source-archives.sh SOURCE_DIR. A git repository is made of
# the source tree's files (git's tracked files in a checkout, the MANIFEST's
# in an unpacked source archive), and an untracked file, an untracked folder
# and a build directory are added to it. Its source archive (CPack's, from a
# build configured there) and the DOS package's SOURCES.ZIP
# (cmake/source-zip.cmake) must hold exactly the tracked files less those
# marked export-ignore, with the same bytes, plus MANIFEST; the kit's
# third-party binaries must be among those left out. Then the archive is
# unpacked, given an untracked file too, and both archives made again from
# it must hold the same files.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
for tool in git python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-source-archives: $tool is not installed; skipped"
        exit 77
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-srcarchive.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "check-source-archives: FAIL: $*" >&2; failed=1; }

# The files of the source tree, into a repository of their own.
repo=$work/repo
mkdir "$repo"
if [ -e "$source_dir/.git" ]; then
    git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - --ignore-failed-read -cf - 2>/dev/null |
        tar -C "$repo" -xf -
else
    tar -C "$source_dir" -T "$source_dir/MANIFEST" -cf - | tar -C "$repo" -xf -
    rm "$repo/MANIFEST"
fi
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=test -c user.email=test@example.invalid commit -q -m "the tree"
echo "untracked" >"$repo/untracked-probe.txt"
mkdir "$repo/untracked-folder"
echo "untracked" >"$repo/untracked-folder/probe.txt"

git -C "$repo" -c core.quotepath=off ls-files | LC_ALL=C sort >"$work/tracked"
git -C "$repo" -c core.quotepath=off ls-files -- . ':(exclude,attr:export-ignore)' >"$work/kept"
echo MANIFEST >>"$work/kept"
LC_ALL=C sort -o "$work/kept" "$work/kept"
LC_ALL=C comm -23 "$work/tracked" "$work/kept" >"$work/left-out"
echo "== tracked: $(wc -l <"$work/tracked") files; left out of the archives (export-ignore):"
cat "$work/left-out"
for binary in tests/dos/freedos/bin/HDPMI16.EXE tests/dos/freedos/bin/HIMEMX.EXE \
    tests/dos/freedos/bin/JEMMEX.EXE tests/dos/freedos/bin/JEMM386.EXE tests/dos/freedos/images/freedos-boot.img.gz \
    tests/dos/msdos4/images/msdos4-boot.img.gz; do
    if grep -qx -- "$binary" "$work/tracked" && ! grep -qx -- "$binary" "$work/left-out"; then
        fail "$binary, a third-party binary, is not left out of the archives"
    fi
done

# Each file left out is a third-party one, named with its licence by a
# Files stanza of the Debian copyright file (not by the catch-all "*").
python3 - "$repo/packaging/debian/copyright" "$work/left-out" <<'PYTHON' || fail "the copyright file does not name every file left out (above)"
import fnmatch, re, sys
text = open(sys.argv[1]).read()
stanzas = [block for block in re.split(r"\n\s*\n", text) if block.startswith("Files:")]
patterns = []
for block in stanzas:
    field = re.match(r"Files:(.*(?:\n[ \t].*)*)", block).group(1)
    licence = re.search(r"^License: (.+)$", block, re.M).group(1)
    patterns += [(p, licence) for p in field.split() if p != "*"]
missing = 0
for path in open(sys.argv[2]).read().split():
    named = [licence for p, licence in patterns if fnmatch.fnmatchcase(path, p)]
    print(f"  {path}: {named[0] if named else 'NOT NAMED'}")
    missing += not named
sys.exit(1 if missing else 0)
PYTHON

# list_tgz ARCHIVE / list_zip ARCHIVE: the files an archive holds, sorted
# (the CPack archive's top folder taken off).
list_tgz() { tar tzf "$1" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort; }
list_zip() {
    python3 -c 'import sys, zipfile; print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")))' "$1" |
        LC_ALL=C sort
}

# pack TREE NAME: both archives of TREE, their lists in $work/NAME.tgz and $work/NAME.zip.
pack() {
    local tree=$1 name=$2
    cmake -S "$tree" -B "$tree/build-probe" -G Ninja -DBUILD_TESTING=OFF -DSUBJSORT_BENCH=OFF >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log"; fail "$name: the configure failed"; return; }
    cpack --config "$tree/build-probe/CPackSourceConfig.cmake" -B "$work/$name-out" >>"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log"; fail "$name: cpack of the source archive failed"; return; }
    cmake -DSOURCE="$tree" -DOUTPUT="$work/$name-SOURCES.ZIP" -P "$tree/cmake/source-zip.cmake" >>"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log"; fail "$name: SOURCES.ZIP failed"; return; }
    local archives=("$work/$name-out"/*-Source.tar.gz)
    cp "${archives[0]}" "$work/$name.tar.gz"
    list_tgz "$work/$name.tar.gz" >"$work/$name.tgz"
    list_zip "$work/$name-SOURCES.ZIP" >"$work/$name.zip"
}

# compare NAME: both lists of NAME are the kept files.
compare() {
    local name=$1 kind
    for kind in tgz zip; do
        echo "== $name: $kind holds $(wc -l <"$work/$name.$kind") files"
        if ! diff "$work/kept" "$work/$name.$kind"; then
            fail "$name: the $kind archive's files differ from the tracked ones (< missing, > extra)"
        fi
    done
}

pack "$repo" checkout
compare checkout
# The same bytes as the tracked files, and MANIFEST the list itself.
mkdir "$work/unpacked"
tar -C "$work/unpacked" --strip-components=1 -xzf "$work/checkout.tar.gz"
while IFS= read -r file; do
    [ "$file" = MANIFEST ] && continue
    cmp -s "$repo/$file" "$work/unpacked/$file" || fail "$file differs in the source archive"
done <"$work/kept"
if ! diff "$work/kept" "$work/unpacked/MANIFEST" >/dev/null; then
    fail "the source archive's MANIFEST is not the list of its files"
fi

# Made again from the unpacked archive, with an untracked file in it.
echo "untracked" >"$work/unpacked/untracked-probe.txt"
pack "$work/unpacked" unpacked
compare unpacked
exit "$failed"
