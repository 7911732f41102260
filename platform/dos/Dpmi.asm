; Dpmi.asm - the program as a 16-bit DPMI client, for virtual 8086 mode.
;
; Under a memory manager or in a DOS box the processor runs DOS in virtual
; 8086 mode, where 32-bit offsets beyond 64 KB fault. There the program
; enters protected mode through a DPMI host: its code, data and stack
; segments become selectors with the same bases, the data and stack ones
; with limits of 4 GB, so the same code and the same 32-bit offsets work as
; in unreal mode. Memory comes from the host; DOS and the BIOS are called in
; real mode through the host. The program's real-mode handlers of
; Handlers.asm serve the client as they are: the timer, keyboard, Ctrl+Break,
; Ctrl+C and critical-error vectors are set in real mode through the host,
; which reflects a hardware interrupt there whether it came in protected or
; in virtual 8086 mode (a protected-mode handler would miss those of the
; second kind). Only the processor's faults have protected-mode handlers.
; All of them are given back at the end.
;
; With no host but a VCPI server (a memory manager alone), the host HDPMI16
; is started from the program's own directory. Started without its option
; -r, it stays only until its first client ends, so it leaves with the
; program.

bits 16
cpu 386

%include "Layout.inc"

extern our_ds, old08, old09, timer_handler, keyboard_handler, break_handler
extern control_c_handler, critical_handler, fault
extern stack_top, refuse_v86

section .text

global dpmi_active, rm_ds
dpmi_active:    db 0                ; 1 in protected mode, as a DPMI client
rm_ds:          dw 0                ; the data segment as real mode sees it
rm_cs:          dw 0                ; the program segment
dpmi_entry:     dd 0                ; the host's mode switch
exec_ss:        dw 0
exec_sp:        dw 0

; Where the kept vectors go: the old timer and keyboard vectors are old08
; and old09, which Handlers.asm chains through.
old_rm1B:       dd 0
old_rm23:       dd 0
old_rm24:       dd 0
old_ex00:       dd 0
old_ex04:       dd 0
old_ex0C:       dd 0
old_ex0D:       dd 0

; Taken at start, given back at the end: kind (0 a real-mode interrupt, 1 a
; processor exception, 2 a protected-mode interrupt: the host's services
; 0200h, 0202h and 0204h get them, the next ones set them), number,
; handler, slot of the old vector.
vector_table:
        dw 0, 08h, timer_handler, old08
        dw 0, 09h, keyboard_handler, old09
        dw 0, 1Bh, break_handler, old_rm1B
        dw 0, 23h, control_c_handler, old_rm23
        dw 0, 24h, critical_handler, old_rm24
        dw 1, 00h, exception_00, old_ex00
        dw 1, 04h, exception_04, old_ex04
        dw 1, 0Ch, exception_0C, old_ex0C
        dw 1, 0Dh, exception_0D, old_ex0D
vector_count equ 9

host_name:      db "HDPMI16.EXE", 0
host_name_bytes equ $ - host_name

; ---- the way in (real mode) -----------------------------------------------

; dpmi_start: from the start-up code in virtual 8086 mode, with DS = SS =
; the data segment, CS = the PSP. Returns with carry clear in protected
; mode (DS = ES = SS = the data selector), or with carry set, still in
; virtual 8086 mode, when there is no way in.
global dpmi_start
dpmi_start:
        mov [cs:rm_cs], cs
        mov ax, 1687h
        int 2Fh
        test ax, ax
        jz .host_found
        call start_host
        jc .no_way
        mov ax, 1687h
        int 2Fh
        test ax, ax
        jnz .no_way
.host_found:
        mov [cs:dpmi_entry], di
        mov [cs:dpmi_entry+2], es
        ; The host's own data at the top of the program's block.
        mov ax, [memory_top]
        sub ax, si
        mov bx, stack_top + 15
        shr bx, 4
        mov cx, ds
        add bx, cx
        cmp ax, bx
        jb .no_way
        mov [memory_top], ax
        mov es, ax
        xor ax, ax                  ; a 16-bit client
        call far [cs:dpmi_entry]
        jc .no_way
        ; Protected mode: CS, DS and SS are selectors of our segments.
        mov bx, cs
        mov ax, 000Ah               ; a data alias of the code segment
        int 31h
        jc .fatal
        mov [code_alias], ax
        mov bx, ds
        call four_gigabytes
        jc .fatal
        mov bx, ss
        mov ax, ds
        cmp bx, ax
        je .stack_done
        call four_gigabytes
        jc .fatal
.stack_done:
        ; Reloaded, so the registers take the new limits.
        mov ax, ds
        mov ds, ax
        mov es, ax
        mov ax, ss
        mov ss, ax
        ; A flat selector, base 0, for far memory by its linear address.
        xor ax, ax
        mov cx, 1
        int 31h
        jc .fatal
        mov [flat_selector], ax
        mov bx, ax
        mov ax, 0007h
        xor cx, cx
        xor dx, dx
        int 31h
        jc .fatal
        call four_gigabytes
        jc .fatal
        push es
        mov es, [code_alias]
        mov [es:our_ds], ds
        mov byte [es:dpmi_active], 1
        pop es
        mov byte [dpmi_client], 1
        clc
        ret
.no_way:
        stc
        ret
.fatal:
        ; A host that will not give what the program needs (a 4 GB limit, a
        ; selector): the refusal of virtual 8086 mode, written in real mode,
        ; and the end, with the host giving back what it holds.
        mov ax, ds
        mov es, ax
        mov di, call_structure
        xor ax, ax
        mov cx, 50 / 2
        cld
        rep stosw
        mov word [call_structure+28], 0900h
        mov word [call_structure+20], refuse_v86
        mov ax, [cs:rm_cs]
        mov [call_structure+36], ax
        mov ax, 0300h
        mov bx, 21h
        xor cx, cx
        mov di, call_structure
        int 31h
        mov ax, 4C00h
        int 21h

four_gigabytes:                     ; BX: the selector; carry on failure
        mov ax, 0008h
        mov cx, 0FFFFh
        mov dx, 0FFFFh
        int 31h
        ret

; start_host: with a VCPI server there, runs HDPMI16.EXE from the program's
; directory. Carry set when it could not be run. Changes every register but
; DS and SS.
start_host:
        ; The EMS driver's interrupt must be there before VCPI is asked.
        xor ax, ax
        mov es, ax
        cmp dword [es:67h*4], 0
        je .fail
        mov ax, 0DE00h
        int 67h
        test ah, ah
        jnz .fail
        ; The program's path follows its environment (DOS 3.0 and later).
        mov es, [cs:2Ch]
        xor di, di
.variable:
        cmp byte [es:di], 0
        je .variables_done
.skip:
        inc di
        cmp byte [es:di-1], 0
        jne .skip
        cmp di, 8000h
        jb .variable
        jmp .fail
.variables_done:
        add di, 3                   ; the last NUL and the string count
        mov si, di
        mov bx, host_path
        mov dx, bx                  ; behind the last \ or :
.copy:
        mov al, [es:si]
        inc si
        cmp bx, host_path + 127 - host_name_bytes
        jae .fail
        mov [bx], al
        inc bx
        cmp al, '\'
        je .separator
        cmp al, ':'
        jne .not_separator
.separator:
        mov dx, bx
.not_separator:
        test al, al
        jnz .copy
        mov di, dx
        mov si, host_name
        mov cx, host_name_bytes
.name:
        mov al, [cs:si]
        mov [di], al
        inc si
        inc di
        loop .name

        ; The program's block shrinks to what it needs, and a filler block
        ; takes the free memory but the top 64 KB, where DOS then loads the
        ; host; once the host stays resident there, the block grows again.
        mov bx, stack_top + 15
        shr bx, 4
        add bx, 0840h               ; the file buffer and the host's data
        mov ax, ds
        add bx, ax
        mov ax, cs
        sub bx, ax
        push cs
        pop es
        mov ah, 4Ah
        int 21h
        mov word [filler], 0
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h                     ; fails, BX: the largest free block
        sub bx, 1000h
        jbe .exec
        mov ah, 48h
        int 21h
        jc .exec
        mov [filler], ax
.exec:
        mov word [exec_block], 0    ; the same environment
        mov word [exec_block+2], empty_tail
        mov [exec_block+4], ds
        mov word [exec_block+6], 5Ch
        mov [exec_block+8], cs
        mov word [exec_block+10], 6Ch
        mov [exec_block+12], cs
        mov byte [empty_tail], 0
        mov byte [empty_tail+1], 0Dh
        push ds
        pop es
        mov bx, exec_block
        mov dx, host_path
        mov [cs:exec_ss], ss
        mov [cs:exec_sp], sp
        mov ax, 4B00h
        int 21h
        cli
        mov ss, [cs:exec_ss]
        mov sp, [cs:exec_sp]
        sti
        mov ds, [cs:rm_ds]
        pushf
        mov ax, [filler]
        test ax, ax
        jz .grow
        mov es, ax
        mov ah, 49h
        int 21h
