; Loader.asm - sets a situation up, runs SUBJSORT.COM in it, and writes what the screen and machine show afterwards.
;
; Options on the command line, each a letter and a decimal number:
;   m<mode>   video mode to set first          f<any>   the 8x8 font (43 or 50 rows)
;   k<tick>   Enter into the type-ahead at that clock tick after the start
;   b<tick>   Ctrl+Break as the BIOS signals it at that tick (INT 1Bh, keystroke 0000h)
;   e<code>   a keystroke (scan * 256 + character) in the type-ahead before the start
;   l<kb>     leave only that much free memory to the program
;   v<ver>    the DOS version reported (major * 100 + minor)
;   p<rc>     the cursor put at row * 100 + column (from 0) before the start
;   c<shape>  the cursor shape set first (start line * 256 + end line)
;   d<any>    SCREEN.DMP written to drive D: (when C: is to be full)
;   x<any>    profile: the interrupted CS:IP of every clock tick to PROFILE.DMP
; SCREEN.DMP then holds a 32-byte header (see the dump below) and the cells
; of the screen, character and attribute, row by row, as the BIOS reads them.

bits 16
cpu 386
org 100h

start:
        mov sp, stack_top
        mov ah, 4Ah                 ; keep only the loader's own memory
        mov bx, (program_end - start + 100h + 15) / 16
        int 21h

        call parse_options
        call set_up_display

        ; The vectors the program must give back.
        mov si, watched
        mov di, vectors_before
        call read_vectors

        xor ax, ax
        mov es, ax
        mov eax, [es:46Ch]
        mov [start_tick], eax
        push cs
        pop es

        ; Timed keystrokes and breaks, and a version of our choice.
        mov ax, 351Ch
        int 21h
        mov [old1c], bx
        mov [old1c+2], es
        mov ax, 251Ch
        mov dx, tick_handler
        int 21h
        cmp word [fake_version], 0
        je .no_version
        mov ax, 3521h
        int 21h
        mov [old21], bx
        mov [old21+2], es
        mov ax, 2521h
        mov dx, dos_handler
        int 21h
.no_version:
        cmp byte [profile], 0
        je .no_profile
        mov ax, 3508h
        int 21h
        mov [old08], bx
        mov [old08+2], es
        mov ax, 2508h
        mov dx, profile_handler
        int 21h
.no_profile:
        push cs
        pop es

        cmp word [early_key], 0
        je .no_early_key
        mov ah, 05h
        mov cx, [early_key]
        int 16h
.no_early_key:

        cmp word [leave_kb], 0
        je .no_hold
        mov ah, 48h                 ; the largest block: BX paragraphs
        mov bx, 0FFFFh
        int 21h
        mov ax, [leave_kb]
        shl ax, 6                   ; KB to paragraphs
        sub bx, ax
        jbe .no_hold
        dec bx                      ; its memory control block
        mov ah, 48h
        int 21h
        jc .no_hold
        mov [held_block], ax
.no_hold:

        ; Run the program.
        mov [saved_sp], sp
        mov [saved_ss], ss
        mov ax, cs
        mov [parameters+4], ax
        mov [parameters+8], ax
        mov [parameters+12], ax
        mov ax, 4B00h
        mov dx, program_name
        mov bx, parameters
        int 21h
        cli
        mov ss, [cs:saved_ss]
        mov sp, [cs:saved_sp]
        sti
        push cs
        pop ds
        push cs
        pop es
        jc .exec_failed
        mov ah, 4Dh
        int 21h
        mov [exit_code], ax
        jmp .ran
.exec_failed:
        mov word [exit_code], 0FFFFh
.ran:
        xor ax, ax
        mov es, ax
        mov eax, [es:46Ch]
        sub eax, [start_tick]
        mov [end_tick], eax
        push cs
        pop es

        ; Take back what the loader changed.
        cmp word [held_block], 0
        je .nothing_held
        mov es, [held_block]
        mov ah, 49h
        int 21h
        push cs
        pop es
.nothing_held:
        push ds
        lds dx, [old1c]
        mov ax, 251Ch
        int 21h
        pop ds
        cmp word [fake_version], 0
        je .version_back
        push ds
        lds dx, [old21]
        mov ax, 2521h
        int 21h
        pop ds
.version_back:
        cmp byte [profile], 0
        je .profile_back
        push ds
        lds dx, [old08]
        mov ax, 2508h
        int 21h
        pop ds
        mov ah, 3Ch
        xor cx, cx
        mov dx, profile_name
        int 21h
        jc .profile_back
        mov bx, ax
        mov ah, 40h
        mov cx, [samples]
        shl cx, 2
        mov dx, sample_buffer
        int 21h
        mov ah, 3Eh
        int 21h
