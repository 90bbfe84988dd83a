// Non-local exits: the processor-independent part.
//
// nlr_push (per processor) saves the registers and tail-calls nlr_push_tail,
// which links the buffer. nlr_jump unwinds in a fixed order: store the value,
// run the jump callbacks registered inside the region (their nodes lie below
// the buffer on the stack, since they were pushed later), restore the pystack,
// unlink the buffer, then restore the registers through nlr_jump_tail.
#include "py/nlr.h"

#include "supervisor/safe_mode.h"

#if defined(__SANITIZE_ADDRESS__)
// Frames the jump abandons must not leave poisoned stack behind.
extern "C" void __asan_handle_no_return();
#endif

extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = GK_STATE_THREAD(nlr_top);
    buf->pystack = GK_STATE_THREAD(pystack_cur);
    GK_STATE_THREAD(nlr_top) = buf;
    return 0;
}

void nlr_jump(gk_obj_t val) {
    nlr_buf_t *top = GK_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    GK_STATE_THREAD(pystack_cur) = top->pystack;
    GK_STATE_THREAD(nlr_top) = top->prev;
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
    nlr_jump_tail(top);
}

void nlr_jump_fail(gk_obj_t val) {
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = GK_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    GK_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run) {
    nlr_jump_callback_node_t *node = GK_STATE_THREAD(nlr_jump_callback_top);
    GK_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run) {
        node->fun(node);
    }
}

void nlr_call_jump_callbacks(nlr_buf_t *buf) {
    nlr_jump_callback_node_t *node;
    while ((node = GK_STATE_THREAD(nlr_jump_callback_top)) != nullptr &&
           reinterpret_cast<uintptr_t>(node) < reinterpret_cast<uintptr_t>(buf)) {
        nlr_pop_jump_callback(true);
    }
}
