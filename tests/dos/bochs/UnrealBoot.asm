; UnrealBoot.asm - a boot sector that proves the program's unreal-mode entry on a machine that enforces segment limits.
;
; It reports on the emulator's debug port (E9h) and then asks it to shut down:
;   "limit enforced"  an offset beyond 64 KB faulted before the entry
;   "unreal ok"       after the entry the same offset reads back what was written
;   "reset, re-entered ok"  after the limits were set back to 64 KB, the fault
;                     handler entered unreal mode again and the access was retried

bits 16
cpu 386
org 7C00h

%include "Unreal.inc"

PROBE equ 00200000h                 ; 2 MB: beyond any real-mode limit, A20 line not involved

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h
        mov dword [gdt_pointer+2], gdt
        mov word [0Dh*4], fault_handler
        mov word [0Dh*4+2], 0
        sti

        ; 1. Before the entry the offset must fault.
        mov byte [mode], 1
        mov edi, PROBE
        mov eax, [edi]
        mov si, no_fault            ; reached only if the limit was not enforced
        jmp finish
after_fault:
        mov si, limit_enforced
        call report

        ; 2. The entry, then a write and a read beyond 64 KB.
        cli
        push ds
        push es
        ENTER_UNREAL_MODE
        pop es
        pop ds
        sti
        mov byte [mode], 2
        mov edi, PROBE
        mov dword [edi], 12345678h
        cmp dword [edi], 12345678h
        jne failed
        mov si, unreal_ok
        call report

        ; 3. Limits set back to 64 KB (as a protected-mode visitor leaves them);
        ; the next access faults and the handler enters unreal mode again.
        cli
        lgdt [gdt_pointer]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp short .protected
.protected:
        mov bx, 16                  ; the 64 KB descriptor
        mov ds, bx
        and al, 0FEh
        mov cr0, eax
        jmp short .real
.real:
        xor ax, ax
        mov ds, ax
        sti
        mov byte [mode], 3
        mov edi, PROBE
        mov dword [edi], 0CAFEF00Dh
        cmp dword [edi], 0CAFEF00Dh
        jne failed
        cmp byte [reentered], 1
        jne failed
        mov si, reentered_ok
        jmp finish
failed:
        mov si, failure
finish:
        call report
        mov dx, 8900h               ; the emulator's shutdown port
        mov si, shutdown
.next:
        lodsb
        test al, al
        jz .halt
        out dx, al
        jmp .next
.halt:
        cli
        hlt
        jmp .halt

report:                             ; SI: a NUL-ended text, then a line end
        lodsb
        test al, al
        jz .done
        out 0E9h, al
        jmp report
.done:
        mov al, 10
        out 0E9h, al
        ret

fault_handler:
        cmp byte [cs:mode], 1
        jne .again
        mov bp, sp
        mov word [bp], after_fault  ; resume behind the faulting access
        iret
.again:                             ; limits lost: enter again and retry
        push eax
        push bx
        push ds
        push es
        xor ax, ax
        mov ds, ax
        inc byte [reentered]
        ENTER_UNREAL_MODE
        pop es
        pop ds
        pop bx
        pop eax
        iret

mode:           db 0
reentered:      db 0
no_fault:       db "no fault: limits not enforced", 0
limit_enforced: db "limit enforced", 0
unreal_ok:      db "unreal ok", 0
reentered_ok:   db "reset, re-entered ok", 0
failure:        db "FAILED", 0
shutdown:       db "Shutdown", 0
align 8
gdt:            UNREAL_DESCRIPTORS
                db 0FFh, 0FFh, 0, 0, 0, 92h, 0, 0     ; data, base 0, limit 64 KB
gdt_pointer:    dw 23
                dd 0

        times 510 - ($ - $$) db 0
        dw 0AA55h
