// Non-local exits: protected regions and raising.
//
// A protected region is an nlr_buf_t on the machine stack, linked into the
// chain headed by GK_STATE_THREAD(nlr_top). nlr_push saves the callee-saved
// machine state into the buffer and returns 0; nlr_jump stores the raised
// object in the innermost buffer, runs the jump callbacks registered inside
// that region (newest first), restores the pystack position recorded at entry,
// unlinks the buffer and resumes at its nlr_push, which then returns 1. So:
//
//     nlr_buf_t nlr;
//     if (nlr_push(&nlr) == 0) {
//         ... body, which may raise ...
//         nlr_pop();
//     } else {
//         ... handle nlr.ret_val ...
//     }
//
// Locals changed inside the body and read by the handler must be volatile.
// Objects with destructors must not live in frames a jump can cross.
//
// The saved state: regs[0] is the return address, then the callee-saved core
// registers and the stack pointer, then the callee-saved floating-point
// registers where the processor has them (s16-s31 on the board). The layout
// is private to the processor's nlr file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"
#include "py/gkstate.h"
#include "py/obj.h"

struct nlr_buf_t {
    nlr_buf_t *prev;
    gk_obj_t ret_val;
    uintptr_t regs[GORSK_NLR_NUM_REGS];
    uint8_t *pystack;
};
static_assert(offsetof(nlr_buf_t, regs) == 2 * sizeof(void *), "the processor nlr files rely on this");

typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// A node embedded at the start of a larger record on the stack.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Restores the current globals and locals (exec, eval, module bodies, import).
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    gk_obj_dict_t *globals;
    gk_obj_dict_t *locals;
};

// Calls func(arg) (the parser and loader release their input source).
struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};

// Enters a protected region: 0 now, 1 after a jump to it.
extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
// Leaves the innermost region on the normal path.
inline void nlr_pop() {
    GK_STATE_THREAD(nlr_top) = GK_STATE_THREAD(nlr_top)->prev;
}
// Jumps to the innermost region with `val`; with no region, nlr_jump_fail.
[[noreturn]] void nlr_jump(gk_obj_t val);
[[noreturn]] inline void nlr_raise(gk_obj_t exc) {
    nlr_jump(exc);
}
// Raising with no protected region: the board resets into safe mode.
[[noreturn]] void nlr_jump_fail(gk_obj_t val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
// Unlinks the newest callback; calls it first when `run` is set.
void nlr_pop_jump_callback(bool run);
// Pops and runs every callback registered after `buf` was pushed.
void nlr_call_jump_callbacks(nlr_buf_t *buf);

// Processor part, in the nlr file of each processor: restores the state saved
// in `buf` so that its nlr_push returns 1.
extern "C" [[noreturn]] void nlr_jump_tail(nlr_buf_t *buf);
// Links `buf` after nlr_push has saved the registers; returns 0.
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) __attribute__((visibility("hidden")));
