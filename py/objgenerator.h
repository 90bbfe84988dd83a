// Generators and coroutines: the function type of generator code and the
// instance a call of it makes.
//
// A generator instance carries its whole activation record inline (header,
// state slots, exception stack), so it can be suspended at a yield and
// resumed later from any caller. `pend_exc` doubles as the running flag:
// None while idle with nothing queued, an exception queued by pend_throw,
// null while the body runs. The record's ip is null once the body finished.
#pragma once

#include "py/codestate.h"
#include "py/obj.h"

extern const gk_obj_type_t gk_type_gen_wrap;
extern const gk_obj_type_t gk_type_coro_wrap;
extern const gk_obj_type_t gk_type_gen_instance;
extern const gk_obj_type_t gk_type_coro_instance;

struct gk_obj_gen_instance_t {
    gk_obj_base_t base;
    gk_obj_t pend_exc;
    gk_code_state_t code_state; // followed by its state slots and exception stack
};

// One resumption: send `send_value` (or throw `throw_value` when not null)
// into the generator and run it to its next yield, return or escaping
// exception; *ret_val gets the yielded value, the returned value or the
// exception.
gk_vm_return_kind_t gk_obj_gen_resume(gk_obj_t self, gk_obj_t send_value, gk_obj_t throw_value, gk_obj_t *ret_val);

// The next item of a generator (the iternext slot of its type): the yielded
// value, or GK_OBJ_STOP_ITERATION with the return value (null for None) in
// stop_iteration_arg; an escaping exception is raised. A for loop over a
// generator calls it directly.
gk_obj_t gk_obj_gen_iternext(gk_obj_t self);
