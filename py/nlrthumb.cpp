// Non-local exits on Thumb-2 with the single-precision FPU (the board).
//
// nlr_buf_t.regs holds: [0] lr, [1..8] r4-r11, [9] sp, [10..25] s16-s31. All
// sixteen callee-saved FPU registers are kept: the compiler may hold any of
// them across a call, and a C library setjmp on this target saves none. The
// core registers go in one multiple store (every Python call enters a
// protected region), in ascending order as the layout has them.
#include "py/nlr.h"

#if defined(__thumb2__)

static_assert(offsetof(nlr_buf_t, regs) == 8);
#if defined(__ARM_FP)
static_assert(GORSK_NLR_NUM_REGS >= 26);
#endif

extern "C" __attribute__((naked)) unsigned int nlr_push(nlr_buf_t *buf) {
    __asm__ volatile(
        "str lr, [r0, #8]\n"
        "add r1, r0, #12\n"
        "stmia r1, {r4-r11}\n"
        "mov r1, sp\n"
        "str r1, [r0, #44]\n"
#if defined(__ARM_FP)
        "add r1, r0, #48\n"
        "vstmia r1, {s16-s31}\n"
#endif
        "b nlr_push_tail\n");
}

extern "C" __attribute__((naked)) void nlr_jump_tail(nlr_buf_t *buf) {
    __asm__ volatile(
        "add r1, r0, #12\n"
        "ldmia r1, {r4-r11}\n"
        "ldr r1, [r0, #44]\n"
        "mov sp, r1\n"
#if defined(__ARM_FP)
        "add r1, r0, #48\n"
        "vldmia r1, {s16-s31}\n"
#endif
        "ldr lr, [r0, #8]\n"
        "movs r0, #1\n"
        "bx lr\n");
}

#endif
