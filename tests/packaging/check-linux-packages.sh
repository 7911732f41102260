#!/usr/bin/env bash
# check-linux-packages.sh - packs the Debian package and the binary archive of a
# configured build and checks them: the files they carry, their checksum
# files, and lintian on the Debian package (no error or warning).
# Usage: check-linux-packages.sh BUILD_DIR. Exit 77 (skipped) when lintian is
# not installed.
set -euo pipefail
build=$1
if ! command -v lintian >/dev/null; then
    echo "check-linux-packages: lintian is not installed (Debian package lintian); skipped"
    exit 77
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack -G "DEB;TGZ" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/*.deb)
deb=${debs[0]}
echo "== ${deb##*/}"
failed=0

# The checksum file beside it, in sha256sum's form.
archives=("$out"/*.tar.gz)
archive=${archives[0]}
for package in "$deb" "$archive"; do
    if ! (cd "$out" && sha256sum -c "${package##*/}.sha256"); then
        echo "check-linux-packages: the checksum file does not match ${package##*/}" >&2
        failed=1
    fi
done

# The files it must carry.
dpkg-deb -c "$deb" | tee "$out/contents"
for path in ./usr/bin/subjsort ./usr/bin/subjsort-file \
    ./usr/share/man/man1/subjsort.1.gz ./usr/share/man/man1/subjsort-file.1.gz \
    ./usr/share/doc/subjsort/copyright ./usr/share/doc/subjsort/changelog.gz ./usr/share/doc/subjsort/README.md.gz; do
    if ! awk '{print $6}' "$out/contents" | grep -qx -- "$path"; then
        echo "check-linux-packages: $path is missing from the .deb" >&2
        failed=1
    fi
done

# The documentation as Debian's tools leave it: every file of more than
# 4 KB and every changelog compressed, but the copyright file; each .gz
# made by gzip -9n (maximum compression flag, no file name, no time stamp).
mkdir "$out/tree"
dpkg-deb -x "$deb" "$out/tree"
for file in "$out/tree/usr/share/doc/subjsort"/*; do
    name=${file##*/}
    size=$(stat -c %s "$file")
    if [[ $name == *.gz ]]; then
        header=$(od -An -tu1 -N10 "$file" | tr -s ' ' | sed 's/^ //')
        read -r id1 id2 method flags m0 m1 m2 m3 extra _ <<<"$header"
        if [ "$id1 $id2 $method" != "31 139 8" ] || [ $((flags & 8)) -ne 0 ] ||
            [ "$m0$m1$m2$m3" != 0000 ] || [ "$extra" -ne 2 ]; then
            echo "check-linux-packages: $name is not as gzip -9n writes it (header $header)" >&2
            failed=1
        fi
    elif [ "$name" != copyright ] && { [ "$size" -gt 4096 ] || [[ $name == changelog* ]]; }; then
        echo "check-linux-packages: $name ($size bytes) is not compressed in /usr/share/doc/subjsort" >&2
        failed=1
    fi
done

echo "== ${archive##*/}"
tar tzf "$archive" | tee "$out/archive"
top=$(basename "$archive" .tar.gz)
for path in bin/subjsort bin/subjsort-file share/man/man1/subjsort.1.gz share/man/man1/subjsort-file.1.gz \
    share/doc/subjsort/LICENSE share/doc/subjsort/copyright; do
    if ! grep -qx -- "$top/$path" "$out/archive"; then
        echo "check-linux-packages: $path is missing from the archive" >&2
        failed=1
    fi
done

# lintian, every tag shown; any error or warning fails, and so does a
# missing hardening flag (lintian reports those as information only).
lintian -EvIL +pedantic "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$out/lintian"
if grep -E '^(E|W): |hardening-no-(relro|bindnow|pie)' "$out/lintian" >/dev/null; then
    echo "check-linux-packages: lintian found errors or warnings (above)" >&2
    failed=1
fi
exit "$failed"