.grow:
        push cs
        pop es
        mov bx, 0FFFFh
        mov ah, 4Ah
        int 21h
        mov ah, 4Ah
        int 21h
        mov ax, cs
        add ax, bx
        mov [memory_top], ax
        popf                        ; the carry of the EXEC
        ret
.fail:
        stc
        ret

; ---- the doors to real mode -------------------------------------------------

; The host's real-mode call structure (INT 31h 0300h): EDI 0, ESI 4, EBP 8,
; EBX 16, EDX 20, ECX 24, EAX 28, flags 32, ES 34, DS 36, FS 38, GS 40,
; IP 42, CS 44, SP 46, SS 48.

; CallInterrupt and CallFar of Bios.asm in protected mode: the same
; arguments; the Registers go to real mode in the host's call structure.
global dpmi_call_interrupt, dpmi_call_far
dpmi_call_interrupt:
        push ebp
        push ebx
        push esi
        push edi
        mov esi, [esp+24]
        movzx ebx, byte [esp+20]
        cmp bl, 21h
        jne .simulate
        cmp byte [esi+REGISTERS_EAX+1], 4Ch
        jne .simulate
        mov eax, [esi+REGISTERS_EAX]  ; the end: the host gives back what it holds
        int 21h
.simulate:
        call load_call_structure
        mov ax, 0300h
        jmp call_real_mode

dpmi_call_far:
        push ebp
        push ebx
        push esi
        push edi
        mov esi, [esp+24]
        call load_call_structure
        mov eax, [esp+20]
        mov [call_structure+42], eax  ; IP, then CS
        mov ax, 0301h
        xor bx, bx

call_real_mode:                     ; AX: the service, BL: the interrupt
        xor cx, cx
        push es
        push ds
        pop es
        mov di, call_structure
        int 31h
        pop es
        mov esi, [esp+24]
        mov eax, [call_structure+28]
        mov [esi+REGISTERS_EAX], eax
        mov eax, [call_structure+16]
        mov [esi+REGISTERS_EBX], eax
        mov eax, [call_structure+24]
        mov [esi+REGISTERS_ECX], eax
        mov eax, [call_structure+20]
        mov [esi+REGISTERS_EDX], eax
        mov eax, [call_structure+4]
        mov [esi+REGISTERS_ESI], eax
        mov eax, [call_structure+0]
        mov [esi+REGISTERS_EDI], eax
        mov eax, [call_structure+8]
        mov [esi+REGISTERS_EBP], eax
        mov ax, [call_structure+36]
        mov [esi+REGISTERS_DS], ax
        mov ax, [call_structure+34]
        mov [esi+REGISTERS_ES], ax
        mov ax, [call_structure+32]
        mov [esi+REGISTERS_FLAGS], ax
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

load_call_structure:                ; ESI: the Registers
        mov eax, [esi+REGISTERS_EAX]
        mov [call_structure+28], eax
        mov eax, [esi+REGISTERS_EBX]
        mov [call_structure+16], eax
        mov eax, [esi+REGISTERS_ECX]
        mov [call_structure+24], eax
        mov eax, [esi+REGISTERS_EDX]
        mov [call_structure+20], eax
        mov eax, [esi+REGISTERS_ESI]
        mov [call_structure+4], eax
        mov eax, [esi+REGISTERS_EDI]
        mov [call_structure+0], eax
        mov eax, [esi+REGISTERS_EBP]
        mov [call_structure+8], eax
        mov ax, [esi+REGISTERS_DS]
        mov [call_structure+36], ax
        mov ax, [esi+REGISTERS_ES]
        mov [call_structure+34], ax
        xor eax, eax
        mov [call_structure+12], eax
        mov [call_structure+38], eax  ; FS, GS
        mov [call_structure+46], eax  ; SS:SP: the host's stack
        mov word [call_structure+32], 0200h  ; interrupts on
        ret

; void DpmiIdle(void): waits for the next interrupt. A client may not halt
; (a privileged instruction in protected mode), so the halt is made in real
; mode, where the memory manager lets it wait.
global DpmiIdle
DpmiIdle:
        push ebx
        push edi
        push es
        push ds
        pop es
        mov di, call_structure
        xor eax, eax
        mov cx, 50 / 2
        cld
        rep stosw
        mov word [call_structure+32], 0200h
        mov word [call_structure+42], real_mode_idle
        mov ax, [cs:rm_cs]
        mov [call_structure+44], ax
        mov ax, 0301h
        xor bx, bx
        xor cx, cx
        mov di, call_structure
        int 31h
        pop es
        pop edi
        pop ebx
        o32 ret

