; Bios.asm - the C++ code's doors to BIOS and DOS: interrupt and far calls, far memory, the non-local exit, unreal mode.
;
; Every routine follows the compiler's 32-bit calling convention in 16-bit
; code: arguments on the stack from [esp+4], 4-byte return address, EAX the
; result, EBX ESI EDI EBP kept. Foreign handlers may change the upper halves
; of the 32-bit registers, so all of them are saved around a call.

bits 16
cpu 386

%include "Unreal.inc"
%include "Layout.inc"

extern dpmi_active, dpmi_call_interrupt, dpmi_call_far, flat_selector

; The segment of a far address in FS and its offset in ECX, from the
; arguments [esp+4] (segment) and [esp+8] (offset); DX keeps the old FS. A
; DPMI client reaches it by its linear address through the flat selector.
%macro FAR_ADDRESS 0
        mov dx, fs
        movzx ecx, word [esp+8]
        cmp byte [cs:dpmi_active], 0
        jne %%flat
        mov fs, [esp+4]
        jmp short %%done
%%flat:
        movzx eax, word [esp+4]
        shl eax, 4
        add ecx, eax
        mov fs, [flat_selector]
%%done:
%endmacro

section .text

global our_ds
our_ds: dw 0                        ; the data segment, for interrupt handlers

; The Registers' offsets (Machine.h) come from Layout.inc.

%macro LOAD_REGISTERS 0             ; ESI: the Registers; leaves DS last
        mov ebx, [esi+REGISTERS_EBX]
        mov ecx, [esi+REGISTERS_ECX]
        mov edx, [esi+REGISTERS_EDX]
        mov edi, [esi+REGISTERS_EDI]
        mov ebp, [esi+REGISTERS_EBP]
        mov ax, [esi+REGISTERS_ES]
        mov es, ax
        push word [esi+REGISTERS_DS]
        mov eax, [esi+REGISTERS_EAX]
        mov esi, [esi+REGISTERS_ESI]
        pop ds
%endmacro

%macro STORE_REGISTERS 0            ; the stack holds [regs pointer][our DS]
        push ds
        push esi
        pushf
        mov ds, [ss:esp+12]
        mov esi, [ss:esp+8]
        mov [esi+REGISTERS_EAX], eax
        mov [esi+REGISTERS_EBX], ebx
        mov [esi+REGISTERS_ECX], ecx
        mov [esi+REGISTERS_EDX], edx
        mov [esi+REGISTERS_EDI], edi
        mov [esi+REGISTERS_EBP], ebp
        mov ax, es
        mov [esi+REGISTERS_ES], ax
        pop ax
        mov [esi+REGISTERS_FLAGS], ax
        pop eax
        mov [esi+REGISTERS_ESI], eax
        pop ax
        mov [esi+REGISTERS_DS], ax
        add sp, 6
        push ds
        pop es
        and esp, 0FFFFh
%endmacro

; void CallInterrupt(uint32_t number, Registers* registers)
global CallInterrupt
CallInterrupt:
        cmp byte [cs:dpmi_active], 0
        jne dpmi_call_interrupt
        push ebp
        push ebx
        push esi
        push edi
        mov al, [esp+20]
        mov [cs:.instruction+1], al
        mov esi, [esp+24]
        push ds
        push esi
        LOAD_REGISTERS
        jmp short .instruction      ; the changed instruction is fetched anew
.instruction:
        int 0
        STORE_REGISTERS
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

; void CallFar(uint32_t segmentOffset, Registers* registers)
global CallFar
CallFar:
        cmp byte [cs:dpmi_active], 0
        jne dpmi_call_far
        push ebp
        push ebx
        push esi
        push edi
        mov eax, [esp+20]
        mov [cs:far_target], eax
        mov esi, [esp+24]
        push ds
        push esi
        LOAD_REGISTERS
        call far [cs:far_target]
        STORE_REGISTERS
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret
far_target: dd 0

