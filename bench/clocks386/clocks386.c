/*
 * clocks386.c - a QEMU TCG plugin that prices the instructions a real-mode
 * .COM program runs in its own code with the Intel 386DX data-sheet clock
 * counts, by phase of the program, by instruction class and by function.
 *
 *   qemu-system-i386 ... -plugin libclocks386.so,prog=P.COM,out=REPORT[,funcs=F][,listing=L]
 *
 * prog     the .COM file. The program's code is the code QEMU translates at
 *          the same offsets from its load address with the same bytes (but
 *          for the number of an INT, which the program sets itself); the
 *          load address is found from the file's first bytes, translated at
 *          a paragraph boundary + 100h. Another program's bytes at the entry
 *          end the count and write the report.
 * out      the report (plain text; bench/dos-clocks.py reads it).
 * funcs    lines "START SIZE ROLE NAME" (hex offsets in the program segment):
 *          the functions for the table by function; a ROLE other than "-"
 *          names a phase that starts when the function's first instruction
 *          runs, and "driver" sends the count back to phase "other" whenever
 *          the function's code runs.
 * listing  every instruction of the program's code as priced, once.
 * hot=1    the report adds the runs and clocks of each instruction, by offset.
 *
 * How it counts:
 * - A block's plain instructions are priced when QEMU translates it and
 *   added up each time the block runs.
 * - QEMU ends a block at every jump, call, return and loop, so the last
 *   instruction of a block is the only one whose price depends on where it
 *   went: it is settled when the program's next block runs (taken when that
 *   block does not start right behind it). A taken transfer costs the data
 *   sheet's count plus m, the components of the next instruction (each
 *   prefix and opcode byte, the ModRM and SIB bytes, the displacement as
 *   one, the immediate as one).
 * - QEMU runs one repetition of a REP string instruction each time its
 *   block runs, and once more at the end with nothing to do. An execution
 *   is a repetition when it touches memory (each repetition does), so the
 *   first memory access after the block starts counts one. The start is
 *   paid when the instruction is reached from anywhere but itself.
 * - Data accesses (QEMU's memory callbacks) and the bytes of the
 *   instructions give the bus cycles for a wait-state estimate.
 * - Code that is not the program's (DOS, BIOS, drivers) run while the
 *   program runs is priced with the same tables and kept apart; what runs
 *   after the program's last instruction is not counted.
 * The decoder assumes a 16-bit code segment: 66h and 67h select 32-bit
 * operands and addresses, as in real mode.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin-api.h"

PLUGIN_EXPORT int qemu_plugin_version = 1;

/* ---- instruction classes and the data-sheet counts (real-address mode) ---- */

#define CLASS_LIST(X)                                                                              \
    X(MOV_RR, "mov reg,reg") X(MOV_RI, "mov reg,imm") X(LOAD, "mov reg,mem")                      \
    X(STORE, "mov mem,reg/imm") X(ALU_R, "alu reg,reg/imm") X(ALU_LOAD, "alu reg,mem")            \
    X(ALU_RMW, "alu mem,reg/imm") X(CMP_R, "cmp/test reg") X(CMP_M, "cmp/test mem")               \
    X(UNARY_R, "inc/dec/neg/not reg") X(UNARY_M, "inc/dec/neg/not mem") X(SHIFT, "shift/rotate") \
    X(MOVX, "movzx/movsx") X(LEA, "lea") X(XCHG, "xchg") X(PUSH, "push") X(POP, "pop")            \
    X(SEG, "segment register") X(FLAGS, "flags") X(CONV, "cbw/cwd") X(JCC_T, "jcc taken")        \
    X(JCC_N, "jcc not taken") X(JMP, "jmp") X(CALL, "call") X(RET, "ret")                         \
    X(LOOP_T, "loop/jcxz taken") X(LOOP_N, "loop/jcxz not taken") X(STR, "string op, single")    \
    X(REP_MOVS, "rep movs") X(REP_STOS, "rep stos") X(REP_LODS, "rep lods")                       \
    X(REP_CMPS, "repe/repne cmps") X(REP_SCAS, "repe/repne scas") X(REP_IO, "rep ins/outs")       \
    X(MUL, "mul/imul") X(DIV, "div/idiv") X(SETCC, "setcc") X(BIT, "bt/bts/bsf") X(INT, "int/iret") \
    X(IO, "in/out") X(SYS, "system") X(OTHER, "other")
#define AS_ENUM(id, name) CL_##id,
#define AS_NAME(id, name) name,
enum { CLASS_LIST(AS_ENUM) CLASSES };
static const char *const class_name[CLASSES] = { CLASS_LIST(AS_NAME) };

enum { PLAIN, COND, JUMP, REP };

