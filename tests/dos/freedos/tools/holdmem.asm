; HOLDMEM.COM K [X] - stays resident holding memory, so that the next program
; finds only K KB of conventional memory in its block and, with an XMS
; driver and X given, only X KB in the largest free block of extended
; memory (the rest is allocated and never freed).
        cpu 8086
        org 100h
start:  mov si, 81h
        call number
        mov [keep_kb], ax
        call number
        mov [xms_kb], ax
        mov [xms_given], bl

        cmp byte [xms_given], 0
        je .conventional
        mov ax, 4300h
        int 2Fh
        cmp al, 80h
        jne .conventional
        mov ax, 4310h
        int 2Fh
        mov [xms], bx
        mov [xms+2], es
        mov ah, 08h
        call far [xms]
        sub ax, [xms_kb]
        jbe .conventional
        mov dx, ax
        mov ah, 09h
        call far [xms]

.conventional:
        ; This block runs from CS to the end in PSP offset 2; what stays
        ; resident is all of it but K KB, and at least this program.
        mov ax, [2]
        mov bx, cs
        sub ax, bx
        mov cx, [keep_kb]
        mov bx, cx
        mov cl, 6
        shl bx, cl
        sub ax, bx
        jb .minimum
        cmp ax, (program_end - start + 100h + 15) / 16
        jae .keep
.minimum:
        mov ax, (program_end - start + 100h + 15) / 16
.keep:  mov dx, ax
        mov ax, 3100h
        int 21h

number:                             ; SI: text; AX the decimal number, BL 1 if one was there
        xor ax, ax
        xor bl, bl
.skip:  cmp byte [si], ' '
        jne .digits
        inc si
        jmp .skip
.digits:
        mov cl, [si]
        sub cl, '0'
        cmp cl, 9
        ja .done
        mov bl, 1
        mov dx, 10
        push bx
        mul dx
        pop bx
        xor ch, ch
        add ax, cx
        inc si
        jmp .digits
.done:  ret

keep_kb:   dw 0
xms_kb:    dw 0
xms_given: db 0
xms:       dd 0
program_end:
