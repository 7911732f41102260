; UnrealBoot.asm - a boot sector that proves the program's unreal-mode entry and its fault handler on a machine that enforces segment limits.
;
; It reports on the emulator's debug port (E9h) and then asks it to shut down:
;   "limit enforced"        an offset beyond 64 KB faulted before the entry
;   "unreal ok"             after the entry the same offset reads back what was written
;   "stack unreal ok"       an address based on EBP (through SS) reads it too
;   "reset, re-entered ok"  after the limits were set back to 64 KB, the program's
;                           fault handler entered unreal mode again and the access
;                           was retried
;   "stack reset, re-entered ok"  the same for SS alone: the stack fault (vector
;                           0Ch) is cured as the protection fault is
;   "gave up: 012", "gave up: 013"  with an entry that does not hold, the handlers
;                           stopped retrying and reported their fault (vector 0Ch,
;                           then 0Dh) instead of hanging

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
        sti
        mov ax, 0204h               ; the rest: sectors 2 to 5 behind this one
        mov cx, 0002h
        xor dh, dh                  ; DL: the boot drive, from the BIOS
        mov bx, 7E00h
        int 13h
        jmp main

        times 510 - ($ - $$) db 0
        dw 0AA55h

main:
        cli
        mov dword [gdt_pointer+2], gdt
        mov word [0Dh*4], fault_handler
        mov word [0Dh*4+2], 0
        mov word [0Ch*4], stack_fault_handler
        mov word [0Ch*4+2], 0
        sti

        ; 1. Before the entry the offset must fault.
        mov edi, PROBE
        mov eax, [edi]
        mov si, no_fault            ; reached only if the limit was not enforced
        jmp finish
after_fault:
        mov si, limit_enforced
        call report

        ; 2. The entry, then a write and a read beyond 64 KB.
        mov byte [probing], 0
        call dword EnterUnrealMode
        mov edi, PROBE
        mov dword [edi], 12345678h
        cmp dword [edi], 12345678h
        jne failed
        mov si, unreal_ok
        call report
        mov ebp, PROBE
        cmp dword [ebp], 12345678h
        jne failed
        mov si, stack_unreal_ok
        call report

        ; 3. Limits set back to 64 KB, as a protected-mode visitor leaves them:
        ; the next access faults and the handler enters unreal mode again.
        call reset_limits
        mov edi, PROBE
        mov dword [edi], 0CAFEF00Dh
        cmp dword [edi], 0CAFEF00Dh
        jne failed
        mov si, reentered_ok
        call report

        ; 3b. SS alone set back: the stack fault, cured the same way.
        call reset_stack_limit
        mov ebp, PROBE
        mov dword [ebp], 0F00DCAFEh
        cmp dword [ebp], 0F00DCAFEh
        jne failed
        mov si, stack_reentered_ok
        call report

        ; 4. An entry that does not hold: each handler must give up, the
        ; stack fault's first, then the protection fault's.
        mov byte [broken_entry], 1
        call reset_stack_limit
        mov ebp, PROBE
        mov eax, [ebp]
        jmp failed
protection_give_up:
        call reset_limits
        mov edi, PROBE
        mov eax, [edi]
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

reset_stack_limit:                  ; SS alone
        cli
        lgdt [gdt_pointer]
        mov dx, ss
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp short .protected
.protected:
        mov bx, 16
        mov ss, bx
        and al, 0FEh
        mov cr0, eax
        jmp short .real
.real:
        mov ss, dx
        sti
        ret

reset_limits:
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
        ret

; The program's convention: a 4-byte return address, EBX kept.
EnterUnrealMode:
        cmp byte [cs:broken_entry], 0
        jne .done
        push ebx
        push edx
        pushfd
        push ds
        push es
        push fs
        push gs
        cli
        xor ax, ax
        mov ds, ax
        ENTER_UNREAL_MODE
        pop gs
        pop fs
        pop es
        pop ds
        popfd
        pop edx
        pop ebx
.done:
        o32 ret

fault_handler:
        cmp byte [cs:probing], 0
        je program_handler
        mov bp, sp
        mov word [bp], after_fault  ; resume behind the faulting access
        iret
program_handler:
        LIMIT_FAULT old0D, 0Dh, 20h, gave_up
stack_fault_handler:
        LIMIT_FAULT old0C, 0Ch, 10h, gave_up

gave_up:                            ; AX: the vector of the fault
        xor bx, bx
        mov ds, bx
        mov ss, bx
        mov sp, 7C00h
        push ax
        mov si, gave_up_text
        call report_no_end
        pop ax
        mov bl, 100
        div bl
        add al, '0'
        out 0E9h, al
        mov al, ah
        xor ah, ah
        mov bl, 10
        div bl
        add ax, '00'
        out 0E9h, al
        mov al, ah
        out 0E9h, al
        mov si, empty
        call report
        cmp byte [gave_up_count], 0
        jne .last
        inc byte [gave_up_count]
        jmp protection_give_up
.last:
        mov si, empty
        jmp finish

report_no_end:
        lodsb
        test al, al
        jz .done
        out 0E9h, al
        jmp report_no_end
.done:
        ret

our_ds:         dw 0
old0C:          dd 0
old0D:          dd 0
gave_up_count:  db 0
probing:        db 1
broken_entry:   db 0
fault_repeats:  db 0
last_fault_tick: dw 0FFFFh
last_fault_ip:  dw 0
no_fault:       db "no fault: limits not enforced", 0
limit_enforced: db "limit enforced", 0
unreal_ok:      db "unreal ok", 0
stack_unreal_ok: db "stack unreal ok", 0
stack_reentered_ok: db "stack reset, re-entered ok", 0
reentered_ok:   db "reset, re-entered ok", 0
gave_up_text:   db "gave up: ", 0
failure:        db "FAILED", 0
empty:          db 0
shutdown:       db "Shutdown", 0
align 8
gdt:            UNREAL_DESCRIPTORS
                db 0FFh, 0FFh, 0, 0, 0, 92h, 0, 0     ; data, base 0, limit 64 KB
gdt_pointer:    dw 23
                dd 0

        times 5 * 512 - ($ - $$) db 0