typedef struct {
    uint32_t addr;
    uint16_t cost;    /* PLAIN: its count; COND: not taken; REP: the start */
    uint16_t taken;   /* COND, JUMP: taken, before m; REP: each repetition */
    uint16_t func;
    uint8_t len, kind, cls, cls_taken;
    uint8_t m;        /* components, for the transfer that lands on it */
    uint8_t plus_m;   /* a taken transfer adds the next instruction's m */
} Op;

static void set(Op *o, int cls, unsigned cost)
{
    o->kind = PLAIN;
    o->cls = o->cls_taken = (uint8_t)cls;
    o->cost = (uint16_t)cost;
}

static void set_transfer(Op *o, int kind, int cls, int cls_taken, unsigned not_taken, unsigned taken, int plus_m)
{
    o->kind = (uint8_t)kind;
    o->cls = (uint8_t)cls;
    o->cls_taken = (uint8_t)cls_taken;
    o->cost = (uint16_t)not_taken;
    o->taken = (uint16_t)taken;
    o->plus_m = (uint8_t)plus_m;
}

static int one_byte_has_modrm(int op)
{
    if (op < 0x40)
        return (op & 7) < 4;
    switch (op) {
    case 0x62: case 0x63: case 0x69: case 0x6b: case 0xc0: case 0xc1: case 0xc4: case 0xc5:
    case 0xc6: case 0xc7: case 0xd0: case 0xd1: case 0xd2: case 0xd3: case 0xf6: case 0xf7:
    case 0xfe: case 0xff:
        return 1;
    default:
        return (op >= 0x80 && op <= 0x8f) || (op >= 0xd8 && op <= 0xdf);
    }
}

static int two_byte_has_modrm(int op)
{
    if ((op >= 0x80 && op <= 0x8f) || (op >= 0xc8 && op <= 0xcf) || (op >= 0x30 && op <= 0x37))
        return 0;
    switch (op) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0b: case 0x77:
    case 0xa0: case 0xa1: case 0xa2: case 0xa8: case 0xa9: case 0xaa:
        return 0;
    default:
        return 1;
    }
}

/* The length of the instruction at b (16 bytes) in a 16-bit code segment. */
static int length_of(const uint8_t *b)
{
    int i = 0, wide = 0, wide_address = 0;
    for (; i < 14; i++) {
        int c = b[i];
        if (c == 0x66)
            wide = 1;
        else if (c == 0x67)
            wide_address = 1;
        else if (c != 0xf2 && c != 0xf3 && c != 0x26 && c != 0x2e && c != 0x36 && c != 0x3e && c != 0x64 &&
                 c != 0x65 && c != 0xf0)
            break;
    }
    int iv = wide ? 4 : 2, two = b[i] == 0x0f, op = two ? b[i + 1] : b[i];
    i += 1 + two;
    int imm = 0, reg = (b[i] >> 3) & 7;
    if (two) {
        if (op >= 0x80 && op <= 0x8f)
            imm = iv;
        else if (op == 0xa4 || op == 0xac || op == 0xba)
            imm = 1;
    } else if (op < 0x40 && (op & 7) == 4) {
        imm = 1;
    } else if (op < 0x40 && (op & 7) == 5) {
        imm = iv;
    } else {
        switch (op) {
        case 0x6a: case 0x6b: case 0x80: case 0x82: case 0x83: case 0xa8: case 0xc0: case 0xc1: case 0xc6:
        case 0xcd: case 0xd4: case 0xd5: case 0xe0: case 0xe1: case 0xe2: case 0xe3: case 0xe4: case 0xe5:
        case 0xe6: case 0xe7: case 0xeb:
            imm = 1;
            break;
        case 0x68: case 0x69: case 0x81: case 0xa9: case 0xc7: case 0xe8: case 0xe9:
            imm = iv;
            break;
        case 0xc2: case 0xca: imm = 2; break;
        case 0xc8: imm = 3; break;
        case 0x9a: case 0xea: imm = 2 + iv; break;
        case 0xa0: case 0xa1: case 0xa2: case 0xa3: imm = wide_address ? 4 : 2; break;
        case 0xf6: imm = reg <= 1; break;
        case 0xf7: imm = reg <= 1 ? iv : 0; break;
        default:
            if (op >= 0x70 && op <= 0x7f)
                imm = 1;
            else if (op >= 0xb0 && op <= 0xb7)
                imm = 1;
            else if (op >= 0xb8 && op <= 0xbf)
                imm = iv;
            break;
        }
    }
    if (two ? two_byte_has_modrm(op) : one_byte_has_modrm(op)) {
        int mod = b[i] >> 6, rm = b[i] & 7;
        i++;
        if (mod != 3 && !wide_address) {
            i += mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 6)) ? 2 : 0;
        } else if (mod != 3) {
            int base = rm;
            if (rm == 4)
                base = b[i++] & 7;
            i += mod == 1 ? 1 : (mod == 2 || (mod == 0 && base == 5)) ? 4 : 0;
        }
    }
    return i + imm;
}

