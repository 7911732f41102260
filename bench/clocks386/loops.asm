; loops.asm - known loops, priced by hand with the 386 data-sheet counts, for
; checking what clocks386 counts: `bench/dos-clocks.py --check`.
; m is the components of the instruction a taken transfer lands on.
; The lines ";= ..." are the expected figures the check compares.
;
;= class rep movs 203500
;= class repe/repne scas 81000
;= class repe/repne cmps 18500
;= class rep stos 32500
;= class jcc taken 71037
;= class jcc not taken 21
;= class loop/jcxz taken 11988
;= class loop/jcxz not taken 11
;= class call 8000
;= class ret 11000
;= class int/iret 37
;= reps 68400
;= total 499839

        bits 16
        cpu 386
        org 100h
start:  mov bp, 'CK'                ; 2, push 2, pop es 7, cld 2: 13
        push ds
        pop es
        cld

        ; A: 5,000 x (add / dec / jnz): 6 + 5,000 x 4 + 4,999 x (7+2) + 3 = 65,000
        mov cx, 5000
        xor ax, ax
        mov bx, 3
.a:     add ax, bx
        dec cx
        jnz .a

        ; B: 500 x rep movsb of 100 bytes: 2 + 500 x (6 + 7+4x100 + 2) + 499 x 9 + 3 = 211,996
        mov dx, 500
.b:     mov si, buf
        mov di, buf + 200
        mov cx, 100
        rep movsb
        dec dx
        jnz .b

        ; C: 200 x repne scasb that finds AL at the 50th byte:
        ; 4 + 200 x (6 + 5+8x50 + 2) + 199 x 9 + 3 = 84,398
        mov byte [buf + 49], 7
        mov dx, 200
.c:     mov di, buf
        mov cx, 300
        mov al, 7
        repne scasb
        dec dx
        jnz .c

        ; D: 100 x repe cmpsb whose 20th bytes differ:
        ; 4 + 100 x (6 + 5+9x20 + 2) + 99 x 9 + 3 = 20,198
        mov byte [buf + 300 + 19], 1
        mov dx, 100
.d:     mov si, buf + 300
        mov di, buf + 400
        mov cx, 50
        repe cmpsb
        dec dx
        jnz .d

        ; E: 100 x rep stosd of 64 doublewords: 2 + 100 x (6 + 5+5x64 + 2) + 99 x 9 + 3 = 34,196
        mov dx, 100
.e:     mov di, buf + 256
        mov cx, 64
        xor eax, eax
        rep stosd
        dec dx
        jnz .e

        ; F: 1,000 x call / ret: 2 + 1,000 x (7+1 + 10+1 + 2) + 999 x 9 + 3 = 29,996
        mov dx, 1000
.f:     call near_return
        dec dx
        jnz .f

        ; G: loop: 2 + 1,000 x 3 + 999 x (11+1) + 11 = 15,001
        mov cx, 1000
.g:     nop
        loop .g

        ; H: memory operands: 8 + 1,000 x (4 + 7 + 6 + 5 + 6 + 2) + 999 x 9 + 3 = 39,002
        mov dx, 1000
        mov si, buf
        mov di, buf + 2
        mov bx, buf + 4
.h:     mov ax, [si]
        add [di], ax
        cmp ax, [bx]
        cmp [bx], ax
        movzx cx, byte [si]
        dec dx
        jnz .h

        mov ax, 4C00h               ; 2 + 37
        int 21h

near_return:
        ret

buf:    times 512 db 0