; Far memory (the BIOS data area, display memory), through FS.
; uint32_t PeekByte(uint32_t segment, uint32_t offset); PeekWord; PeekDword
; void PokeWord(uint32_t segment, uint32_t offset, uint32_t value); PokeByte
global PeekByte, PeekWord, PeekDword, PokeWord, PokeByte
PeekByte:
        FAR_ADDRESS
        movzx eax, byte [fs:ecx]
        mov fs, dx
        o32 ret
PeekWord:
        FAR_ADDRESS
        movzx eax, word [fs:ecx]
        mov fs, dx
        o32 ret
PeekDword:
        FAR_ADDRESS
        mov eax, [fs:ecx]
        mov fs, dx
        o32 ret
PokeWord:
        FAR_ADDRESS
        mov ax, [esp+12]
        mov [fs:ecx], ax
        mov fs, dx
        o32 ret
PokeByte:
        FAR_ADDRESS
        mov al, [esp+12]
        mov [fs:ecx], al
        mov fs, dx
        o32 ret

; void PokeCells(uint32_t segment, uint32_t offset, const uint16_t* cells,
;                uint32_t count, uint32_t waitRetrace)
; Copies character cells into display memory; with waitRetrace, each one
; in a horizontal retrace of a CGA (status port 3DAh), where writing does
; not disturb the picture.
global PokeCells
PokeCells:
        push ebx
        push esi
        push edi
        push es
        movzx edi, word [esp+22]
        cmp byte [cs:dpmi_active], 0
        jne .flat
        mov es, [esp+18]
        jmp short .addressed
.flat:
        movzx eax, word [esp+18]
        shl eax, 4
        add edi, eax
        mov es, [flat_selector]
.addressed:
        mov esi, [esp+26]
        mov ecx, [esp+30]
        cmp dword [esp+34], 0
        jne .slow
        rep a32 movsw
        jmp .done
.slow:
        mov dx, 3DAh
.next:
        jecxz .done
        a32 lodsw
        mov bx, ax
        cli
.in_retrace:
        in al, dx
        test al, 1
        jnz .in_retrace
.before_retrace:
        in al, dx
        test al, 1
        jz .before_retrace
        mov [es:edi], bx
        sti
        add edi, 2
        dec ecx
        jmp .next
.done:
        pop es
        pop edi
        pop esi
        pop ebx
        o32 ret

; uint32_t GuardedCall(void (*body)(void*), void* context, uint32_t* savedStack)
; Calls body(context) and returns 1; when GuardLeave(savedStack) is called
; inside it, returns 0 from here instead, with the kept registers restored.
global GuardedCall, GuardLeave
GuardedCall:
        push ebp
        push ebx
        push esi
        push edi
        mov eax, [esp+28]
        mov [eax], esp
        mov ecx, [esp+20]
        push dword [esp+24]
        call ecx
        add esp, 4
        mov eax, 1
        jmp guard_out
GuardLeave:
        mov eax, [esp+4]
        mov esp, [eax]
        xor eax, eax
guard_out:
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

; void EnterUnrealMode(void)
; Gives DS, ES, FS, GS and SS segment limits of 4 GB, keeping their
; real-mode values and bases, so that 32-bit offsets reach all memory.
; Runs with interrupts off; a no-op for the values the registers hold.
; Keeps every register, for the fault handlers that retry an instruction.
global EnterUnrealMode
EnterUnrealMode:
        cmp byte [cs:dpmi_active], 0
        je .enter
        o32 ret                     ; a DPMI client's limits are the host's
.enter:
        push ebx
        push edx
        pushfd
        push ds
        push es
        push fs
        push gs
        cli
        mov ax, [cs:our_ds]
        mov ds, ax
        movzx eax, ax
        shl eax, 4
        add eax, gdt
        mov [gdt_pointer+2], eax
        ENTER_UNREAL_MODE
        pop gs
        pop fs
        pop es
        pop ds
        popfd
        pop edx
        pop ebx
        o32 ret

section .data
global program_ds
program_ds:     dw 0                ; the data segment, for the C++ code
align 8
gdt:            UNREAL_DESCRIPTORS
gdt_pointer:    dw 15
                dd 0