/* Prices one instruction of a 16-bit code segment of len bytes. */
static void price(const uint8_t *b, int len, Op *o)
{
    int i = 0, wide = 0, wide_address = 0, rep = 0, parts = 0;
    for (; i < len; i++) {
        int c = b[i];
        if (c == 0x66)
            wide = 1;
        else if (c == 0x67)
            wide_address = 1;
        else if (c == 0xf2 || c == 0xf3)
            rep = 1;
        else if (c != 0x26 && c != 0x2e && c != 0x36 && c != 0x3e && c != 0x64 && c != 0x65 && c != 0xf0)
            break;
        parts++;   /* each prefix byte is a component */
    }
    int two = 0, op = i < len ? b[i++] : 0x90;
    if (op == 0x0f && i < len) {
        two = 1;
        op = b[i++];
        parts++;
    }
    parts++;
    int modrm = two ? two_byte_has_modrm(op) : one_byte_has_modrm(op);
    int mem = 0, reg = 0;
    if (modrm && i < len) {
        int mod = b[i] >> 6, rm = b[i] & 7, disp = 0;
        reg = (b[i] >> 3) & 7;
        i++;
        parts++;
        mem = mod != 3;
        if (mem && !wide_address) {
            disp = mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 6)) ? 2 : 0;
        } else if (mem) {
            int base = rm;
            if (rm == 4 && i < len) {
                base = b[i++] & 7;
                parts++;
            }
            disp = mod == 1 ? 1 : (mod == 2 || (mod == 0 && base == 5)) ? 4 : 0;
        }
        if (disp) {
            i += disp;
            parts++;
        }
    }
    if (len > i)
        parts++;   /* the rest is one immediate (or a target, or an offset) */
    o->len = (uint8_t)len;
    o->m = (uint8_t)parts;
    o->taken = 0;
    o->plus_m = 0;
