#!/usr/bin/env bash
# run.sh - builds subjsort and runs every check: tests, core portability, sanitizers, fuzzing.
#
# Steps, each reported in the summary at the end:
#   1. packages   install what is missing (as root; .ci/install-packages)
#   2. build+test the `ci` preset (warnings are errors) and run its ctest
#   3. core       the 16-bit freestanding compile of the core (.ci/check-core)
#      i386       the `i386` preset: the core, the test double and the tests
#                 that need no system, built for a 32-bit 386 (-m32
#                 -march=i386), and their ctest; the forms of the core in the
#                 processor's own instructions are tested there against
#                 their plain forms
#   4. sanitize   the `sanitize` preset (clang, ASan + UBSan) and its ctest;
#                 any sanitizer report, even from a child process, fails it
#   5. fuzz       the `fuzz` preset; every fuzz target runs FUZZ_SECONDS
#                 (default 60) on a copy of its seed corpus tests/fuzz/corpus/NAME
#   6. windows    the `windows` preset (MinGW-w64) and its ctest under Wine, the
#                 Windows program's own tests on Linux (`windows-check`), its ZIP
#   7. dos        the `dos` preset (SUBJSORT.COM) and its ctest: the cases in
#                 DOSBox, the comparison with the Linux program, and whole
#                 runs on FreeDOS in Bochs (segment limits checked)
# Exit status 0 only when every step passed. `tests/run.sh sanitize fuzz` runs
# only the steps named.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

names=()
results=()
seconds=()

# Runs one step in a subshell with errexit on, and records how it ended.
step() {
    local name=$1
    shift
    local start=$SECONDS rc
    echo
    echo "==== $name ===="
    set +e
    (set -euo pipefail; "$@")
    rc=$?
    set -e
    names+=("$name")
    seconds+=($((SECONDS - start)))
    if [ "$rc" -eq 0 ]; then results+=(PASS); else results+=("FAIL (status $rc)"); fi
}

packages() {
    "$root/.ci/install-packages"
}

build_and_test() {
    cmake --preset ci
    cmake --build --preset ci -j"$jobs"
    ctest --preset ci -j"$jobs" 2>&1 | tee "$scratch/ctest-ci.log"
}

core() {
    "$root/.ci/check-core" "$root"
}

i386() {
    cmake --preset i386
    cmake --build --preset i386 -j"$jobs"
    ctest --preset i386 -j"$jobs" 2>&1 | tee "$scratch/ctest-i386.log"
}

sanitize() {
    cmake --preset sanitize
    cmake --build --preset sanitize -j"$jobs"
    local reports="$scratch/sanitizer-reports"
    mkdir -p "$reports"
    # Every report also goes to a file (log_path adds the process id), so that a
    # report from a child process whose output a test does not look at still fails.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
    local rc=0
    ctest --preset sanitize -j"$jobs" 2>&1 |
        tee "$scratch/ctest-sanitize.log" || rc=$?
    if compgen -G "$reports/*" >/dev/null; then
        echo "sanitize: FAIL: sanitizer reports were written:" >&2
        for report in "$reports"/*; do
            echo "---- ${report##*/}" >&2
            cat "$report" >&2
        done
        return 1
    fi
    return "$rc"
}

