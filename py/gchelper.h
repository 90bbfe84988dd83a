// Register and machine-stack scanning for the collector.
//
// gc_helper_get_regs_and_sp stores the callee-saved registers into a buffer
// that lives on the stack of its caller and returns the stack pointer, so one
// conservative scan from there to the stack top covers both. It is written per
// processor in assembly: a C library setjmp may mangle the registers it saves.
#pragma once

#include <cstddef>
#include <cstdint>

// Callee-saved registers plus sp: ebx, esi, edi, ebp, esp on the host;
// r4-r12 and sp on the board, and with the FPU also s16-s31 (the compiler
// may keep any 32-bit value there, a pointer included).
#if defined(__arm__) && defined(__ARM_FP)
#define GC_HELPER_NUM_REGS (26)
#elif defined(__arm__)
#define GC_HELPER_NUM_REGS (10)
#else
#define GC_HELPER_NUM_REGS (5)
#endif
typedef uintptr_t gc_helper_regs_t[GC_HELPER_NUM_REGS];

extern "C" uintptr_t gc_helper_get_regs_and_sp(uintptr_t *regs);
// Scans the registers and every word from the current stack position up to
// GK_STATE_THREAD(stack_top).
void gc_helper_collect_regs_and_stack();