#define RM(reg_cls, reg_cost, mem_cls, mem_cost) (mem ? set(o, mem_cls, mem_cost) : set(o, reg_cls, reg_cost))
    set(o, CL_OTHER, 4);
    if (two) {
        if (op >= 0x80 && op <= 0x8f)
            set_transfer(o, COND, CL_JCC_N, CL_JCC_T, 3, 7, 1);
        else if (op >= 0x90 && op <= 0x9f)
            RM(CL_SETCC, 4, CL_SETCC, 5);
        else
            switch (op) {
            case 0xb6: case 0xb7: case 0xbe: case 0xbf: RM(CL_MOVX, 3, CL_MOVX, 6); break;
            case 0xa0: case 0xa8: set(o, CL_PUSH, 2); break;
            case 0xa1: case 0xa9: set(o, CL_SEG, 7); break;
            case 0xb2: case 0xb4: case 0xb5: set(o, CL_SEG, 7); break;
            case 0xa3: RM(CL_BIT, 3, CL_BIT, 12); break;
            case 0xab: case 0xb3: case 0xbb: RM(CL_BIT, 6, CL_BIT, 13); break;
            case 0xba: if (reg == 4) RM(CL_BIT, 3, CL_BIT, 6); else RM(CL_BIT, 6, CL_BIT, 8); break;
            case 0xbc: case 0xbd: set(o, CL_BIT, 10 + 3 * 8); break;   /* 10 + 3n: n taken as 8 */
            case 0xa4: case 0xa5: case 0xac: case 0xad: RM(CL_SHIFT, 3, CL_SHIFT, 7); break;
            case 0xaf: RM(CL_MUL, wide ? 24 : 15, CL_MUL, wide ? 27 : 18); break;
            case 0x00: case 0x01: set(o, CL_SYS, 11); break;
            case 0x20: case 0x21: set(o, CL_SYS, 6); break;
            case 0x22: case 0x23: set(o, CL_SYS, 10); break;
            case 0x06: set(o, CL_SYS, 5); break;
            default: break;
            }
        return;
    }
    if (op < 0x40 && (op & 7) < 6) {
        int is_cmp = (op >> 3) == 7, form = op & 7;
        if (form >= 4)
            set(o, is_cmp ? CL_CMP_R : CL_ALU_R, 2);                     /* AL/AX, imm */
        else if (is_cmp)
            RM(CL_CMP_R, 2, CL_CMP_M, form < 2 ? 5 : 6);                 /* m,r 5; r,m 6 */
        else
            RM(CL_ALU_R, 2, form < 2 ? CL_ALU_RMW : CL_ALU_LOAD, form < 2 ? 7 : 6);
        return;
    }
    if (op >= 0x40 && op <= 0x4f) { set(o, CL_UNARY_R, 2); return; }
    if (op >= 0x50 && op <= 0x57) { set(o, CL_PUSH, 2); return; }
    if (op >= 0x58 && op <= 0x5f) { set(o, CL_POP, 4); return; }
    if (op >= 0x70 && op <= 0x7f) { set_transfer(o, COND, CL_JCC_N, CL_JCC_T, 3, 7, 1); return; }
    if (op >= 0x91 && op <= 0x97) { set(o, CL_XCHG, 3); return; }
    if (op >= 0xb0 && op <= 0xbf) { set(o, CL_MOV_RI, 2); return; }
    if (op >= 0xd8 && op <= 0xdf) { set(o, CL_OTHER, 20); return; }
    if (op >= 0xa4 && op <= 0xaf && op != 0xa8 && op != 0xa9) {
        /* movs cmps - stos lods scas, by (op - a4h) / 2 */
        static const uint8_t single[] = { 7, 10, 0, 4, 5, 7 };
        static const uint8_t start[] = { 7, 5, 0, 5, 5, 5 }, each[] = { 4, 9, 0, 5, 6, 8 };
        static const uint8_t cls[] = { CL_REP_MOVS, CL_REP_CMPS, 0, CL_REP_STOS, CL_REP_LODS, CL_REP_SCAS };
        int s = (op - 0xa4) >> 1;
        if (rep)
            set_transfer(o, REP, cls[s], cls[s], start[s], each[s], 0);
        else
            set(o, CL_STR, single[s]);
        return;
    }
    switch (op) {
    case 0x06: case 0x0e: case 0x16: case 0x1e: set(o, CL_PUSH, 2); break;
    case 0x07: case 0x17: case 0x1f: set(o, CL_SEG, 7); break;
    case 0x27: case 0x2f: case 0x37: case 0x3f: set(o, CL_OTHER, 4); break;
    case 0x60: set(o, CL_PUSH, 18); break;
    case 0x61: set(o, CL_POP, 24); break;
    case 0x62: set(o, CL_OTHER, 10); break;
    case 0x68: case 0x6a: set(o, CL_PUSH, 2); break;
    case 0x69: case 0x6b: RM(CL_MUL, wide ? 24 : 15, CL_MUL, wide ? 27 : 18); break;
    case 0x6c: case 0x6d: case 0x6e: case 0x6f:
        if (rep)
            set_transfer(o, REP, CL_REP_IO, CL_REP_IO, 13, op < 0x6e ? 6 : 5, 0);
        else
            set(o, CL_IO, op < 0x6e ? 15 : 14);
        break;
    case 0x80: case 0x81: case 0x82: case 0x83:
        if (reg == 7)
            RM(CL_CMP_R, 2, CL_CMP_M, 5);
        else
            RM(CL_ALU_R, 2, CL_ALU_RMW, 7);
        break;
    case 0x84: case 0x85: RM(CL_CMP_R, 2, CL_CMP_M, 5); break;
    case 0x86: case 0x87: RM(CL_XCHG, 3, CL_XCHG, 5); break;
    case 0x88: case 0x89: RM(CL_MOV_RR, 2, CL_STORE, 2); break;
    case 0x8a: case 0x8b: RM(CL_MOV_RR, 2, CL_LOAD, 4); break;
    case 0x8c: set(o, CL_SEG, 2); break;
    case 0x8d: set(o, CL_LEA, 2); break;
    case 0x8e: RM(CL_SEG, 2, CL_SEG, 5); break;
    case 0x8f: set(o, CL_POP, 5); break;
    case 0x90: set(o, CL_OTHER, 3); break;
    case 0x98: set(o, CL_CONV, 3); break;
    case 0x99: set(o, CL_CONV, 2); break;
    case 0x9a: set_transfer(o, JUMP, CL_CALL, CL_CALL, 0, 17, 1); break;
    case 0x9b: set(o, CL_OTHER, 6); break;
    case 0x9c: set(o, CL_FLAGS, 4); break;
    case 0x9d: set(o, CL_FLAGS, 5); break;
    case 0x9e: set(o, CL_FLAGS, 3); break;
    case 0x9f: set(o, CL_FLAGS, 2); break;
    case 0xa0: case 0xa1: set(o, CL_LOAD, 4); break;
    case 0xa2: case 0xa3: set(o, CL_STORE, 2); break;
    case 0xa8: case 0xa9: set(o, CL_CMP_R, 2); break;
    case 0xc0: case 0xc1: case 0xd0: case 0xd1: case 0xd2: case 0xd3:
        if (reg == 2 || reg == 3)
            RM(CL_SHIFT, 9, CL_SHIFT, 10);   /* rcl, rcr */
        else
            RM(CL_SHIFT, 3, CL_SHIFT, 7);
        break;
    case 0xc2: case 0xc3: set_transfer(o, JUMP, CL_RET, CL_RET, 0, 10, 1); break;
    case 0xca: case 0xcb: set_transfer(o, JUMP, CL_RET, CL_RET, 0, 18, 1); break;
    case 0xc4: case 0xc5: set(o, CL_SEG, 7); break;
    case 0xc6: case 0xc7: RM(CL_MOV_RI, 2, CL_STORE, 2); break;
    case 0xc8: set(o, CL_OTHER, 10); break;
    case 0xc9: set(o, CL_OTHER, 4); break;
    case 0xcc: set(o, CL_INT, 33); break;
    case 0xcd: set(o, CL_INT, 37); break;
    case 0xce: set(o, CL_INT, 3); break;
    case 0xcf: set(o, CL_INT, 22); break;
    case 0xd4: set(o, CL_OTHER, 17); break;
    case 0xd5: set(o, CL_OTHER, 19); break;
    case 0xd7: set(o, CL_OTHER, 5); break;
    case 0xe0: case 0xe1: case 0xe2: set_transfer(o, COND, CL_LOOP_N, CL_LOOP_T, 11, 11, 1); break;
    case 0xe3: set_transfer(o, COND, CL_LOOP_N, CL_LOOP_T, 5, 9, 1); break;
    case 0xe4: case 0xe5: set(o, CL_IO, 12); break;
    case 0xec: case 0xed: set(o, CL_IO, 13); break;
    case 0xe6: case 0xe7: set(o, CL_IO, 10); break;
    case 0xee: case 0xef: set(o, CL_IO, 11); break;
    case 0xe8: set_transfer(o, JUMP, CL_CALL, CL_CALL, 0, 7, 1); break;
    case 0xe9: case 0xeb: set_transfer(o, JUMP, CL_JMP, CL_JMP, 0, 7, 1); break;
    case 0xea: set_transfer(o, JUMP, CL_JMP, CL_JMP, 0, 12, 1); break;
    case 0xf4: set(o, CL_OTHER, 5); break;
    case 0xf5: case 0xf8: case 0xf9: case 0xfc: case 0xfd: set(o, CL_FLAGS, 2); break;
    case 0xfa: case 0xfb: set(o, CL_FLAGS, 3); break;
    case 0xf6: case 0xf7: {
        int byte = op == 0xf6;
        if (reg <= 1)
            RM(CL_CMP_R, 2, CL_CMP_M, 5);
        else if (reg <= 3)
            RM(CL_UNARY_R, 2, CL_UNARY_M, 6);
        else if (reg <= 5)   /* mul, imul: the middle of the early-out range */
            RM(CL_MUL, byte ? 12 : wide ? 24 : 15, CL_MUL, byte ? 15 : wide ? 27 : 18);
        else if (reg == 6)
            RM(CL_DIV, byte ? 14 : wide ? 38 : 22, CL_DIV, byte ? 17 : wide ? 41 : 25);
        else
            RM(CL_DIV, byte ? 19 : wide ? 43 : 27, CL_DIV, byte ? 22 : wide ? 46 : 30);
        break;
    }
    case 0xfe: case 0xff:
        if (reg <= 1)
            RM(CL_UNARY_R, 2, CL_UNARY_M, 6);
        else if (op == 0xff && reg == 2)
            set_transfer(o, JUMP, CL_CALL, CL_CALL, 0, mem ? 10 : 7, 1);
        else if (op == 0xff && reg == 3)
            set_transfer(o, JUMP, CL_CALL, CL_CALL, 0, 22, 1);
        else if (op == 0xff && reg == 4)
            set_transfer(o, JUMP, CL_JMP, CL_JMP, 0, mem ? 10 : 7, 1);
        else if (op == 0xff && reg == 5)
            set_transfer(o, JUMP, CL_JMP, CL_JMP, 0, 17, 1);
        else if (op == 0xff && reg == 6)
            RM(CL_PUSH, 2, CL_PUSH, 5);
        break;
    default:
        break;
    }
#undef RM
}

/* ---- what is counted ---- */

typedef struct {
    uint64_t insns, reps, clocks, code_bytes;
    uint64_t n[CLASSES], r[CLASSES], c[CLASSES];
} Tally;

#define PHASES 8
typedef struct {
    Tally own, out;
    uint64_t mem;   /* data accesses of the program's own instructions */
} Phase;
static Phase phase[PHASES];
static const char *phase_name[PHASES] = { "other" };
static int phases = 1, current;

#define ROLE_NONE (-1)
#define ROLE_DRIVER (-2)
#define FUNCS 4096
typedef struct {
    uint32_t start, size;
    int role;
    char name[120];
    uint64_t insns, reps, clocks;
} Func;
static Func func[FUNCS + 1];   /* the last: code of no known function */
static int funcs;

typedef struct {
    uint32_t start, fall, last;
    int n, own;
    Op op[];
} Block;

/* A stream of blocks (the program's, or the rest's): its transfer not yet
   settled, the last instruction of its last block, its REP waiting for the
   first access of this execution. */
typedef struct {
    const Op *branch;
    uint32_t fall, last;
    const Op *rep;
} Flow;
static Flow own_flow = { NULL, 0, 0xffffffffu, NULL }, out_flow = { NULL, 0, 0xffffffffu, NULL };
static Tally out_pending;   /* the rest's, since the program's last block */

