; IRQSHARE.COM - stays resident as the handler of IRQ 4 (interrupt 0Ch, the
; vector a stack fault shares) and makes COM1 raise that interrupt request
; once a clock tick, but only while another program has taken vector 0Ch:
; each request then reaches this handler only if that program tells an
; interrupt request from a fault and hands the request on. Counts in the
; BIOS data area's intra-application area: 0040:00F0 requests raised,
; 0040:00F2 requests that reached this handler while the other program held
; the vector (SCRDUMP.COM dumps both). The last one raised may arrive after
; that program gave the vector back, and is not counted.
        cpu 8086
        org 100h
COM1    equ 3F8h
start:  xor ax, ax
        mov es, ax
        mov word [es:4F0h], 0
        mov word [es:4F2h], 0
        mov ax, 350Ch
        int 21h
        mov [old0c], bx
        mov [old0c+2], es
        mov ax, 3508h
        int 21h
        mov [old08], bx
        mov [old08+2], es
        mov dx, irq4
        mov ax, 250Ch
        int 21h
        mov dx, timer
        mov ax, 2508h
        int 21h
        cli
        mov dx, COM1 + 3            ; 8 bits, no parity, 1 stop bit
        mov al, 03h
        out dx, al
        mov dx, COM1 + 4            ; OUT2 gates the request to the PIC; loopback
        mov al, 18h
        out dx, al
        mov dx, COM1 + 1            ; interrupt when the transmitter is empty
        mov al, 02h
        out dx, al
        in al, 21h                  ; IRQ 4 unmasked
        and al, 0EFh
        out 21h, al
        sti
        mov dx, (resident_end - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h

irq4:   push ax
        push dx
        push ds
        xor ax, ax
        mov ds, ax
        cmp word [0Ch*4], irq4
        jne .passed
        mov ax, cs
        cmp [0Ch*4+2], ax
        je .end
.passed:
        inc word [4F2h]
.end:   mov dx, COM1 + 2            ; reading the identification ends the request
        in al, dx
        mov al, 20h
        out 20h, al
        pop ds
        pop dx
        pop ax
        iret

timer:  pushf
        call far [cs:old08]
        push ax
        push dx
        push ds
        xor ax, ax
        mov ds, ax
        cmp word [0Ch*4], irq4      ; vector 0Ch still ours: nobody to pass through
        jne .raise
        mov ax, cs
        cmp [0Ch*4+2], ax
        je .done
.raise: inc word [4F0h]
        mov dx, COM1                ; a byte to send: the request follows when it is out
        mov al, 'x'
        out dx, al
.done:  pop ds
        pop dx
        pop ax
        iret

old08:  dd 0
old0c:  dd 0
resident_end:
