// Generator functions, generator and coroutine instances and their methods
// (see objgenerator.h for the instance layout).
//
// Calling a generator function binds the arguments into a fresh instance's
// inline record, so argument errors surface at the call and no code runs
// until the first resumption. Every way in (next, send, throw, close, yield
// from) goes through gk_obj_gen_resume (its body inlined into the iteration
// and send paths), which writes the sent value over the pending yield's slot,
// runs the interpreter with the module's globals current and reports how the
// body stopped.
#include "py/objgenerator.h"

#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_gen_instance_t *gen_of(gk_obj_t o) {
    return gk_obj_cast<gk_obj_gen_instance_t>(o);
}

// ---------------------------------------------------------------------------
// Generator functions.

gk_obj_t gen_wrap_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_obj_fun_bc_t *fun = gk_obj_cast<gk_obj_fun_bc_t>(self);
    gk_bytecode_prelude_t prelude;
    const uint8_t *bc = fun->bytecode;
    gk_decode_prelude(&bc, &prelude);
    size_t words = gk_code_state_words(prelude.n_state, prelude.n_exc_stack);
    const gk_obj_type_t *type =
        gk_obj_get_type(self) == &gk_type_coro_wrap ? &gk_type_coro_instance : &gk_type_gen_instance;
    gk_obj_gen_instance_t *o = gk_obj_malloc_var(gk_obj_gen_instance_t, code_state, gk_obj_t, words, type);
    o->pend_exc = gk_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = uint16_t(prelude.n_state);
    gk_setup_code_state(&o->code_state, n_args, n_kw, args);
    return GK_OBJ_FROM_PTR(o);
}

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_gen_wrap, GK_QSTR_generator, GK_TYPE_FLAG_BINDS_SELF,
                         call, gen_wrap_call,
                         attr, gk_obj_fun_bc_attr);

GK_DEFINE_CONST_OBJ_TYPE(gk_type_coro_wrap, GK_QSTR_coroutine, GK_TYPE_FLAG_BINDS_SELF,
                         call, gen_wrap_call,
                         attr, gk_obj_fun_bc_attr);

// ---------------------------------------------------------------------------
// Resumption.

namespace {

[[noreturn]] void raise_send_to_unstarted() {
    gk_raise_TypeError(GK_ERROR_TEXT("can't send non-None value to a just-started generator"));
}

// The body of gk_obj_gen_resume, inlined into the iteration and send paths
// (a resumption per item there) as well as making the exported function.
GK_ALWAYSINLINE gk_vm_return_kind_t resume(gk_obj_t self, gk_obj_t send_value, gk_obj_t throw_value,
                                           gk_obj_t *ret_val) {
    gk_cstack_check();
    gk_obj_gen_instance_t *gen = gen_of(self);
    gk_code_state_t *cs = &gen->code_state;
    if (cs->ip == nullptr) {
        *ret_val = gk_const_none;
        return GK_VM_RETURN_NORMAL;
    }
    if (gen->pend_exc == GK_OBJ_NULL) {
        gk_raise_ValueError(GK_ERROR_TEXT("generator already executing"));
    }
    // Make the exception to inject before marking the generator running: a
    // class whose constructor raises must leave the generator as it was (the
    // pending exception used up).
    gk_obj_t inject = throw_value;
    if (gen->pend_exc != gk_const_none) {
        if (send_value != gk_const_none && cs->sp == &cs->state[0] - 1) {
            raise_send_to_unstarted(); // refused below too, but the pending exception stays
        }
        inject = gen->pend_exc;
        gen->pend_exc = gk_const_none;
    }
    if (inject != GK_OBJ_NULL) {
        inject = gk_make_raise_obj(inject);
    }
    if (cs->sp == &cs->state[0] - 1) {
        // There is no pending yield to receive a value.
        if (send_value != gk_const_none) {
            raise_send_to_unstarted();
        }
    } else {
        *cs->sp = send_value;
    }
    gen->pend_exc = GK_OBJ_NULL;
    gk_obj_dict_t *old_globals = GK_STATE_THREAD(dict_globals);
    cs->old_globals = old_globals;
    GK_STATE_THREAD(dict_globals) = cs->fun_bc->context->globals;
    gk_vm_return_kind_t kind = gk_execute_bytecode(cs, inject);
    GK_STATE_THREAD(dict_globals) = old_globals;
    gen->pend_exc = gk_const_none;

    switch (kind) {
    case GK_VM_RETURN_YIELD:
        *ret_val = *cs->sp;
        *cs->sp = gk_const_none;
        break;
    case GK_VM_RETURN_NORMAL:
        cs->ip = nullptr;
        *ret_val = *cs->sp;
        break;
    case GK_VM_RETURN_EXCEPTION:
        cs->ip = nullptr;
        *ret_val = cs->state[0];
        if (gk_obj_exception_match(*ret_val, &gk_type_StopIteration)) {
            *ret_val = gk_obj_new_exception_msg(&gk_type_RuntimeError, GK_ERROR_TEXT("generator raised StopIteration"));
        }
        break;
    }
    return kind;
}

} // namespace

gk_vm_return_kind_t gk_obj_gen_resume(gk_obj_t self, gk_obj_t send_value, gk_obj_t throw_value, gk_obj_t *ret_val) {
    return resume(self, send_value, throw_value, ret_val);
}

namespace {

// Resumes and turns the outcome into a value or a raise. Exhaustion raises
// StopIteration carrying the return value, or, for iteration, leaves the
// value (null for None) in stop_iteration_arg and gives the stop marker.
gk_obj_t resume_and_raise(gk_obj_t self, gk_obj_t send_value, gk_obj_t throw_value, bool raise_stop) {
    gk_obj_t ret = gk_const_none; // every outcome sets it; the compiler cannot see that through the inlining
    switch (resume(self, send_value, throw_value, &ret)) {
    case GK_VM_RETURN_NORMAL:
    default:
        if (raise_stop) {
            gk_raise_StopIteration(ret);
        }
        GK_STATE_THREAD(stop_iteration_arg) = ret == gk_const_none ? GK_OBJ_NULL : ret;
        return GK_OBJ_STOP_ITERATION;
    case GK_VM_RETURN_YIELD:
        return ret;
    case GK_VM_RETURN_EXCEPTION:
        nlr_raise(ret);
    }
}


gk_obj_t gen_send(gk_obj_t self, gk_obj_t value) {
    return resume_and_raise(self, value, GK_OBJ_NULL, true);
}

gk_obj_t gen_throw(size_t n_args, const gk_obj_t *args) {
    gk_obj_t exc = args[1];
    if (n_args > 2 && args[2] != gk_const_none) {
        exc = args[2];
    }
    // A bad argument is the caller's error; the generator stays as it was.
    if (!gk_obj_is_exception_type(exc) && !gk_obj_is_exception_instance(exc)) {
        gk_raise_TypeError(GK_ERROR_TEXT("exceptions must derive from BaseException"));
    }
    return resume_and_raise(args[0], gk_const_none, exc, true);
}

gk_obj_t gen_close(gk_obj_t self) {
    gk_obj_exception_t *exit = &GK_STATE_VM(gk_static_GeneratorExit_obj);
    gk_obj_exception_initialize0(exit, &gk_type_GeneratorExit);
    gk_obj_t ret;
    switch (gk_obj_gen_resume(self, gk_const_none, GK_OBJ_FROM_PTR(exit), &ret)) {
    case GK_VM_RETURN_YIELD:
        gk_raise_RuntimeError(GK_ERROR_TEXT("generator ignored GeneratorExit"));
    case GK_VM_RETURN_EXCEPTION:
        if (gk_obj_exception_match(ret, &gk_type_GeneratorExit)) {
            return gk_const_none;
        }
        nlr_raise(ret);
    case GK_VM_RETURN_NORMAL:
    default:
        return gk_const_none;
    }
}

gk_obj_t gen_pend_throw(gk_obj_t self, gk_obj_t exc) {
    gk_obj_gen_instance_t *gen = gen_of(self);
    if (gen->pend_exc == GK_OBJ_NULL) {
        gk_raise_ValueError(GK_ERROR_TEXT("generator already executing"));
    }
    gk_obj_t prev = gen->pend_exc;
    gen->pend_exc = exc;
    return prev;
}

void gen_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t) {
    const char *fmt = gk_obj_get_type(o) == &gk_type_coro_instance ? "<coroutine object '%q' at %p>"
                                                                   : "<generator object '%q' at %p>";
    gk_printf(print, fmt, gk_obj_fun_get_name(GK_OBJ_FROM_PTR(gen_of(o)->code_state.fun_bc)), GK_OBJ_TO_PTR(o));
}

GK_DEFINE_CONST_FUN_OBJ_1(gen_close_obj, gen_close);
GK_DEFINE_CONST_FUN_OBJ_2(gen_send_obj, gen_send);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_throw_obj, 2, 4, gen_throw);
GK_DEFINE_CONST_FUN_OBJ_2(gen_pend_throw_obj, gen_pend_throw);

const gk_rom_map_elem_t gen_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_close), GK_ROM_PTR(&gen_close_obj)},
    {GK_ROM_QSTR(GK_QSTR_send), GK_ROM_PTR(&gen_send_obj)},
    {GK_ROM_QSTR(GK_QSTR_throw), GK_ROM_PTR(&gen_throw_obj)},
    {GK_ROM_QSTR(GK_QSTR_pend_throw), GK_ROM_PTR(&gen_pend_throw_obj)},
};
GK_DEFINE_CONST_DICT(gen_locals_dict, gen_locals_dict_table);

const gk_rom_map_elem_t coro_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_close), GK_ROM_PTR(&gen_close_obj)},
    {GK_ROM_QSTR(GK_QSTR_send), GK_ROM_PTR(&gen_send_obj)},
    {GK_ROM_QSTR(GK_QSTR_throw), GK_ROM_PTR(&gen_throw_obj)},
    {GK_ROM_QSTR(GK_QSTR_pend_throw), GK_ROM_PTR(&gen_pend_throw_obj)},
    {GK_ROM_QSTR(GK_QSTR___await__), GK_ROM_PTR(&gk_identity_obj)},
};
GK_DEFINE_CONST_DICT(coro_locals_dict, coro_locals_dict_table);

} // namespace

gk_obj_t gk_obj_gen_iternext(gk_obj_t self) {
    return resume_and_raise(self, gk_const_none, GK_OBJ_NULL, false);
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_gen_instance, GK_QSTR_generator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_print,
                         iter, gk_obj_gen_iternext,
                         locals_dict, &gen_locals_dict);

GK_DEFINE_CONST_OBJ_TYPE(gk_type_coro_instance, GK_QSTR_coroutine, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_print,
                         iter, gk_obj_gen_iternext,
                         locals_dict, &coro_locals_dict);