static uint8_t *image;
static uint32_t image_size;
static int found, active, ended, reported;
static uint32_t base, lo, hi;   /* linear: the program segment, its code */
static uint64_t mem_own, mem_mark;
static unsigned length_disagreements;
static char report_path[1024] = "clocks386.txt";
/* With hot=1: the runs and clocks of each instruction of the program, by its offset from lo. */
static uint64_t *runs_at, *clocks_at;
static FILE *listing;

static void count(Tally *t, const Op *op, unsigned clocks, int cls, int own)
{
    t->insns++;
    t->clocks += clocks;
    t->n[cls]++;
    t->c[cls] += clocks;
    if (own) {
        func[op->func].insns++;
        func[op->func].clocks += clocks;
        if (runs_at) {
            runs_at[op->addr - lo]++;
            clocks_at[op->addr - lo] += clocks;
        }
    }
}

static void count_rep(Tally *t, const Op *op, int own)
{
    t->reps++;
    t->clocks += op->taken;
    t->r[op->cls]++;
    t->c[op->cls] += op->taken;
    if (own) {
        func[op->func].reps++;
        func[op->func].clocks += op->taken;
        if (runs_at)
            clocks_at[op->addr - lo] += op->taken;
    }
}

static void settle(Flow *f, uint32_t start, unsigned next_m, Tally *t, int own)
{
    const Op *op = f->branch;
    if (!op)
        return;
    f->branch = NULL;
    int taken = op->kind == JUMP || start != f->fall;
    if (taken)
        count(t, op, op->taken + (op->plus_m ? next_m : 0u), op->cls_taken, own);
    else
        count(t, op, op->cost, op->cls, own);
}

static void run_block(Flow *f, const Block *b, Tally *t, int own)
{
    f->rep = NULL;
    for (int i = 0; i < b->n; i++) {
        const Op *op = &b->op[i];
        if (op->kind == PLAIN) {
            count(t, op, op->cost, op->cls, own);
            t->code_bytes += op->len;
        } else if (op->kind == REP) {
            if (!(i == 0 && f->last == op->addr)) {   /* a start, not the next repetition */
                t->insns++;
                t->clocks += op->cost;
                t->n[op->cls]++;
                t->c[op->cls] += op->cost;
                t->code_bytes += op->len;
                if (own) {
                    func[op->func].insns++;
                    func[op->func].clocks += op->cost;
                    if (runs_at) {
                        runs_at[op->addr - lo]++;
                        clocks_at[op->addr - lo] += op->cost;
                    }
                }
            }
            f->rep = op;
        } else {
            f->branch = op;
            f->fall = b->fall;
            t->code_bytes += op->len;
        }
    }
    f->last = b->last;
}

static void add_tally(Tally *to, const Tally *from)
{
    to->insns += from->insns;
    to->reps += from->reps;
    to->clocks += from->clocks;
    to->code_bytes += from->code_bytes;
    for (int c = 0; c < CLASSES; c++) {
        to->n[c] += from->n[c];
        to->r[c] += from->r[c];
        to->c[c] += from->c[c];
    }
}

static void enter_phase(int p)
{
    if (p == current)
        return;
    phase[current].mem += mem_own - mem_mark;
    mem_mark = mem_own;
    current = p;
}

static void own_block(unsigned int vcpu, void *udata)
{
    const Block *b = udata;
    (void)vcpu;
    if (ended)
        return;
    active = 1;
    settle(&out_flow, b->start, b->op[0].m, &out_pending, 0);
    out_flow.rep = NULL;
    add_tally(&phase[current].out, &out_pending);
    memset(&out_pending, 0, sizeof out_pending);
    /* the transfer that led here belongs to the phase it was made in */
    settle(&own_flow, b->start, b->op[0].m, &phase[current].own, 1);
    const Func *f = &func[b->op[0].func];
    if (f->role == ROLE_DRIVER)
        enter_phase(0);
    else if (f->role >= 0 && b->start - base == f->start)
        enter_phase(f->role);
    run_block(&own_flow, b, &phase[current].own, 1);
}

static void other_block(unsigned int vcpu, void *udata)
{
    const Block *b = udata;
    (void)vcpu;
    if (!active || ended)
        return;
    settle(&out_flow, b->start, b->op[0].m, &out_pending, 0);
    run_block(&out_flow, b, &out_pending, 0);
}

static void own_rep_access(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *udata)
{
    (void)vcpu; (void)info; (void)vaddr;
    if (own_flow.rep != udata || ended)
        return;
    own_flow.rep = NULL;
    count_rep(&phase[current].own, udata, 1);
}

