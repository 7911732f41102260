#!/usr/bin/env bash
# install_packages_test.sh - .ci/install-packages against a stand-in dpkg-query, id and apt-get.
#
# Each case names the packages that dpkg-query reports missing, the user id,
# apt-get's exit status and the option given, and expects the script's status,
# its output and exactly the apt-get calls it makes.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
script="$root/.ci/install-packages"
work=$(mktemp -d "${TMPDIR:-/tmp}/install-packages-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'SHIM'
#!/usr/bin/env bash
for package in $FAKE_MISSING; do
    [ "$package" = "${!#}" ] && exit 1
done
printf 'install ok installed'
SHIM
cat >"$work/bin/id" <<'SHIM'
#!/usr/bin/env bash
echo "$FAKE_UID"
SHIM
cat >"$work/bin/apt-get" <<'SHIM'
#!/usr/bin/env bash
echo "apt-get $*" >>"$APT_CALLS"
echo "pretend apt-get output for: $*"
[ "$1" = install ] && exit "$FAKE_APT_STATUS"
exit 0
SHIM
chmod +x "$work/bin"/*

failures=0

# check NAME OPTION MISSING UID APT_STATUS EXPECTED_STATUS EXPECTED_OUTPUT_REGEX EXPECTED_APT_CALLS
check() {
    local name=$1 option=$2 missing=$3 uid=$4 apt_status=$5 want_status=$6 want_output=$7 want_calls=$8
    : >"$work/calls"
    local output status
    output=$(PATH="$work/bin:$PATH" FAKE_MISSING="$missing" FAKE_UID="$uid" FAKE_APT_STATUS="$apt_status" \
        APT_CALLS="$work/calls" TMPDIR="$work" bash "$script" $option 2>&1)
    status=$?
    local calls
    calls=$(cat "$work/calls")
    local ok=1
    [ "$status" -eq "$want_status" ] || ok=0
    [[ $output =~ ^${want_output}$ ]] || ok=0
    [ "$calls" = "$want_calls" ] || ok=0
    if [ "$ok" -eq 1 ]; then
        echo "ok: $name"
    else
        failures=$((failures + 1))
        echo "FAIL: $name"
        echo "  status $status, wanted $want_status"
        echo "  output: $output"
        echo "  wanted: $want_output"
        echo "  apt-get calls: ${calls:-none}"
        echo "  wanted calls:  ${want_calls:-none}"
    fi
}

install_flags="-y -q --no-upgrade --no-install-recommends"

check "nothing missing installs nothing" "" "" 0 0 0 \
    "install-packages: all [0-9]+ build and test packages are installed" ""
check "build-only looks at the build packages alone" --build-only "clang tmux" 0 0 0 \
    "install-packages: all 3 build packages are installed" ""
check "build-only installs only the missing build package, in one line" --build-only "ninja-build" 0 0 0 \
    "install-packages: installing ninja-build" \
    "apt-get update -q
apt-get install $install_flags ninja-build"
check "the full list installs the missing test packages too" "" "g++ clang hyperfine" 0 0 0 \
    "install-packages: installing g\+\+ clang hyperfine" \
    "apt-get update -q
apt-get install $install_flags g++ clang hyperfine"
check "without root it names what is missing and installs nothing" --build-only "cmake g++" 1000 0 0 \
    "install-packages: missing cmake g\+\+; not root, so not installing them" ""
check "a failed install fails and shows apt-get's output" --build-only "cmake" 0 100 1 \
    "install-packages: installing cmake
install-packages: FAIL: apt-get could not install cmake; the end of its output \([^)]*/install-packages\.[^)]*\):
pretend apt-get output for: update -q
pretend apt-get output for: install $install_flags cmake" \
    "apt-get update -q
apt-get install $install_flags cmake"
check "an unknown option is refused" --all "" 0 0 2 \
    "install-packages: unknown option '--all' .*" ""

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
