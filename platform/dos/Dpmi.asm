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
; program. Only the host file handed out with the program is started: a
; file of that name of another length or CRC-32 (cut short, damaged,
; another program) is not, as a damaged host would bring the machine down.

bits 16
cpu 386

%include "Layout.inc"
%include "HostFile.inc"

extern our_ds, old08, old09, timer_handler, keyboard_handler, break_handler
extern control_c_handler, critical_handler, fault
extern stack_top, refuse_v86, refuse_memory

section .text

global dpmi_active, rm_ds
dpmi_active:    db 0                ; 1 in protected mode, as a DPMI client
rm_ds:          dw 0                ; the data segment as real mode sees it
rm_cs:          dw 0                ; the program segment
dpmi_entry:     dd 0                ; the host's mode switch
exec_ss:        dw 0
exec_sp:        dw 0
memory_short:   db 0                ; 1: no room for the transfer buffer
host_started:   db 0                ; 1: the program started a host
host_flags:     db 0                ; the host's flags (INT 2Fh AX=1687h, BL)
block_top:      dw 0                ; memory_top before the host's data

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
; The free conventional memory the host is given at least to start and
; stay. Started in less than about 48 KB (measured with the host file the
; program accepts), it ends at once and keeps the XMS it took; the rest is
; a margin.
HOST_ROOM       equ 52 * 1024

; ---- the way in (real mode) -----------------------------------------------

; dpmi_start: from the start-up code in virtual 8086 mode, with DS = SS =
; the data segment, CS = the PSP. Returns with carry clear in protected
; mode (DS = ES = SS = the data selector), or with carry set, still in
; virtual 8086 mode, and DX the refusal: "No real mode" when there is no
; way in, "Program too big" when the host cannot be started or cannot give
; the memory the program needs. A resident host for 32-bit clients that
; takes no 16-bit one (HDPMI32) gets HDPMI16 started above it, as when no
; host is there.
global dpmi_start
dpmi_start:
        mov [cs:rm_cs], cs
        mov ax, 1687h
        int 2Fh
        test ax, ax
        jz .host_found
.start:
        mov byte [cs:host_started], 1
        call start_host
        jc .refused
        mov ax, 1687h               ; the host checked and run, but not staying:
        int 2Fh                     ; it had not the memory it needs
        test ax, ax
        jnz .too_big
.host_found:
        mov [cs:host_flags], bl
        mov [cs:dpmi_entry], di
        mov [cs:dpmi_entry+2], es
        mov ax, [memory_top]
        mov [cs:block_top], ax
        ; The host's own data at the top of the program's block. Where that
        ; leaves no room for the transfer buffer, the program still enters,
        ; only to end at once as a client: a host it started leaves with it.
        mov ax, [memory_top]
        sub ax, si
        mov bx, stack_top + 15
        shr bx, 4
        mov cx, ds
        add bx, cx
        cmp ax, bx
        jb .too_big
        add bx, TRANSFER_BUFFER_BYTES / 16
        cmp ax, bx
        setb [cs:memory_short]
        mov [memory_top], ax
        mov es, ax
        xor ax, ax                  ; a 16-bit client
        call far [cs:dpmi_entry]
        jnc .entered
        mov ax, [cs:block_top]
        mov [memory_top], ax
        cmp byte [cs:host_started], 0
        jne .too_big
        test byte [cs:host_flags], 1  ; a host for 32-bit clients
        jnz .start
        jmp .too_big
.entered:
        ; Protected mode: CS, DS and SS are selectors of our segments.
        mov dx, refuse_memory
        cmp byte [cs:memory_short], 0
        jne .refuse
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
.too_big:
        mov dx, refuse_memory
.refused:
        stc
        ret
.fatal:
        ; A host that will not give what the program needs (a 4 GB limit, a
        ; selector): the refusal of virtual 8086 mode (or, DX, of too little
        ; memory), written in real mode, and the end, with the host giving
        ; back what it holds.
        mov dx, refuse_v86
.refuse:
        mov ax, ds
        mov es, ax
        call clear_call_structure
        mov word [call_structure+CALL_EAX], 0900h
        mov [call_structure+CALL_EDX], dx
        mov ax, [cs:rm_cs]
        mov [call_structure+CALL_DS], ax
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
; directory. Carry set when it could not be run, with DX the refusal.
; Changes every register but DS and SS.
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
        call check_host
        jc .refused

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
        cmp bx, HOST_ROOM / 16
        jb .no_room
        sub bx, 1000h
        jbe .exec
        mov ah, 48h
        int 21h
        jc .exec
        mov [filler], ax
.exec:
        call quiet_output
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
.after_exec:
        pushf
        push ax
        call restore_output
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
        pop ax
        popf                        ; the carry of the EXEC, AX its error
        jnc .done
        mov dx, refuse_memory
        cmp ax, 8                   ; not enough memory
        je .refused
.fail:
        mov dx, refuse_v86
.refused:
        stc
.done:
        ret
.no_room:
        mov ax, 8                   ; as DOS says: not enough memory
        stc
        jmp .after_exec

; The host's standard output and error go to NUL while it starts, so that a
; host that cannot start leaves no message of its own on the screen.
quiet_output:
        mov word [nul_handle], 0
        mov ax, 3D02h
        mov dx, nul_name
        int 21h
        jc .done
        mov [nul_handle], ax
        mov di, saved_handles
        mov cx, 1
.next:
        mov bx, cx
        mov ah, 45h                 ; kept, to be put back
        int 21h
        jnc .kept
        mov ax, -1
.kept:
        mov [di], ax
        jc .skip
        mov bx, [nul_handle]
        mov ah, 46h                 ; NUL takes its place
        int 21h
.skip:
        add di, 2
        inc cx
        cmp cx, 2
        jbe .next
.done:
        ret

restore_output:
        cmp word [nul_handle], 0
        je .done
        mov di, saved_handles
        mov cx, 1
.next:
        mov bx, [di]
        cmp bx, -1
        je .skip
        mov ah, 46h
        int 21h
        mov bx, [di]
        mov ah, 3Eh
        int 21h
.skip:
        add di, 2
        inc cx
        cmp cx, 2
        jbe .next
        mov bx, [nul_handle]
        mov ah, 3Eh
        int 21h
.done:
        ret

; check_host: carry clear when the file at host_path is the host handed
; out with the program: its length and CRC-32 are those taken from it when
; the program was built. It is read 4 KB at a time into the free memory
; above the stack. Carry set otherwise, with DX the refusal. Changes every
; register but DS and SS.
check_host:
%if HOST_FILE_BYTES = 0
        mov dx, refuse_v86          ; built without a host file: none is started
        stc
        ret
%else
        mov ax, 3D00h
        mov dx, host_path
        int 21h
        jc .refused
        mov bx, ax
        mov ax, 4202h               ; the length
        xor cx, cx
        xor dx, dx
        int 21h
        jc .wrong
        cmp ax, HOST_FILE_BYTES & 0FFFFh
        jne .wrong
        cmp dx, HOST_FILE_BYTES >> 16
        jne .wrong
        mov ax, 4200h
        xor cx, cx
        xor dx, dx
        int 21h
        jc .wrong
        mov bp, stack_top + 15
        shr bp, 4
        mov ax, ds
        add bp, ax                  ; the buffer's segment
        lea ax, [bp+100h]
        cmp ax, [memory_top]
        ja .short
        mov es, bp
        mov edx, 0FFFFFFFFh
.read:
        push edx
        push ds
        mov ds, bp
        xor dx, dx
        mov cx, 1000h
        mov ah, 3Fh
        int 21h
        pop ds
        pop edx
        jc .wrong
        mov cx, ax
        jcxz .all_read
        xor si, si
.byte:
        xor dl, [es:si]
        inc si
%rep 2
        movzx di, dl                ; four bits at a time
        and di, 0Fh
        shl di, 2
        shr edx, 4
        xor edx, [crc_nibbles+di]
%endrep
        loop .byte
        jmp .read
.all_read:
        not edx
        cmp edx, HOST_FILE_CRC
        jne .wrong
        mov ah, 3Eh
        int 21h
        clc
        ret
.short:
        mov ah, 3Eh
        int 21h
        mov dx, refuse_memory
        stc
        ret
.wrong:
        mov ah, 3Eh
        int 21h
.refused:
        mov dx, refuse_v86
        stc
        ret

; The CRC-32 of each 4-bit value (reflected polynomial EDB88320h).
section .data
align 4
crc_nibbles:
%assign value 0
%rep 16
%assign crc value
%rep 4
%if crc & 1
%assign crc (crc >> 1) ^ 0EDB88320h
%else
%assign crc crc >> 1
%endif
%endrep
        dd crc
%assign value value + 1
%endrep
section .text
%endif

; ---- the doors to real mode -------------------------------------------------

; The host's real-mode call structure (INT 31h 0300h and 0301h) is
; DpmiCallStructure of Assembly.h, at the offsets of Layout.inc (CALL_...).
; The Registers go into it and come back from it by the table
; register_places.
%if CALL_CS != CALL_IP + 2
%error "a far call's address is stored as one doubleword, IP then CS"
%endif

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
        mov [call_structure+CALL_IP], eax  ; IP, then CS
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
        mov edi, [esp+24]           ; back into the Registers, the flags too
        mov esi, call_structure
        mov dl, 1
        mov bp, register_places_end
        call copy_fields
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

load_call_structure:                ; ESI: the Registers; keeps BX and ESI
        call clear_call_structure
        push bx
        mov edi, call_structure
        xor dl, dl
        mov bp, register_flags
        call copy_fields
        pop bx
        ret

; copy_fields: the fields of register_places up to BP, from the side at ESI
; to the side at EDI: DL 0 from the Registers into the call structure, 1
; back. Changes EAX, BX and ECX.
copy_fields:
        mov bx, register_places
.next:
        movzx eax, word [bx]
        movzx ecx, word [bx+2]
        test dl, dl
        jz .from_registers
        xchg eax, ecx
.from_registers:
        cmp bx, register_words
        jae .word
        push dword [esi+eax]
        pop dword [edi+ecx]
        jmp .on
.word:
        push word [esi+eax]
        pop word [edi+ecx]
.on:
        add bx, 4
        cmp bx, bp
        jb .next
        ret

; The structure zeroed (SS:SP 0: the host's stack), with interrupts on in
; its flags. Changes AX, CX and DI.
clear_call_structure:
        push es
        push ds
        pop es
        mov di, call_structure
        xor ax, ax
        mov cx, CALL_STRUCTURE_BYTES / 2
        cld
        rep stosw
        pop es
        mov word [call_structure+CALL_FLAGS], 0200h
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
        call clear_call_structure
        mov word [call_structure+CALL_IP], real_mode_idle
        mov ax, [cs:rm_cs]
        mov [call_structure+CALL_CS], ax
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
nul_name:       db "NUL", 0

; The Registers' fields and their places in the call structure: the
; doublewords, then the words; the flags only come back.
align 2
register_places:
        dw REGISTERS_EAX, CALL_EAX
        dw REGISTERS_EBX, CALL_EBX
        dw REGISTERS_ECX, CALL_ECX
        dw REGISTERS_EDX, CALL_EDX
        dw REGISTERS_ESI, CALL_ESI
        dw REGISTERS_EDI, CALL_EDI
        dw REGISTERS_EBP, CALL_EBP
register_words:
        dw REGISTERS_DS, CALL_DS
        dw REGISTERS_ES, CALL_ES
register_flags:
        dw REGISTERS_FLAGS, CALL_FLAGS
register_places_end:

section .bss
call_structure: resb CALL_STRUCTURE_BYTES
alignb 4
memory_information: resb 48
exec_block:     resb 14
empty_tail:     resb 2
filler:         resw 1
host_path:      resb 128
saved_handles:  resw 2              ; standard output and error while the host starts
nul_handle:     resw 1
