; LIMRESET.COM [S|M|X] - stays resident and, at every clock tick, sets the
; segment limits back to 64 KB as a protected-mode visitor may leave them
; (a disk cache or an XMS block move in an interrupt): a moment in
; protected mode loads DS, ES, FS, GS and SS (only SS with S) from a
; descriptor of base 0 and limit 64 KB, and back in real mode they take
; their values again. With M, the visitor is the BIOS's own block move
; (INT 15h AH=87h, one word), whatever it leaves; with X, the XMS driver's
; move of one word into a block of extended memory of its own. A program in unreal mode
; faults at its next access beyond 64 KB and must enter unreal mode again.
        cpu 386
        org 100h
start:  mov si, 81h
.skip:  lodsb
        cmp al, ' '
        je .skip
        and al, 0DFh
        cmp al, 'S'
        jne .not_ss
        mov byte [only_ss], 1
.not_ss:
        cmp al, 'M'
        jne .not_bios
        mov byte [bios_move], 1
.not_bios:
        cmp al, 'X'
        jne .all
        mov ax, 4300h
        int 2Fh
        cmp al, 80h
        jne .all                    ; no XMS: the reset of its own
        mov ax, 4310h
        int 2Fh
        mov [xms], bx
        mov [xms+2], es
        mov ah, 09h                 ; 1 KB of extended memory
        mov dx, 1
        call far [xms]
        cmp ax, 1
        jne .all
        mov [xms_move+10], dx       ; the target handle
        mov [xms_move+6], cs        ; the source: move_from in conventional memory
        mov byte [bios_move], 2
.all:   xor eax, eax
        mov ax, cs
        shl eax, 4
        mov ebx, eax
        add eax, gdt
        mov [gdt_pointer+2], eax
        lea eax, [ebx + move_from]    ; the block move's source and target
        mov [move_gdt + 16 + 2], ax
        shr eax, 16
        mov [move_gdt + 16 + 4], al
        lea eax, [ebx + move_to]
        mov [move_gdt + 24 + 2], ax
        shr eax, 16
        mov [move_gdt + 24 + 4], al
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
        cmp byte [cs:bios_move], 1
        je move
        ja xms_call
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

move:   push ax
        push cx
        push si
        push es
        push cs
        pop es
        mov si, move_gdt
        mov cx, 1
        mov ah, 87h
        int 15h
        pop es
        pop si
        pop cx
        pop ax
        iret

xms_call:
        push ax
        push bx
        push dx
        push si
        push ds
        push cs
        pop ds
        mov si, xms_move
        mov ah, 0Bh
        call far [xms]
        pop ds
        pop si
        pop dx
        pop bx
        pop ax
        iret

xms:         dd 0
xms_move:    dd 2                               ; length
             dw 0                               ; source: conventional memory,
             dw move_from, 0                    ; at this segment:offset
             dw 0                               ; target handle
             dd 0                               ; at its start
old08:       dd 0
only_ss:     db 0
bios_move:   db 0
move_from:   dw 1234h
move_to:     dw 0
align 8
move_gdt:    times 16 db 0                      ; the BIOS's own, and its GDT's
             dw 0FFFFh, 0, 9300h, 0             ; source: limit, base 0-15, base 16-23 and access, reserved
             dw 0FFFFh, 0, 9300h, 0             ; target
             times 16 db 0                      ; the BIOS's code and stack
align 8
gdt:         dq 0
             db 0FFh, 0FFh, 0, 0, 0, 92h, 0, 0    ; data, base 0, limit 64 KB, 16-bit
gdt_pointer: dw 15
             dd 0
resident_end:
