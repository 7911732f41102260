; KEYAT.COM N - stays resident and, N clock ticks after it was started, writes
; "KEYAT!" to port E9h and executes XCHG BX,BX: Bochs (port_e9_hack and
; magic_break enabled) stops at its debugger, where the test runner presses
; keys on the emulated keyboard before it lets the machine go on. Once only.
        cpu 8086
        org 100h
start:  mov si, 81h
        xor ax, ax
        mov cx, 10
.skip:  mov bl, [si]
        inc si
        cmp bl, ' '
        je .skip
.digit: sub bl, '0'
        cmp bl, 9
        ja .parsed
        mul cx
        xor bh, bh
        add ax, bx
        mov bl, [si]
        inc si
        jmp .digit
.parsed:
        test ax, ax
        jnz .count_ok
        inc ax
.count_ok:
        mov [count], ax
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

timer:  cmp word [cs:count], 0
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
old08:  dd 0
mark:   db 'KEYAT!', 10, 0
resident_end:
