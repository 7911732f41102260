#!/usr/bin/env bash
# run-sample.sh - builds subjsort and runs it on the bundled sample in a scratch directory.
#
# Installs what building needs when it is missing (as root; nothing for the
# tests), builds the release program quietly, copies examples/SUBJ.TXT into a
# fresh temporary directory and runs the program there. Its screen stays in
# view: under it comes a short summary of the SUBJ.WRK it wrote. The scratch
# directory is left for a closer look.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
sample="$root/examples/SUBJ.TXT"
shown=5   # lines of SUBJ.WRK in the summary

if [ ! -f "$sample" ]; then
    echo "run-sample: $sample is missing" >&2
    exit 1
fi

"$root/.ci/install-packages" --build-only

# The build's output is kept in a log and shown only when the build fails.
log=$(mktemp "${TMPDIR:-/tmp}/subjsort-build.XXXXXX")
echo "run-sample: building build-release/subjsort"
if ! (cd "$root" && cmake --preset release && cmake --build --preset release --target subjsort) >"$log" 2>&1; then
    echo "run-sample: the build failed; the end of its output:" >&2
    tail -n 30 "$log" >&2
    exit 1
fi
rm -f "$log"

work=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-sample.XXXXXX")
cp "$sample" "$work/SUBJ.TXT"
cd "$work"
status=0
"$root/build-release/subjsort" || status=$?

if [ "$status" -ne 0 ]; then
    echo "run-sample: subjsort ended with status $status" >&2
fi
if [ ! -f SUBJ.WRK ]; then
    echo "run-sample: no SUBJ.WRK was written in $work" >&2
    exit 1
fi
lines=$(tr -cd '\n' <SUBJ.WRK | wc -c)
echo "run-sample: the $lines lines, sorted into SUBJ.WRK; the first $shown:"
head -n "$shown" SUBJ.WRK | tr -d '\r' | cut -c1-76 | sed 's/^/    /'
echo "run-sample: all of them: tr -d '\r' < $work/SUBJ.WRK"