static void other_rep_access(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *udata)
{
    (void)vcpu; (void)info; (void)vaddr;
    if (out_flow.rep != udata || !active || ended)
        return;
    out_flow.rep = NULL;
    count_rep(&out_pending, udata, 0);
}

/* ---- the report ---- */

static void write_tally(FILE *f, const char *what, const char *name, const Tally *t)
{
    fprintf(f, "%s|%s|%llu|%llu|%llu|%llu\n", what, name, (unsigned long long)t->insns,
            (unsigned long long)t->reps, (unsigned long long)t->clocks, (unsigned long long)t->code_bytes);
    for (int c = 0; c < CLASSES; c++)
        if (t->n[c] || t->r[c])
            fprintf(f, "%s-class|%s|%s|%llu|%llu|%llu\n", what, name, class_name[c], (unsigned long long)t->n[c],
                    (unsigned long long)t->r[c], (unsigned long long)t->c[c]);
}

static void report(void)
{
    if (reported)
        return;
    reported = 1;
    phase[current].mem += mem_own - mem_mark;
    mem_mark = mem_own;
    FILE *f = fopen(report_path, "w");
    if (!f) {
        perror(report_path);
        return;
    }
    fprintf(f, "program|%s|%05x|%05x|%05x|%u\n", found ? (active ? "ran" : "not run") : "not found", base, lo, hi,
            length_disagreements);
    for (int p = 0; p < phases; p++) {
        fprintf(f, "phase|%s|%llu\n", phase_name[p], (unsigned long long)phase[p].mem);
        write_tally(f, "own", phase_name[p], &phase[p].own);
        write_tally(f, "out", phase_name[p], &phase[p].out);
    }
    for (int i = 0; i <= funcs; i++)
        if (func[i].insns)
            fprintf(f, "func|%s|%llu|%llu|%llu\n", i < funcs ? func[i].name : "(no known function)",
                    (unsigned long long)func[i].insns, (unsigned long long)func[i].reps,
                    (unsigned long long)func[i].clocks);
    for (uint32_t at = 0; runs_at && at < image_size; at++)
        if (runs_at[at] || clocks_at[at])
            fprintf(f, "at|%x|%llu|%llu\n", at + 0x100, (unsigned long long)runs_at[at],
                    (unsigned long long)clocks_at[at]);
    fclose(f);
}

/* ---- translation ---- */

static int func_at(uint32_t offset)
{
    int a = 0, z = funcs - 1;
    while (a <= z) {
        int mid = (a + z) / 2;
        if (offset < func[mid].start)
            z = mid - 1;
        else if (offset >= func[mid].start + func[mid].size)
            a = mid + 1;
        else
            return mid;
    }
    return funcs;
}

/* The instruction's bytes are the file's at its place. The program writes the
   number of the interrupt it calls into its own INT instruction: an INT that
   differs from the file only in its number is still the program's. */
static int same_bytes(uint32_t at, const uint8_t *bytes, size_t size)
{
    if (at < lo || at + size > hi)
        return 0;
    const uint8_t *file = image + (at - lo);
    if (size == 2 && bytes[0] == 0xcd && file[0] == 0xcd)
        return 1;
    return memcmp(file, bytes, size) == 0;
}