fuzz() {
    cmake --preset fuzz
    cmake --build --preset fuzz -j"$jobs"
    local targets=() target name corpus work rc=0
    mapfile -t targets < <(find build-fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | LC_ALL=C sort)
    if [ "${#targets[@]}" -eq 0 ]; then
        echo "fuzz: FAIL: no fuzz target was built" >&2
        return 1
    fi
    mkdir -p build-fuzz/artifacts
    for target in "${targets[@]}"; do
        name=${target##*/fuzz_}
        corpus="$root/tests/fuzz/corpus/$name"
        work="$scratch/fuzz-$name"
        mkdir -p "$work/corpus"
        if [ -d "$corpus" ]; then
            cp -R "$corpus/." "$work/corpus/"
        else
            echo "fuzz: note: no seed corpus $corpus; starting from an empty one"
        fi
        echo "fuzz: ${target##*/} for ${fuzz_seconds}s on $(find "$work/corpus" -type f | wc -l) seed files"
        if ! "$target" -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
            echo "fuzz: FAIL: ${target##*/} found a fault:" >&2
            tail -n 60 "$work/log" >&2
            for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
                [ -e "$artifact" ] || continue
                cp "$artifact" build-fuzz/artifacts/
                echo "fuzz: input kept as build-fuzz/artifacts/${artifact##*/}" >&2
            done
            rc=1
        else
            grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
            echo "fuzz: ${target##*/}: no fault; corpus grew to $(find "$work/corpus" -type f | wc -l) files"
        fi
    done
    return "$rc"
}

windows() {
    cmake --preset windows
    cmake --build --preset windows -j"$jobs"
    # Under load, Wine's server now and then drops a program as it starts (a
    # test then fails at once with no output); a test under Wine that fails
    # is run once more, so only a failure seen twice fails the step.
    ctest --preset windows -j"$jobs" --repeat until-pass:2 2>&1 | tee "$scratch/ctest-windows.log"
    # The Linux side: the Windows program in tmux, and beside the Linux program.
    cmake --preset windows-check
    cmake --build build-windows-check -j"$jobs" --target subjsort_windows_tests
    ctest --test-dir build-windows-check -L windows --output-on-failure --no-tests=error -j"$jobs" 2>&1 |
        tee -a "$scratch/ctest-windows.log"
    (cd build-windows && cpack -G ZIP)
}

dos() {
    # The Linux program that the DOS one is compared with.
    cmake --preset ci >/dev/null
    cmake --build build-ci --target subjsort -j"$jobs"
    cmake --preset dos
    cmake --build --preset dos -j"$jobs"
    # Built from a source archive, the FreeDOS test kit lacks its third-party
    # files: say which and how to make them (the tests that need them skip).
    if ! python3 tests/dos/freedos/kit.py; then
        echo "dos: the tests that boot FreeDOS are skipped (the kit is incomplete, above)"
    fi
    ctest --test-dir build-dos --output-on-failure --no-tests=error 2>&1 | tee "$scratch/ctest-dos.log"
}

# With arguments, only the steps named (packages build core i386 sanitize fuzz windows dos).
wanted=" ${*:-packages build core i386 sanitize fuzz windows dos} "
for name in $wanted; do
    case " packages build core i386 sanitize fuzz windows dos " in
    *" $name "*) ;;
    *) echo "run.sh: unknown step '$name' (steps: packages build core i386 sanitize fuzz windows dos)" >&2; exit 2 ;;
    esac
done
want() { [[ $wanted == *" $1 "* ]]; }

want packages && step packages packages
want build && step "build and test (ci preset)" build_and_test
want core && step "core portability (check-core)" core
want i386 && step "32-bit 386 build (i386 preset)" i386
want sanitize && step "sanitizers (ASan+UBSan)" sanitize
want fuzz && step "fuzzing (${fuzz_seconds}s per target)" fuzz
want windows && step "windows (MinGW-w64, Wine)" windows
want dos && step "DOS program in DOSBox and Bochs" dos

echo
echo "==== summary ===="
failed=0
for i in "${!names[@]}"; do
    printf '%-36s %-18s %5ss\n' "${names[$i]}" "${results[$i]}" "${seconds[$i]}"
    [ "${results[$i]}" = PASS ] || failed=1
done
if [ -f "$scratch/ctest-windows.log" ]; then
    echo "windows ctest: $(grep -E 'tests passed|tests failed' "$scratch/ctest-windows.log" | tr '\n' ' ')"
fi
if [ -f "$scratch/ctest-i386.log" ]; then
    echo "i386 ctest: $(grep -E 'tests passed|tests failed' "$scratch/ctest-i386.log" | tail -n 1)"
fi
if [ -f "$scratch/ctest-sanitize.log" ]; then
    echo "sanitize ctest: $(grep -E 'tests passed|tests failed' "$scratch/ctest-sanitize.log" | tail -n 1)"
fi
echo "total: ${SECONDS}s"
# The normal build's ctest verdict comes last.
if [ -f "$scratch/ctest-ci.log" ]; then
    grep -E 'tests passed|tests failed' "$scratch/ctest-ci.log" | tail -n 1 || echo "ci ctest: no verdict line"
fi
exit "$failed"
