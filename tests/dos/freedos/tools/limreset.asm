; LIMRESET.COM [S] - stays resident and, at every clock tick, sets the
; segment limits back to 64 KB as a protected-mode visitor may leave them
; (a disk cache or an XMS block move in an interrupt): a moment in
; protected mode loads DS, ES, FS, GS and SS (only SS with S) from a
; descriptor of base 0 and limit 64 KB, and back in real mode they take
; their values again. A program in unreal mode faults at its next access
; beyond 64 KB and must enter unreal mode again.
        cpu 386
        org 100h
start:  mov si, 81h
.skip:  lodsb
        cmp al, ' '
        je .skip
        and al, 0DFh
        cmp al, 'S'
        jne .all
        mov byte [only_ss], 1
.all:   xor eax, eax
        mov ax, cs
        shl eax, 4
        add eax, gdt
        mov [gdt_pointer+2], eax
        mov ax, 3508h
        int 21h
        mov [old08], bx
        mov [old08+2], es
        mov dx, timer
        mov ax, 2508h
        int 21h
        mov dx, (resident_end - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h

timer:  pushf
        call far [cs:old08]
        push eax
        push bx
        push ds
        push es
        push fs
        push gs
        mov bx, ss
        cli
        lgdt [cs:gdt_pointer]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp short .protected
.protected:
        mov ax, 8
        mov ss, ax
        cmp byte [cs:only_ss], 0
        jne .back
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
.back:  mov eax, cr0
        and al, 0FEh
        mov cr0, eax
        jmp short .real
.real:  mov ss, bx
        pop gs
        pop fs
        pop es
        pop ds
        pop bx
        pop eax
        iret

old08:       dd 0
only_ss:     db 0
align 8
gdt:         dq 0
             db 0FFh, 0FFh, 0, 0, 0, 92h, 0, 0    ; data, base 0, limit 64 KB, 16-bit
gdt_pointer: dw 15
             dd 0
resident_end:
