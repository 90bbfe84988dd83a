// The activation record of a bytecode function, shared by the interpreter and
// the function-call machinery.
//
// A record is one block: the header fields, then `n_state` value slots, then
// the exception stack. Local variable i (arguments and cells included) is
// state[n_state - 1 - i]; the value stack starts just below state[0] (sp =
// &state[-1] when empty) and grows upward toward the locals. The exception
// stack follows the slots: entry k is at (gk_exc_stack_t *)&state[n_state] + k,
// and exc_sp_idx counts the active entries. An entry's val_sp carries the
// finally-kind tag in bit 1 (value-stack pointers are word aligned, so the
// two low bits are free).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/obj.h"

struct gk_obj_dict_t;

// The bytecode function object: what a call gives the interpreter. Its
// positional defaults (and the keyword-defaults dictionary) follow in
// extra_args.
struct gk_obj_fun_bc_t {
    gk_obj_base_t base;
    const gk_module_context_t *context;
    gk_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    gk_obj_t extra_args[];
};

struct gk_exc_stack_t {
    const uint8_t *handler;
    gk_obj_t *val_sp; // bit 1 set: a finally-type block
    gk_obj_t prev_exc;
};

constexpr uintptr_t GK_EXC_STACK_FINALLY_TAG = 2;

inline bool gk_exc_stack_is_finally(const gk_exc_stack_t *e) {
    return (reinterpret_cast<uintptr_t>(e->val_sp) & GK_EXC_STACK_FINALLY_TAG) != 0;
}
inline gk_obj_t *gk_exc_stack_sp(const gk_exc_stack_t *e) {
    return reinterpret_cast<gk_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~uintptr_t(3));
}

struct gk_code_state_t {
    gk_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    gk_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    gk_obj_dict_t *old_globals;
    gk_obj_t state[];
};

// Words of a record with n_state slots and n_exc_stack exception entries.
constexpr size_t gk_code_state_words(size_t n_state, size_t n_exc_stack) {
    return sizeof(gk_code_state_t) / sizeof(gk_obj_t) + n_state +
           n_exc_stack * (sizeof(gk_exc_stack_t) / sizeof(gk_obj_t));
}
static_assert(sizeof(gk_exc_stack_t) == 3 * sizeof(gk_obj_t));

enum gk_vm_return_kind_t {
    GK_VM_RETURN_NORMAL = 0,
    GK_VM_RETURN_YIELD = 1,
    GK_VM_RETURN_EXCEPTION = 2,
};

// Runs one activation (see py/vm.cpp). `inject_exc` is null, or an exception
// to throw in at ip (generators).
gk_vm_return_kind_t gk_execute_bytecode(gk_code_state_t *code_state, gk_obj_t inject_exc);

// The first opcode of a function block (past its prelude, code info and
// cell list).
const uint8_t *gk_bytecode_code_start(const uint8_t *bytecode);

// Runs the top-level code of a compiled module (as a function of its
// context); an escaping exception propagates.
gk_obj_t gk_execute_module_raw_code(const gk_raw_code_t *rc, const gk_module_context_t *context);
