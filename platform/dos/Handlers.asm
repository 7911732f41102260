; Handlers.asm - the interrupt handlers the program takes over: timer tone queue, keyboard, breaks, critical error, faults.
;
; Each handler finds the program's data segment in rm_ds (our_ds for the
; fault code, which a DPMI client enters in protected mode). The vectors
; found at start are kept here, in the code segment, for chaining and to be
; given back at the end.

bits 16
cpu 386

%include "Unreal.inc"
%include "Layout.inc"

extern our_ds, EnterUnrealMode, HandleFault
extern dpmi_active, rm_ds, DpmiInstallHandlers, DpmiRemoveHandlers

; Shared with the DPMI client (Dpmi.asm), which installs the same handlers
; in real mode through the host.
global old08, old09, timer_handler, keyboard_handler, break_handler
global control_c_handler, critical_handler, fault

section .text

; ---- vectors -----------------------------------------------------------

; Taken at start, given back at the end: number, handler, slot of the old one.
handler_table:
        dw 00h, divide_handler, old00
        dw 02h, nmi_handler, old02
        dw 04h, overflow_handler, old04
        dw 09h, keyboard_handler, old09
        dw 0Ch, stack_handler, old0C
        dw 0Dh, protection_handler, old0D
        dw 1Bh, break_handler, old1B
        dw 23h, control_c_handler, old23
        dw 24h, critical_handler, old24
handler_count equ 9

old00: dd 0
old02: dd 0
old04: dd 0
old08: dd 0
old09: dd 0
old0C: dd 0
old0D: dd 0
old1B: dd 0
old23: dd 0
old24: dd 0

; void InstallHandlers(void)
global InstallHandlers
InstallHandlers:
        cmp byte [cs:dpmi_active], 0
        jne DpmiInstallHandlers
        push ebx
        push esi
        push edi
        push es
        xor ax, ax
        mov es, ax
        mov si, handler_table
        mov cx, handler_count
        cli
.next:
        mov bx, [cs:si]
        shl bx, 2
        mov eax, [es:bx]
        mov di, [cs:si+4]
        mov [cs:di], eax
        mov ax, [cs:si+2]
        mov [es:bx], ax
        mov [es:bx+2], cs
        add si, 6
        loop .next
        sti
        pop es
        pop edi
        pop esi
        pop ebx
        o32 ret

; void RemoveHandlers(void)
global RemoveHandlers
RemoveHandlers:
        cmp byte [cs:dpmi_active], 0
        jne DpmiRemoveHandlers
        push ebx
        push esi
        push edi
        push es
        xor ax, ax
        mov es, ax
        mov si, handler_table
        mov cx, handler_count
        cli
.next:
        mov bx, [cs:si]
        shl bx, 2
        mov di, [cs:si+4]
        mov eax, [cs:di]
        mov [es:bx], eax
        add si, 6
        loop .next
        sti
        pop es
        pop edi
        pop esi
        pop ebx
        o32 ret

; ---- timer and tone queue ------------------------------------------------

; Entries of 16 bytes: divisor (word), periods (dword at 4), pause (dword at 8).
section .bss
global tone_queue, tone_head, tone_tail, tone_phase, timer_hooked, break_pending
global device_failed, device_condition
tone_queue:     resb TONE_ENTRIES << TONE_ENTRY_SHIFT
tone_remaining: resd 1
tone_pause:     resd 1
tone_head:      resb 1
tone_tail:      resb 1
tone_phase:     resb 1              ; 0 idle, 1 sounding, 2 pause
fast_count:     resb 1
empty_laps:     resb 1
timer_hooked:   resb 1
break_pending:  resb 1
device_failed:  resb 1
device_condition: resb 1
last_fault_ip:  resw 1
last_fault_tick: resw 1
fault_repeats:  resb 1
alignb 4
                resb 1024         ; the stack of a fault in foreign code
fault_stack_top:

section .text

; void HookTimer(void): with interrupts off; the fast rate, 2048 clock cycles.
global HookTimer
HookTimer:
        cmp byte [cs:dpmi_active], 0
        jne .rate                   ; the client's handler stays in place
        push es
        xor ax, ax
        mov es, ax
        mov eax, [es:08h*4]
        mov [cs:old08], eax
        mov word [es:08h*4], timer_handler
        mov [es:08h*4+2], cs
        pop es
.rate:
        mov byte [fast_count], 0
        mov byte [empty_laps], 0
        mov byte [timer_hooked], 1
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        mov al, 08h
        out 40h, al
        o32 ret

; void UnhookTimer(void): with interrupts off; the normal rate and handler.
global UnhookTimer
UnhookTimer:
        call unhook_timer
        o32 ret

unhook_timer:                       ; DS: ours; changes EAX
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        cmp byte [cs:dpmi_active], 0
        jne .unhooked
        push es
        xor ax, ax
        mov es, ax
        mov eax, [cs:old08]
        mov [es:08h*4], eax
        pop es
.unhooked:
        mov byte [timer_hooked], 0
        ret

speaker_off:
        in al, 61h
        and al, 0FCh
        out 61h, al
        ret

; void SpeakerOff(void)
global SpeakerOff
SpeakerOff:
        call speaker_off
        o32 ret