real_mode_idle:
        sti
        hlt
        retf

; ---- vectors -----------------------------------------------------------------

; void DpmiInstallHandlers(void), void DpmiRemoveHandlers(void): from
; InstallHandlers and RemoveHandlers in protected mode.
global DpmiInstallHandlers, DpmiRemoveHandlers
DpmiInstallHandlers:
        push ebp
        push ebx
        push esi
        push edi
        push es
        mov es, [code_alias]
        mov si, vector_table
        mov di, vector_count
.next:
        mov bl, [cs:si+2]
        mov ax, [cs:si]
        shl ax, 1
        add ax, 0200h               ; 0200h, 0202h or 0204h: get
        push ax
        int 31h
        mov bp, [cs:si+6]
        mov [es:bp], dx
        mov [es:bp+2], cx
        pop ax
        inc ax                      ; set
        mov cx, cs
        cmp word [cs:si], 0
        jne .protected
        mov cx, [cs:rm_cs]
.protected:
        mov dx, [cs:si+4]
        int 31h
        add si, 8
        dec di
        jnz .next
        pop es
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

DpmiRemoveHandlers:
        push ebp
        push ebx
        push esi
        push edi
        mov si, vector_table
        mov di, vector_count
.next:
        mov bl, [cs:si+2]
        mov ax, [cs:si]
        shl ax, 1
        add ax, 0201h
        mov bp, [cs:si+6]
        mov dx, [cs:bp]
        mov cx, [cs:bp+2]
        int 31h
        add si, 8
        dec di
        jnz .next
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

; A processor exception: the host's frame is changed to resume at a stub
; that enters the fault code with the vector in AX, on the program's stack.
%macro EXCEPTION 1
exception_%1:
        push bp
        mov bp, sp
        mov word [bp+8], resume_%1  ; BP, return IP and CS, error code, IP, CS
        mov [bp+10], cs
        pop bp
        retf
resume_%1:
        mov ax, %1h
        jmp fault
%endmacro

EXCEPTION 00
EXCEPTION 04
EXCEPTION 0C
EXCEPTION 0D

; ---- memory ----------------------------------------------------------------

; uint32_t DpmiLargestFree(void): bytes in the largest block the host has.
global DpmiLargestFree, DpmiAllocate, DpmiFree, DpmiRelease
DpmiLargestFree:
        push edi
        push es
        push ds
        pop es
        mov di, memory_information
        mov ax, 0500h
        int 31h
        mov eax, [memory_information]
        jnc .done
        xor eax, eax
.done:
        pop es
        pop edi
        o32 ret

; uint32_t DpmiAllocate(uint32_t bytes, uint32_t* handle): the block's linear
; address, 0 when the host has no such block.
DpmiAllocate:
        push ebx
        push esi
        push edi
        mov cx, [esp+16]
        mov bx, [esp+18]
        mov ax, 0501h
        int 31h
        jc .none
        mov eax, [esp+20]
        mov [eax], di
        mov [eax+2], si
        mov ax, bx
        shl eax, 16
        mov ax, cx
        jmp .done
.none:
        xor eax, eax
.done:
        pop edi
        pop esi
        pop ebx
        o32 ret

; void DpmiFree(uint32_t handle)
DpmiFree:
        push esi
        push edi
        mov di, [esp+12]
        mov si, [esp+14]
        mov ax, 0502h
        int 31h
        pop edi
        pop esi
        o32 ret

; void DpmiRelease(void): the flat selector and the code alias given back.
DpmiRelease:
        push ebx
        mov bx, [flat_selector]
        test bx, bx
        jz .alias
        mov ax, 0001h
        int 31h
        mov word [flat_selector], 0
.alias:
        mov bx, [code_alias]
        test bx, bx
        jz .done
        mov ax, 0001h
        int 31h
        mov word [code_alias], 0
.done:
        pop ebx
        o32 ret

section .data
global dpmi_client, memory_top, program_psp, flat_selector
dpmi_client:    db 0                ; dpmi_active, for the C++ code
align 2
memory_top:     dw 0                ; the end of the program's block (paragraph)
program_psp:    dw 0
flat_selector:  dw 0
code_alias:     dw 0

section .bss
call_structure: resb 50
alignb 4
memory_information: resb 48
exec_block:     resb 14
empty_tail:     resb 2
filler:         resw 1
host_path:      resb 128