.profile_back:

        ; Vectors that differ from before (bit n: watched vector n).
        mov si, watched
        mov di, vectors_after
        call read_vectors
        xor bx, bx
        xor cx, cx
.compare:
        mov eax, [vectors_before+bx]
        cmp eax, [vectors_after+bx]
        je .same
        mov ax, 1
        shl ax, cl
        or [changed_vectors], ax
.same:
        add bx, 4
        inc cx
        cmp cx, watched_count
        jb .compare

        ; The timer's rate: the largest count of channel 0 seen while the
        ; clock ticks twice (65535 at the normal rate, below 2048 when fast).
        xor ax, ax
        mov es, ax
        mov ebx, [es:46Ch]
        add ebx, 2
.sample:
        cli
        mov al, 0
        out 43h, al
        in al, 40h
        mov ah, al
        in al, 40h
        sti
        xchg al, ah
        cmp ax, [timer_count_max]
        jbe .smaller
        mov [timer_count_max], ax
.smaller:
        cmp ebx, [es:46Ch]
        ja .sample
        push cs
        pop es
        in al, 61h
        and al, 3
        mov [speaker], al

        call dump_screen
        mov ax, 4C00h
        int 21h

; ---- options -------------------------------------------------------------

parse_options:
        mov si, 81h
.next:
        lodsb
        cmp al, 0Dh
        je .done
        cmp al, ' '
        je .next
        mov bl, al
        call read_number            ; AX
        cmp bl, 'm'
        jne .not_mode
        mov [video_mode], ax
        mov byte [set_mode], 1
.not_mode:
        cmp bl, 'f'
        jne .not_font
        mov byte [small_font], 1
.not_font:
        cmp bl, 'k'
        jne .not_key
        mov [key_tick], ax
.not_key:
        cmp bl, 'b'
        jne .not_break
        mov [break_tick], ax
.not_break:
        cmp bl, 'e'
        jne .not_early
        mov [early_key], ax
.not_early:
        cmp bl, 'l'
        jne .not_leave
        mov [leave_kb], ax
.not_leave:
        cmp bl, 'v'
        jne .not_version
        mov cl, 100
        div cl                      ; AL major, AH minor
        mov [fake_version], ax
.not_version:
        cmp bl, 'p'
        jne .not_position
        mov cl, 100
        div cl                      ; AL row, AH column
        xchg al, ah
        mov [cursor_start], ax
        mov byte [set_cursor], 1
.not_position:
        cmp bl, 'c'
        jne .not_shape
        mov [cursor_shape], ax
        mov byte [set_shape], 1
.not_shape:
        cmp bl, 'x'
        jne .not_profile
        mov byte [profile], 1
.not_profile:
        cmp bl, 'd'
        jne .not_drive
        mov word [dump_path], dump_on_d
.not_drive:
        jmp .next
.done:
        ret

read_number:                        ; decimal digits at SI into AX
        xor ax, ax
.digit:
        mov cl, [si]
        sub cl, '0'
        cmp cl, 9
        ja .end
        inc si
        mov dx, 10
        mul dx
        movzx cx, cl
        add ax, cx
        jmp .digit
.end:
        ret

set_up_display:
        cmp byte [set_mode], 0
        je .mode_done
        mov ax, [video_mode]
        xor ah, ah
        int 10h
.mode_done:
        cmp byte [small_font], 0
        je .font_done
        mov ax, 1112h
        xor bl, bl
        int 10h
.font_done:
        cmp byte [set_cursor], 0
        je .cursor_done
        mov ah, 02h
        xor bh, bh
        mov dx, [cursor_start]
        int 10h
.cursor_done:
        cmp byte [set_shape], 0
        je .shape_done
        mov ah, 01h
        mov cx, [cursor_shape]
        int 10h
.shape_done:
        ret

read_vectors:                       ; SI: numbers, DI: where to put them
        push es
        xor ax, ax
        mov es, ax
        mov cx, watched_count
.next:
        movzx bx, byte [si]
        shl bx, 2
        mov eax, [es:bx]
        mov [di], eax
        inc si
        add di, 4
        loop .next
        pop es
        ret

; ---- handlers ------------------------------------------------------------

tick_handler:
        push ax
        push cx
        push ds
        push cs
        pop ds
        inc word [ticks]
        mov ax, [ticks]
        cmp ax, [key_tick]
        jne .no_key
        mov ah, 05h
        mov cx, 1C0Dh               ; Enter
        int 16h