timer_handler:
        push ds
        push eax
        push ebx
        mov ds, [cs:rm_ds]
        cmp byte [timer_hooked], 0
        je .chain                   ; the DPMI client's handler at the normal rate
        cmp byte [tone_phase], 0
        je .load
        dec dword [tone_remaining]
        jnz .pace
        cmp byte [tone_phase], 1
        jne .idle
        call speaker_off
        mov eax, [tone_pause]
        mov [tone_remaining], eax
        mov byte [tone_phase], 2
        test eax, eax
        jnz .pace
.idle:
        mov byte [tone_phase], 0
.load:
        movzx bx, byte [tone_head]
        cmp bl, [tone_tail]
        je .pace
        inc byte [tone_head]
        and byte [tone_head], TONE_ENTRIES - 1
        shl bx, TONE_ENTRY_SHIFT
        mov eax, [tone_queue+bx+TONE_PAUSE_PERIODS]
        mov [tone_pause], eax
        mov eax, [tone_queue+bx+TONE_PERIODS]
        mov [tone_remaining], eax
        test eax, eax
        jz .silent
        mov al, 0B6h
        out 43h, al
        mov ax, [tone_queue+bx+TONE_DIVISOR]
        out 42h, al
        mov al, ah
        out 42h, al
        in al, 61h
        or al, 3
        out 61h, al
        mov byte [tone_phase], 1
        jmp .pace
.silent:                            ; an entry of no length: its pause only
        mov eax, [tone_pause]
        mov [tone_remaining], eax
        mov byte [tone_phase], 2
        test eax, eax
        jnz .pace
        mov byte [tone_phase], 0
.pace:
        ; The clock's own handler on every 32nd interrupt, so the time of
        ; day keeps its pace; the normal rate back at the second of those
        ; that find the queue empty.
        inc byte [fast_count]
        cmp byte [fast_count], 32
        jb .end_of_interrupt
        mov byte [fast_count], 0
        cmp byte [tone_phase], 0
        jne .busy
        mov al, [tone_head]
        cmp al, [tone_tail]
        jne .busy
        inc byte [empty_laps]
        cmp byte [empty_laps], 2
        jb .chain
        call unhook_timer
        jmp .chain
.busy:
        mov byte [empty_laps], 0
.chain:
        pop ebx
        pop eax
        pop ds
        jmp far [cs:old08]
.end_of_interrupt:
        mov al, 20h
        out 20h, al
        pop ebx
        pop eax
        pop ds
        iret

; ---- keyboard and breaks -------------------------------------------------

; Ctrl+Break (scan code 46h with Ctrl, without Shift or Alt) sets
; break_pending and goes no further; every other key goes on to the BIOS.
keyboard_handler:
        push ax
        push ds
        in al, 60h
        cmp al, 46h
        jne .chain
        mov ax, 40h
        mov ds, ax
        mov al, [17h]
        and al, 0Fh
        cmp al, 04h
        jne .chain
        mov ds, [cs:rm_ds]
        mov byte [break_pending], 1
        mov al, 20h
        out 20h, al
        pop ds
        pop ax
        iret
.chain:
        pop ds
        pop ax
        jmp far [cs:old09]

; The BIOS's Ctrl+Break: the same flag, and the program goes on.
break_handler:
        push ds
        mov ds, [cs:rm_ds]          ; a real-mode handler also for the DPMI client
        mov byte [break_pending], 1
        pop ds
        iret

; DOS's Ctrl+C: ignored, so that DOS never ends the program.
control_c_handler:
        clc
        iret

; Critical error: the condition (DI's low byte) is kept and the request
; fails (from DOS 3.1 on, where failing is allowed) or is ignored; the
; file code then reports it. The user is never asked.
critical_handler:
        push ds
        mov ds, [cs:rm_ds]
        mov byte [device_failed], 1
        push ax
        mov ax, di
        mov [device_condition], al
        pop ax
        pop ds
        test ah, 08h
        mov al, 3
        jnz .answer
        xor al, al
.answer:
        iret

; ---- faults ----------------------------------------------------------------

divide_handler:
        mov ax, 00h
        jmp fault
overflow_handler:
        mov ax, 04h
        jmp fault

; Non-maskable interrupt: a memory parity or I/O channel error (port 61h
; bits 7 and 6) is reported at once; anything else goes to the old handler.
nmi_handler:
        push ax
        in al, 61h
        test al, 0C0h
        pop ax
        jnz .parity
        jmp far [cs:old02]
.parity:
        mov ax, 02h
        jmp fault

; Interrupts 0Ch and 0Dh: IRQ 4 and 5, or a segment limit reset under the
; program, SS's or another one's (Unreal.inc).
stack_handler:
        LIMIT_FAULT old0C, 0Ch, 10h, fault
protection_handler:
        LIMIT_FAULT old0D, 0Dh, 20h, fault

; AX: the vector the fault came through (HandleFault names its error). Never returns: the program's own stack
; when the fault came from the program, else a stack of its own.
fault:
        mov dx, [cs:our_ds]
        mov ds, dx
        mov es, dx
        mov cx, ss
        cmp cx, dx
        je .stack_ok
        cli
        mov ss, dx
        mov esp, fault_stack_top
.stack_ok:
        and esp, 0FFFFh
        cld                         ; a fault inside a backward copy leaves DF set
        sti
        movzx eax, ax
        push eax
        call dword HandleFault
.stop:
        hlt
        jmp .stop