static void translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    uint32_t start = (uint32_t)qemu_plugin_tb_vaddr(tb);
    if (ended || n == 0)
        return;
    /* the block's bytes, as far as the first 64 */
    uint8_t head[64];
    size_t head_size = 0;
    for (size_t i = 0; i < n && head_size < sizeof head; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        size_t s = qemu_plugin_insn_size(insn);
        const uint8_t *d = qemu_plugin_insn_data(insn);
        for (size_t j = 0; j < s && head_size < sizeof head; j++)
            head[head_size++] = d[j];
    }
    if (!found && (start & 15) == 0 && head_size >= 3 && head_size <= image_size &&
        memcmp(head, image, head_size) == 0) {
        found = 1;
        lo = start;
        hi = start + image_size;
        base = start - 0x100;
    }
    int own = found && start >= lo && start < hi;
    if (own) {
        for (size_t i = 0; i < n && own; i++) {
            struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
            own = same_bytes((uint32_t)qemu_plugin_insn_vaddr(insn), qemu_plugin_insn_data(insn),
                             qemu_plugin_insn_size(insn));
        }
        if (!own && start == lo && active) {
            ended = 1;   /* another program where the program was: it has ended */
            report();
            return;
        }
    }
    Block *b = calloc(1, sizeof *b + n * sizeof(Op));
    if (!b)
        return;
    b->start = start;
    b->n = (int)n;
    b->own = own;
    for (size_t i = 0; i < n; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        Op *op = &b->op[i];
        size_t s = qemu_plugin_insn_size(insn);
        uint8_t bytes[16] = { 0 };
        op->addr = (uint32_t)qemu_plugin_insn_vaddr(insn);
        if (own) {
            /* The program's bytes from the file: QEMU 7.2 hands a plugin only the
               part of an instruction that lies in the first of two pages. */
            uint32_t at = op->addr - lo, left = image_size - at;
            memcpy(bytes, image + at, left < 16 ? left : 16);
            size_t whole = (size_t)length_of(bytes);
            int crosses = (op->addr & 0xfff) + whole > 0x1000;
            if (whole != s && !(crosses && s < whole)) {
                length_disagreements++;   /* the decoder's length is wrong: the report says so */
                if (listing)
                    fprintf(listing, "length %zu, QEMU's %zu:\n", whole, s);
            }
            if (whole > s && whole <= 15)
                s = whole;
        } else {
            memcpy(bytes, qemu_plugin_insn_data(insn), s < 16 ? s : 16);
        }
        price(bytes, (int)(s < 16 ? s : 16), op);
        op->len = (uint8_t)s;
        op->func = (uint16_t)(own ? func_at(op->addr - base) : funcs);
        if (own)
            qemu_plugin_register_vcpu_mem_inline(insn, QEMU_PLUGIN_MEM_RW, QEMU_PLUGIN_INLINE_ADD_U64, &mem_own, 1);
        if (op->kind == REP)
            qemu_plugin_register_vcpu_mem_cb(insn, own ? own_rep_access : other_rep_access, QEMU_PLUGIN_CB_NO_REGS,
                                             QEMU_PLUGIN_MEM_RW, op);
        if (i == n - 1) {
            b->fall = op->addr + op->len;
            b->last = op->addr;
        }
        if (listing && own) {
            fprintf(listing, "%05x %-22s kind %d cost %2u taken %2u m %u |", op->addr - base, class_name[op->cls],
                    op->kind, op->cost, op->taken, op->m);
            for (size_t j = 0; j < s && j < 16; j++)
                fprintf(listing, " %02x", bytes[j]);
            fputc('\n', listing);
        }
    }
    qemu_plugin_register_vcpu_tb_exec_cb(tb, own ? own_block : other_block, QEMU_PLUGIN_CB_NO_REGS, b);
}

static void at_exit(qemu_plugin_id_t id, void *udata)
{
    (void)id; (void)udata;
    report();
    if (listing)
        fclose(listing);
}

static int role_of(const char *name)
{
    if (!strcmp(name, "-"))
        return ROLE_NONE;
    if (!strcmp(name, "driver"))
        return ROLE_DRIVER;
    for (int p = 0; p < phases; p++)
        if (!strcmp(phase_name[p], name))
            return p;
    if (phases == PHASES)
        return 0;
    phase_name[phases] = strdup(name);
    return phases++;
}

static int read_funcs(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        perror(path);
        return -1;
    }
    char line[512], role[64];
    unsigned start, size;
    int at;
    while (funcs < FUNCS && fgets(line, sizeof line, f)) {
        if (sscanf(line, "%x %x %63s %n", &start, &size, role, &at) < 3)
            continue;
        Func *fn = &func[funcs++];
        fn->start = start;
        fn->size = size;
        fn->role = role_of(role);
        snprintf(fn->name, sizeof fn->name, "%s", line + at);
        fn->name[strcspn(fn->name, "\n")] = 0;
    }
    fclose(f);
    func[funcs].role = ROLE_NONE;
    return 0;
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t *info, int argc, char **argv)
{
    const char *program = NULL;
    int hot = 0;
    (void)info;
    func[0].role = ROLE_NONE;
    for (int i = 0; i < argc; i++) {
        if (!strncmp(argv[i], "prog=", 5))
            program = argv[i] + 5;
        else if (!strncmp(argv[i], "out=", 4))
            snprintf(report_path, sizeof report_path, "%s", argv[i] + 4);
        else if (!strncmp(argv[i], "funcs=", 6)) {
            if (read_funcs(argv[i] + 6))
                return 1;
        } else if (!strcmp(argv[i], "hot=1")) {
            hot = 1;
        } else if (!strncmp(argv[i], "listing=", 8))
            listing = fopen(argv[i] + 8, "w");
        else {
            fprintf(stderr, "clocks386: unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    FILE *f = program ? fopen(program, "rb") : NULL;
    if (!f) {
        fprintf(stderr, "clocks386: prog=FILE.COM is needed and must be readable\n");
        return 1;
    }
    fseek(f, 0, SEEK_END);
    image_size = (uint32_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    image = malloc(image_size ? image_size : 1);
    if (!image || fread(image, 1, image_size, f) != image_size) {
        fclose(f);
        return 1;
    }
    fclose(f);
    if (hot) {
        runs_at = calloc(image_size, sizeof *runs_at);
        clocks_at = calloc(image_size, sizeof *clocks_at);
        if (!runs_at || !clocks_at)
            return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translate);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
