// Non-local exits on 32-bit x86 (the host build).
//
// nlr_buf_t.regs holds: [0] return address, [1] ebp, [2] esp at entry (pointing
// at the return address), [3] ebx, [4] edi, [5] esi. Everything else is
// caller-saved in the i386 System V ABI, including all SSE registers.
#include "py/nlr.h"

#if defined(__i386__)

static_assert(offsetof(nlr_buf_t, regs) == 8);

extern "C" GK_NAKED unsigned int nlr_push(nlr_buf_t *buf) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl (%esp), %eax\n"
        "movl %eax, 8(%edx)\n"
        "movl %ebp, 12(%edx)\n"
        "movl %esp, 16(%edx)\n"
        "movl %ebx, 20(%edx)\n"
        "movl %edi, 24(%edx)\n"
        "movl %esi, 28(%edx)\n"
        "jmp nlr_push_tail\n");
}

extern "C" GK_NAKED void nlr_jump_tail(nlr_buf_t *buf) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl 28(%edx), %esi\n"
        "movl 24(%edx), %edi\n"
        "movl 20(%edx), %ebx\n"
        "movl 12(%edx), %ebp\n"
        "movl 8(%edx), %ecx\n"
        "movl 16(%edx), %esp\n"
        "addl $4, %esp\n"  // as if nlr_push had returned
        "movl $1, %eax\n"
        "jmp *%ecx\n");
}

#endif
