// Register and machine-stack scanning.
//
// gc_helper_get_regs_and_sp is a naked function per processor: it stores the
// callee-saved registers into the caller's buffer (so values the compiler
// keeps in registers reach memory the scan covers) and returns the stack
// pointer. The caller's buffer lies above that stack pointer, so one scan from
// it up to stack_top sees the registers and every frame.
#include "py/gchelper.h"

#include "py/gc.h"
#include "py/gkstate.h"

#if defined(__i386__)
// cdecl: the buffer pointer is at 4(%esp).
extern "C" GK_NAKED uintptr_t gc_helper_get_regs_and_sp(uintptr_t *regs) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl %ebx, 0(%edx)\n"
        "movl %esi, 4(%edx)\n"
        "movl %edi, 8(%edx)\n"
        "movl %ebp, 12(%edx)\n"
        "movl %esp, 16(%edx)\n"
        "movl %esp, %eax\n"
        "ret\n");
}
#elif defined(__thumb2__)
extern "C" GK_NAKED uintptr_t gc_helper_get_regs_and_sp(uintptr_t *regs) {
    __asm__ volatile(
        "str r4, [r0, #0]\n"
        "str r5, [r0, #4]\n"
        "str r6, [r0, #8]\n"
        "str r7, [r0, #12]\n"
        "str r8, [r0, #16]\n"
        "str r9, [r0, #20]\n"
        "str r10, [r0, #24]\n"
        "str r11, [r0, #28]\n"
        "str r12, [r0, #32]\n"
        "mov r1, sp\n"
        "str r1, [r0, #36]\n"
#if defined(__ARM_FP)
        "add r1, r0, #40\n"
        "vstmia r1, {s16-s31}\n"
#endif
        "mov r0, sp\n"
        "bx lr\n");
}
#else
#error "no register snapshot for this processor"
#endif

void gc_helper_collect_regs_and_stack() {
    gc_helper_regs_t regs;
    uintptr_t sp = gc_helper_get_regs_and_sp(regs);
    uintptr_t top = reinterpret_cast<uintptr_t>(GK_STATE_THREAD(stack_top));
    // The buffer is in this frame, above sp; scan it explicitly too in case a
    // compiler places it otherwise.
    gc_collect_root(reinterpret_cast<void **>(regs), GC_HELPER_NUM_REGS);
    if (top > sp) {
        gc_collect_root(reinterpret_cast<void **>(sp), (top - sp) / sizeof(uintptr_t));
    }
}
