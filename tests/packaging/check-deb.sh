#!/usr/bin/env bash
# check-deb.sh - packs the Debian package of a configured build and checks it:
# the files it carries, its checksum file, and lintian (no error or warning).
# Usage: check-deb.sh BUILD_DIR. Exit 77 (skipped) when lintian is not installed.
set -euo pipefail
build=$1
if ! command -v lintian >/dev/null; then
    echo "check-deb: lintian is not installed (Debian package lintian); skipped"
    exit 77
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/*.deb)
deb=${debs[0]}
echo "== ${deb##*/}"
failed=0

# The checksum file beside it, in sha256sum's form.
if ! (cd "$out" && sha256sum -c "${deb##*/}.sha256"); then
    echo "check-deb: the checksum file does not match the package" >&2
    failed=1
fi

# The files it must carry.
dpkg-deb -c "$deb" | tee "$out/contents"
for path in ./usr/bin/subjsort ./usr/bin/subjsort-file \
    ./usr/share/man/man1/subjsort.1.gz ./usr/share/man/man1/subjsort-file.1.gz \
    ./usr/share/doc/subjsort/copyright ./usr/share/doc/subjsort/changelog.gz; do
    if ! awk '{print $6}' "$out/contents" | grep -qx -- "$path"; then
        echo "check-deb: $path is missing" >&2
        failed=1
    fi
done

# lintian, every tag shown; any error or warning fails, and so does a
# missing hardening flag (lintian reports those as information only).
lintian -EvIL +pedantic "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$out/lintian"
if grep -E '^(E|W): |hardening-no-(relro|bindnow|pie)' "$out/lintian" >/dev/null; then
    echo "check-deb: lintian found errors or warnings (above)" >&2
    failed=1
fi
exit "$failed"
