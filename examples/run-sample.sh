#!/usr/bin/env bash
# run-sample.sh - builds subjsort and runs it on the bundled sample in a scratch directory.
#
# Copies examples/SUBJ.TXT into a fresh temporary directory, runs the program
# there (it draws its screen on the terminal when there is one) and prints the
# SUBJ.WRK that it wrote. The scratch directory is left for a closer look.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
sample="$root/examples/SUBJ.TXT"
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

if [ ! -f "$sample" ]; then
    echo "run-sample: $sample is missing" >&2
    exit 1
fi

"$root/.ci/install-packages"
(cd "$root" && cmake --preset release >/dev/null && cmake --build build-release --target subjsort -j"$(nproc)")

work=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-sample.XXXXXX")
cp "$sample" "$work/SUBJ.TXT"
cd "$work"
status=0
"$root/build-release/subjsort" || status=$?

echo
echo "run-sample: subjsort exited with status $status in $work"
if [ -f SUBJ.WRK ]; then
    echo "run-sample: SUBJ.WRK ($(stat -c %s SUBJ.WRK) bytes, lines end with CR LF):"
    cat SUBJ.WRK
else
    echo "run-sample: no SUBJ.WRK was written" >&2
    exit 1
fi
