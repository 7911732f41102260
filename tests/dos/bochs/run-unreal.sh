#!/usr/bin/env bash
# run-unreal.sh - boots UnrealBoot.asm under Bochs, which enforces real-mode segment limits, and checks its report.
# Usage: run-unreal.sh SOURCE-ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/subjsort-bochs.XXXXXX")
trap 'rm -rf "$work"' EXIT
nasm -f bin -I"$root/platform/dos/" "$root/tests/dos/bochs/UnrealBoot.asm" -o "$work/floppy.img"
truncate -s 1474560 "$work/floppy.img"
cat >"$work/bochsrc" <<CONFIG
megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44=$work/floppy.img, status=inserted
boot: floppy
display_library: sdl2
port_e9_hack: enabled=1
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
CONFIG
# Bochs is built with its debugger here: it starts at a prompt.
printf 'c\nquit\n' >"$work/commands"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 bochs -q -f "$work/bochsrc" -rc "$work/commands" \
    >"$work/output" 2>&1 || true
report=$(grep -E '^(limit enforced|unreal ok|stack unreal ok|reset, re-entered ok|stack reset, re-entered ok|gave up: [0-9]+|no fault.*|FAILED)$' "$work/output" || true)
expected=$'limit enforced\nunreal ok\nstack unreal ok\nreset, re-entered ok\nstack reset, re-entered ok\ngave up: 012\ngave up: 013'
if [ "$report" != "$expected" ]; then
    echo "run-unreal: FAIL: the boot sector reported:" >&2
    echo "${report:-nothing}" >&2
    tail -n 20 "$work/output" >&2
    exit 1
fi
echo "run-unreal: OK: limits enforced, unreal mode entered (SS too), entered again after a reset (of all, of SS alone), given up when it does not hold (0Ch, 0Dh)"
