; Library.asm - memcpy, memmove, memset and memcmp over 32-bit offsets from DS (ES equal to DS).

bits 16
cpu 386

section .text

; void* memcpy(void* target, const void* source, size_t count)
global memcpy
memcpy:
        push esi
        push edi
        mov edi, [esp+12]
        mov esi, [esp+16]
        mov ecx, [esp+20]
        mov eax, edi
        cld
        mov edx, ecx
        shr ecx, 2
        rep a32 movsd
        mov ecx, edx
        and ecx, 3
        rep a32 movsb
        pop edi
        pop esi
        o32 ret

; void* memmove(void* target, const void* source, size_t count)
global memmove
memmove:
        push esi
        push edi
        mov edi, [esp+12]
        mov esi, [esp+16]
        mov ecx, [esp+20]
        mov eax, edi
        cmp edi, esi
        jbe .forward
        lea edx, [esi+ecx]
        cmp edi, edx
        jae .forward
        lea esi, [esi+ecx-1]        ; overlapping, target above: from the end
        lea edi, [edi+ecx-1]
        std
        rep a32 movsb
        cld
        jmp .done
.forward:
        cld
        mov edx, ecx
        shr ecx, 2
        rep a32 movsd
        mov ecx, edx
        and ecx, 3
        rep a32 movsb
.done:
        pop edi
        pop esi
        o32 ret

; void* memset(void* target, int value, size_t count)
global memset
memset:
        push edi
        mov edi, [esp+8]
        movzx eax, byte [esp+12]
        mov ecx, [esp+16]
        mov edx, edi
        imul eax, eax, 01010101h
        cld
        push ecx
        shr ecx, 2
        rep a32 stosd
        pop ecx
        and ecx, 3
        rep a32 stosb
        mov eax, edx
        pop edi
        o32 ret

; int memcmp(const void* a, const void* b, size_t count)
global memcmp
memcmp:
        push esi
        push edi
        mov esi, [esp+12]
        mov edi, [esp+16]
        mov ecx, [esp+20]
        xor eax, eax
        jecxz .done
        cld
        repe a32 cmpsb
        je .done
        movzx eax, byte [esi-1]
        movzx edx, byte [edi-1]
        sub eax, edx
.done:
        pop edi
        pop esi
        o32 ret