.no_key:
        mov ax, [ticks]
        cmp ax, [break_tick]
        jne .no_break
        int 1Bh
        mov ah, 05h
        xor cx, cx
        int 16h
.no_break:
        pop ds
        pop cx
        pop ax
        jmp far [cs:old1c]

profile_handler:
        push bp
        mov bp, sp
        push ax
        push bx
        mov bx, [cs:samples]
        cmp bx, 4096
        jae .full
        shl bx, 2
        mov ax, [bp+2]              ; IP
        mov [cs:sample_buffer+bx], ax
        mov ax, [bp+4]              ; CS
        mov [cs:sample_buffer+bx+2], ax
        inc word [cs:samples]
.full:
        pop bx
        pop ax
        pop bp
        jmp far [cs:old08]

dos_handler:
        cmp ah, 30h
        jne .chain
        mov ax, [cs:fake_version]
        xor bx, bx
        xor cx, cx
        iret
.chain:
        jmp far [cs:old21]

; ---- the dump --------------------------------------------------------------

; Header: mode, columns, rows, cursor row, cursor column, cursor start line,
; cursor end line, exit code, exit type, speaker bits, changed vectors
; (word), timer count maximum (word), ticks from start to end (dword).
dump_screen:
        mov ah, 0Fh
        int 10h
        and al, 7Fh
        mov [header+0], al
        mov [header+1], ah
        mov [page], bh
        xor ax, ax
        mov es, ax
        mov al, [es:484h]
        push cs
        pop es
        inc al
        cmp al, 1
        jne .rows_known
        mov al, 25
.rows_known:
        mov [header+2], al
        mov ah, 03h
        mov bh, [page]
        int 10h
        mov [header+3], dh
        mov [header+4], dl
        mov [header+5], ch
        mov [header+6], cl
        mov ax, [exit_code]
        mov [header+7], ax
        mov al, [speaker]
        mov [header+9], al
        mov ax, [changed_vectors]
        mov [header+10], ax
        mov ax, [timer_count_max]
        mov [header+12], ax
        mov eax, [end_tick]
        mov [header+14], eax

        mov di, cells
        xor dh, dh
.row:
        xor dl, dl
.column:
        mov ah, 02h
        mov bh, [page]
        int 10h
        mov ah, 08h
        mov bh, [page]
        int 10h
        stosw
        inc dl
        cmp dl, [header+1]
        jb .column
        inc dh
        cmp dh, [header+2]
        jb .row
        mov ah, 02h                 ; the cursor where it was
        mov bh, [page]
        mov dh, [header+3]
        mov dl, [header+4]
        int 10h

        mov ah, 3Ch
        xor cx, cx
        mov dx, [dump_path]
        int 21h
        jc .failed
        mov bx, ax
        mov ah, 40h
        mov cx, di
        sub cx, header
        mov dx, header
        int 21h
        mov ah, 3Eh
        int 21h
.failed:
        ret

; ---- data ------------------------------------------------------------------

program_name:   db "SUBJSORT.COM", 0
dump_name:      db "SCREEN.DMP", 0
dump_on_d:      db "D:\SCREEN.DMP", 0
dump_path:      dw dump_name
profile_name:   db "PROFILE.DMP", 0
profile:        db 0
samples:        dw 0
old08:          dd 0
command_tail:   db 0, 0Dh
parameters:     dw 0, command_tail, 0, 5Ch, 0, 6Ch, 0
watched:        db 00h, 02h, 04h, 08h, 09h, 0Dh, 1Bh, 23h, 24h
watched_count   equ 9

video_mode:     dw 0
set_mode:       db 0
small_font:     db 0
set_cursor:     db 0
page:           db 0
set_shape:      db 0
cursor_shape:   dw 0
cursor_start:   dw 0
key_tick:       dw 0FFFFh
break_tick:     dw 0FFFFh
early_key:      dw 0
leave_kb:       dw 0
fake_version:   dw 0
held_block:     dw 0
ticks:          dw 0
old1c:          dd 0
old21:          dd 0
saved_sp:       dw 0
saved_ss:       dw 0
exit_code:      dw 0
speaker:        db 0
changed_vectors: dw 0
timer_count_max: dw 0
start_tick:     dd 0
end_tick:       dd 0
vectors_before: times watched_count dd 0
vectors_after:  times watched_count dd 0

align 2
sample_buffer:  times 4096 dd 0
header:         times 32 db 0
cells:          times 132 * 60 * 2 db 0
                times 512 db 0
stack_top:
program_end:
