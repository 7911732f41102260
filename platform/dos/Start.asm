; Start.asm - the program's first instructions: the start-up checks in 8086 code, then the C++ program.
;
; The checks run in the order DOS version, memory, processor, and use only
; 8086 instructions until the processor is known to be a 386 or later. A
; refusal is written to standard output through DOS, with no line end, and
; the program ends with status 0.

%include "Layout.inc"

bits 16
cpu 8086

extern data_paragraph, bss_start, bss_end, stack_top
extern init_array_start, init_array_end
extern DosMain, our_ds, program_ds
extern rm_ds, memory_top, program_psp, dpmi_start

global start, refuse_v86, refuse_memory

section .start progbits alloc exec

start:
        cld
        mov ah, 30h                 ; DOS version: AL major, AH minor
        int 21h
        cmp al, 2
        jae .version_ok
        mov dx, refuse_dos
        mov ah, 9
        int 21h
        int 20h                     ; DOS 1 has no exit with a status
.version_ok:
        xchg al, ah                 ; major * 256 + minor
        mov [version], ax

        ; Memory: the data segment, its stack and the transfer buffer that
        ; the first file request needs must lie below the end of the block
        ; DOS gave the program (PSP offset 2).
        mov ax, cs
        add ax, data_paragraph
        jc .too_big
        mov [data_segment], ax
        mov bx, stack_top + 15
        mov cl, 4
        shr bx, cl
        add ax, bx
        jc .too_big
        add ax, TRANSFER_BUFFER_BYTES / 16
        jc .too_big
        cmp ax, [2]
        jbe .memory_ok
.too_big:
        mov dx, refuse_memory
        jmp refuse

.memory_ok:
        ; Processor: an 8086 keeps flags bits 12 to 15 set, a 286 in real
        ; mode keeps bits 12 to 14 clear; a 386 lets both be changed.
        pushf
        pop cx
        mov ax, cx
        and ax, 0FFFh
        push ax
        popf
        pushf
        pop ax
        and ax, 0F000h
        cmp ax, 0F000h
        je .not_386
        mov ax, cx
        or ax, 7000h
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        test ax, 7000h
        jnz .is_386
.not_386:
        mov dx, refuse_processor
        jmp refuse

cpu 386
.is_386:
        mov ax, [data_segment]
        mov bx, [version]
        mov [cs:our_ds], ax
        mov [cs:rm_ds], ax
        cli
        mov ss, ax
        mov esp, stack_top
        sti
        mov ds, ax
        mov es, ax
        mov [program_ds], ax
        mov [program_psp], cs
        mov ax, [cs:2]
        mov [memory_top], ax
        ; The BSS starts zeroed.
        mov di, bss_start
        mov cx, bss_end
        sub cx, di
        xor al, al
        rep stosb
        ; Memory above the first 64 KB of the data segment is reached with
        ; 32-bit offsets, which virtual 8086 mode does not allow: there the
        ; program runs as a DPMI client.
        smsw ax
        test al, 1
        jz .run
        push bx
        call dpmi_start             ; DX: the refusal when it cannot
        pop bx
        jnc .run
        push cs
        pop ds
        jmp refuse
.run:
        xor eax, eax
        xor ecx, ecx
        xor edx, edx
        xor esi, esi
        xor edi, edi
        xor ebp, ebp
        movzx ebx, bx
        push ebx
        ; Constructors of static objects, if any.
        mov si, init_array_start
.next_constructor:
        cmp si, init_array_end
        jae .constructors_done
        push si
        o32 call [si]
        pop si
        add si, 4
        jmp .next_constructor
.constructors_done:
        call dword DosMain            ; DosMain(dosVersion)
        mov ax, 4C00h
        int 21h

refuse:                             ; DX: the '$'-ended text in this segment
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h

version:          dw 0
data_segment:     dw 0
refuse_dos:       db "No DOS 2.0+$"
refuse_memory:    db "Program too big$"
refuse_processor: db "No 80386+$"
refuse_v86:       db "No real mode$"
