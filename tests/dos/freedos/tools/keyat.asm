; KEYAT.COM N [E] - stays resident and, N clock ticks after the E-th program
; started from now (INT 21h AX=4B00h; with no E, after its own start),
; writes "KEYAT!" to port E9h and executes XCHG BX,BX: Bochs (port_e9_hack
; and magic_break enabled) stops at its debugger, where the test runner
; presses keys on the emulated keyboard before it lets the machine go on.
; Once only.
        cpu 8086
        org 100h
start:  mov si, 81h
        call number
        test ax, ax
        jnz .count_ok
        inc ax
.count_ok:
        mov [count], ax
        call number
        mov [starts], ax
        mov ax, 3508h
        int 21h
        mov [old08], bx
        mov [old08+2], es
        mov ax, 3521h
        int 21h
        mov [old21], bx
        mov [old21+2], es
        mov dx, timer
        mov ax, 2508h
        int 21h
        mov dx, dos
        mov ax, 2521h
        int 21h
        mov dx, (resident_end - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h

number:                             ; SI: text; AX the decimal number there (0 if none)
        xor ax, ax
.skip:  cmp byte [si], ' '
        jne .digits
        inc si
        jmp .skip
.digits:
        mov cl, [si]
        sub cl, '0'
        cmp cl, 9
        ja .done
        mov dx, 10
        mul dx
        xor ch, ch
        add ax, cx
        inc si
        jmp .digits
.done:  ret

dos:    cmp ax, 4B00h
        jne .chain
        cmp word [cs:starts], 0
        je .chain
        dec word [cs:starts]
.chain: jmp far [cs:old21]

timer:  cmp word [cs:starts], 0
        jne .chain
        cmp word [cs:count], 0
        je .chain
        dec word [cs:count]
        jnz .chain
        push ax
        push si
        mov si, mark
.out:   mov al, [cs:si]
        test al, al
        jz .stop
        out 0E9h, al
        inc si
        jmp .out
.stop:  xchg bx, bx
        pop si
        pop ax
.chain: jmp far [cs:old08]

count:  dw 0
starts: dw 0
old08:  dd 0
old21:  dd 0
mark:   db 'KEYAT!', 10, 0
resident_end:
