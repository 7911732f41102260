#!/bin/sh
# check-386.sh - fails when the DOS program's code holds an instruction a 386 does not have.
# Usage: check-386.sh OBJDUMP PROGRAM.elf
set -eu
found=$("$1" -d -M i8086 "$2" | grep -Ew 'bswap|cmpxchg|cmpxchg8b|xadd|cpuid|rdtsc|rdmsr|wrmsr|invd|wbinvd|invlpg|cmov[a-z]*|fcomi|fucomi' || true)
if [ -n "$found" ]; then
    echo "check-386: FAIL: instructions of later processors in $2:" >&2
    echo "$found" | head -n 20 >&2
    exit 1
fi
