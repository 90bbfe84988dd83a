// Bytecode functions: construction, calls, attributes, and argument binding
// (see objfun.h for the layout of parameters in the activation record).
//
// A call decodes the prelude, takes the activation record from the pystack,
// binds the arguments, makes the function's module globals current for the
// run and puts the caller's back before returning or re-raising. Binding
// checks everything before the body runs: an error leaves only the record on
// the pystack, which the enclosing protected region's pystack restore frees.
//
// The common call (positional values only, enough of them for the
// parameters without defaults, no star or keyword-only parameters) writes
// the values and the missing defaults straight into the record, without
// comparing names. Callers that put values ahead of the caller's arguments
// (a closure's cells, a method's self) hand both arrays to
// gk_call_function_prefixed, which binds them without joining them first.
#include "py/objfun.h"

#include <cstring>

#include "py/gkstate.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

// Generator function types live with the generators; until those are linked,
// generator code cannot be made into a function.
extern const gk_obj_type_t gk_type_gen_wrap __attribute__((weak));
extern const gk_obj_type_t gk_type_coro_wrap __attribute__((weak));

namespace {

gk_obj_fun_bc_t *fun_of(gk_obj_t fun) {
    return gk_obj_cast<gk_obj_fun_bc_t>(fun);
}

// The code info of a function block: the byte after the size bytes.
const uint8_t *code_info_of(const uint8_t *bytecode, gk_bytecode_prelude_t *prelude) {
    gk_decode_prelude(&bytecode, prelude);
    return bytecode;
}

void setup_code_state_from_prelude(gk_code_state_t *code_state, const gk_bytecode_prelude_t &prelude,
                                   const uint8_t *code_info, size_t n_args, size_t n_kw, const gk_obj_t *args);

qstr qstr_at(const gk_obj_fun_bc_t *fun, size_t index) {
    return qstr(fun->context->constants.qstr_table[index]);
}

// A call binds positionally when nothing is passed by keyword, the function
// has no star parameters, keyword-only parameters or keyword defaults, and
// the n_given values (prefix and arguments) cover at least the parameters
// without a default and at most all of them.
constexpr size_t NAMED_BINDING_FLAGS = GK_SCOPE_FLAG_VARARGS | GK_SCOPE_FLAG_VARKEYWORDS | GK_SCOPE_FLAG_DEFKWARGS;
GK_ALWAYSINLINE bool binds_positionally(const gk_bytecode_prelude_t &pre, size_t n_given, size_t n_kw) {
    return n_kw == 0 && ((pre.scope_flags & NAMED_BINDING_FLAGS) | pre.n_kwonly_args) == 0 &&
           n_given <= pre.n_pos_args && n_given + pre.n_def_pos_args >= pre.n_pos_args;
}

// What binding positionally needs of a prelude.
struct positional_shape {
    size_t n_state;
    size_t n_exc_stack;
    size_t n_pos_args;
    size_t n_def_pos_args;
    const uint8_t *cells; // the cell list, after the code info
    size_t n_cell;
};

// Stores null into n <= 16 words, as a jump into a run of stores: a call
// clears a handful of slots, and a loop would spend more on counting than
// on storing (and the compiler would make a longer loop a library call
// that costs more still).
GK_ALWAYSINLINE void clear_few_words(gk_obj_t *words, size_t n) {
    gk_obj_t null = GK_OBJ_NULL;
#if defined(__OPTIMIZE_SIZE__)
    // Optimising for size, the compiler makes a null for each store; one
    // held in a register serves them all.
    __asm__("" : "+r"(null));
#endif
    switch (n) {
        case 16: words[15] = null; [[fallthrough]];
        case 15: words[14] = null; [[fallthrough]];
        case 14: words[13] = null; [[fallthrough]];
        case 13: words[12] = null; [[fallthrough]];
        case 12: words[11] = null; [[fallthrough]];
        case 11: words[10] = null; [[fallthrough]];
        case 10: words[9] = null; [[fallthrough]];
        case 9: words[8] = null; [[fallthrough]];
        case 8: words[7] = null; [[fallthrough]];
        case 7: words[6] = null; [[fallthrough]];
        case 6: words[5] = null; [[fallthrough]];
        case 5: words[4] = null; [[fallthrough]];
        case 4: words[3] = null; [[fallthrough]];
        case 3: words[2] = null; [[fallthrough]];
        case 2: words[1] = null; [[fallthrough]];
        case 1: words[0] = null; [[fallthrough]];
        default: break;
    }
}

// The same for any n, sixteen words at a time.
GK_ALWAYSINLINE void clear_words(gk_obj_t *words, size_t n) {
    for (; n > 16; n -= 16, words += 16) {
        clear_few_words(words, 16);
    }
    clear_few_words(words, n);
}

// Stores the n <= 3 values of src at top, top - 1, ... (parameters lie in
// falling slots), as clear_few_words does.
GK_ALWAYSINLINE void copy_few_reversed(gk_obj_t *top, const gk_obj_t *src, size_t n) {
    switch (n) {
        case 3: top[-2] = src[2]; [[fallthrough]];
        case 2: top[-1] = src[1]; [[fallthrough]];
        case 1: top[0] = src[0]; [[fallthrough]];
        default: break;
    }
}

// The record of a call that binds positionally, as the general binding
// makes it: parameter i (in state[n_state - 1 - i]) gets prefix value i,
// then the arguments, then the defaults of the parameters left; every other
// slot is null; captured locals become cells holding their value.
GK_ALWAYSINLINE gk_code_state_t *bind_positional(gk_obj_fun_bc_t *fun, const positional_shape &shape,
                                                  size_t n_prefix, const gk_obj_t *prefix, size_t n_args,
                                                  const gk_obj_t *args) {
    const size_t n_state = shape.n_state;
    size_t words = gk_code_state_words(n_state, shape.n_exc_stack);
    gk_code_state_t *code_state = static_cast<gk_code_state_t *>(gk_pystack_alloc(words * sizeof(gk_obj_t)));
    code_state->fun_bc = fun;
    code_state->sp = &code_state->state[0] - 1;
    code_state->n_state = uint16_t(n_state);
    code_state->exc_sp_idx = 0;
    clear_words(code_state->state, n_state - shape.n_pos_args);
    gk_obj_t *param = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_prefix; ++i) {
        *param-- = prefix[i];
    }
    for (size_t i = 0; i < n_args; ++i) {
        *param-- = args[i];
    }
    // Defaults cover the last n_def_pos_args parameters.
    size_t n_missing = shape.n_pos_args - n_prefix - n_args;
    const gk_obj_t *def = fun->extra_args + shape.n_def_pos_args - n_missing;
    for (size_t i = 0; i < n_missing; ++i) {
        *param-- = def[i];
    }
    const uint8_t *cells = shape.cells;
    for (size_t c = 0; c < shape.n_cell; c++) {
        gk_obj_t &local = code_state->state[n_state - 1 - cells[c]];
        local = gk_obj_new_cell(local);
    }
    code_state->ip = cells + shape.n_cell;
    return code_state;
}

// Runs a bound record with the function's module globals current, frees it
// and returns the result or raises the exception that escaped.
GK_ALWAYSINLINE gk_obj_t run_code_state(gk_obj_fun_bc_t *fun, gk_code_state_t *code_state) {
    gk_obj_dict_t *old_globals = GK_STATE_THREAD(dict_globals);
    code_state->old_globals = old_globals;
    GK_STATE_THREAD(dict_globals) = fun->context->globals;
    gk_vm_return_kind_t kind = gk_execute_bytecode(code_state, GK_OBJ_NULL);
    GK_STATE_THREAD(dict_globals) = old_globals;

    gk_obj_t result = kind == GK_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];
    gk_pystack_free(code_state);
    if (GK_UNLIKELY(kind != GK_VM_RETURN_NORMAL)) {
        nlr_raise(result);
    }
    return result;
}

// Every call but the commonest. Out of line, so that the commonest call
// keeps its few values in registers and its frame small.
GK_NOINLINE gk_obj_t call_general(gk_obj_fun_bc_t *fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args,
                                  size_t n_kw, const gk_obj_t *args);

// A call with nothing passed by keyword that binds positionally without
// being of the commonest shape below: a signature or size of two bytes
// (more parameters or state slots, longer code info), a default for a
// missing parameter, captured locals. The prelude is read here directly,
// keeping few values live (the general decode spills them all); any other
// call is call_general's. The record is what bind_positional makes.
GK_NOINLINE gk_obj_t call_positional(gk_obj_fun_bc_t *fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args,
                                     const gk_obj_t *args) {
    const uint8_t *p = fun->bytecode;
    // Signature: S3..0 E0 A1..0, and a second byte F0 S5..4 K0 A2 E1 D0.
    size_t z0 = p[0];
    size_t ext = 0;
    if (z0 & 0x80) {
        ext = p[1];
        if (ext & 0xc8) { // a third byte, scope flags or a keyword-only parameter
            return call_general(fun, n_prefix, prefix, n_args, 0, args);
        }
        ++p;
    }
    ++p;
    size_t n_pos = (z0 & 3) | (ext & 4);
    size_t n_given = n_prefix + n_args;
    size_t n_missing = n_pos - n_given;
    if (n_given > n_pos || n_missing > (ext & 1)) {
        return call_general(fun, n_prefix, prefix, n_args, 0, args);
    }
    // Size: I5..0 C0, and a second byte I11..6 C1.
    size_t s0 = p[0];
    size_t s1 = 0;
    if (s0 & 0x80) {
        s1 = p[1];
        if (s1 & 0x80) {
            return call_general(fun, n_prefix, prefix, n_args, 0, args);
        }
        ++p;
    }
    ++p;
    const size_t n_state = (((z0 >> 3) & 0xf) | (ext & 0x30)) + 1;
    size_t words = gk_code_state_words(n_state, ((z0 >> 2) & 1) | (ext & 2));
    gk_code_state_t *code_state = static_cast<gk_code_state_t *>(gk_pystack_alloc(words * sizeof(gk_obj_t)));
    code_state->fun_bc = fun;
    code_state->sp = &code_state->state[0] - 1;
    code_state->n_state = uint16_t(n_state);
    code_state->exc_sp_idx = 0;
    clear_words(code_state->state, n_state - n_pos);
    gk_obj_t *param = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_prefix; ++i) {
        *param-- = prefix[i];
    }
    for (size_t i = 0; i < n_args; ++i) {
        *param-- = args[i];
    }
    if (n_missing != 0) {
        *param = fun->extra_args[0]; // the one default a short signature has
    }
    const uint8_t *cells = p + (((s0 >> 1) & 0x3f) | ((s1 >> 1) << 6));
    size_t n_cell = (s0 & 1) | ((s1 & 1) << 1);
    for (size_t c = 0; c < n_cell; c++) {
        gk_obj_t &local = code_state->state[n_state - 1 - cells[c]];
        local = gk_obj_new_cell(local);
    }
    code_state->ip = cells + n_cell;
    return run_code_state(fun, code_state);
}

// The body of a call of a bytecode function, with n_prefix values ahead of
// the caller's arguments.
GK_ALWAYSINLINE gk_obj_t call_fun_bc(gk_obj_fun_bc_t *fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args,
                                     size_t n_kw, const gk_obj_t *args) {
    gk_cstack_check();
    // The commonest call, read straight from a one-byte signature (S3..0 E0
    // A1..0: no flags, keyword-only parameters or defaults) and a one-byte
    // size (I5..0 C0) with no cell: exactly the positional parameters. The
    // record is what bind_positional makes of it, with fewer steps.
    const uint8_t *bytecode = fun->bytecode;
    size_t sig = bytecode[0], size = bytecode[1];
    size_t n_given = n_prefix + n_args;
    if (GK_LIKELY(!(((sig | size) & 0x80) | (size & 1)) && n_kw == 0 && n_given == (sig & 3))) {
        size_t n_state = ((sig >> 3) & 0xf) + 1;
        size_t words = gk_code_state_words(n_state, (sig >> 2) & 1);
        gk_code_state_t *code_state = static_cast<gk_code_state_t *>(gk_pystack_alloc(words * sizeof(gk_obj_t)));
        code_state->fun_bc = fun;
        code_state->ip = bytecode + 2 + (size >> 1);
        code_state->sp = &code_state->state[0] - 1;
        code_state->n_state = uint16_t(n_state);
        code_state->exc_sp_idx = 0;
        clear_few_words(code_state->state, n_state - n_given);
        gk_obj_t *param = &code_state->state[n_state - 1];
        copy_few_reversed(param, prefix, n_prefix);
        copy_few_reversed(param - n_prefix, args, n_args);
        return run_code_state(fun, code_state);
    }
    if (n_kw == 0) {
        return call_positional(fun, n_prefix, prefix, n_args, args);
    }
    return call_general(fun, n_prefix, prefix, n_args, n_kw, args);
}

gk_obj_t fun_bc_call(gk_obj_t self, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    return call_fun_bc(fun_of(self), 0, nullptr, n_args, n_kw, args);
}

// The prefix and the arguments (positional values, then keyword pairs) as
// one array, on the machine stack when small, else on the pystack (given
// back after the call, or by the enclosing region's restore on a raise).
constexpr size_t JOINED_STACK_WORDS = 8;
GK_NOINLINE gk_obj_t call_joined(gk_obj_t fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args, size_t n_kw,
                                 const gk_obj_t *args) {
    size_t n_given = n_args + 2 * n_kw;
    size_t n_total = n_prefix + n_given;
    gk_obj_t on_stack[JOINED_STACK_WORDS];
    gk_obj_t *all = n_total <= JOINED_STACK_WORDS
                        ? on_stack
                        : static_cast<gk_obj_t *>(gk_pystack_alloc(m_mul_size(n_total, sizeof(gk_obj_t))));
    for (size_t i = 0; i < n_prefix; ++i) {
        all[i] = prefix[i];
    }
    for (size_t i = 0; i < n_given; ++i) { // args may be null when there are none
        all[n_prefix + i] = args[i];
    }
    gk_obj_t result = gk_call_function_n_kw(fun, n_prefix + n_args, n_kw, all);
    if (all != on_stack) {
        gk_pystack_free(all);
    }
    return result;
}

gk_obj_t call_general(gk_obj_fun_bc_t *fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args, size_t n_kw,
                      const gk_obj_t *args) {
    gk_bytecode_prelude_t pre;
    const uint8_t *code_info = code_info_of(fun->bytecode, &pre);
    gk_code_state_t *code_state;
    if (binds_positionally(pre, n_prefix + n_args, n_kw)) {
        positional_shape shape = {pre.n_state, pre.n_exc_stack, pre.n_pos_args, pre.n_def_pos_args,
                                  code_info + pre.n_info, pre.n_cell};
        code_state = bind_positional(fun, shape, n_prefix, prefix, n_args, args);
    } else if (n_prefix != 0) {
        // Binding by name reads one array.
        return call_joined(GK_OBJ_FROM_PTR(fun), n_prefix, prefix, n_args, n_kw, args);
    } else {
        size_t words = gk_code_state_words(pre.n_state, pre.n_exc_stack);
        code_state = static_cast<gk_code_state_t *>(gk_pystack_alloc(words * sizeof(gk_obj_t)));
        code_state->fun_bc = fun;
        code_state->n_state = uint16_t(pre.n_state);
        setup_code_state_from_prelude(code_state, pre, code_info, n_args, n_kw, args);
    }
    return run_code_state(fun, code_state);
}

void fun_bc_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t) {
    gk_printf(print, "<function %q at %p>", gk_obj_fun_get_name(o), GK_OBJ_TO_PTR(o));
}

}  // namespace

void gk_obj_fun_bc_attr(gk_obj_t self, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return; // store or delete: not supported
    }
    if (attr == GK_QSTR___name__) {
        dest[0] = GK_OBJ_NEW_QSTR(gk_obj_fun_get_name(self));
    } else if (attr == GK_QSTR___globals__) {
        dest[0] = GK_OBJ_FROM_PTR(fun_of(self)->context->globals);
    }
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_fun_bc, GK_QSTR_function, GK_TYPE_FLAG_BINDS_SELF,
                         print, fun_bc_print,
                         call, fun_bc_call,
                         attr, gk_obj_fun_bc_attr);

// The interpreter's method call: a bytecode function is bound here, with no
// frame between the caller's loop and the callee's; any other callable gets
// its call slot (the runtime's function raises for an object without one).
gk_obj_t gk_call_method_n_kw(size_t n_args, size_t n_kw, const gk_obj_t *args) {
    size_t has_self = args[1] != GK_OBJ_NULL;
    gk_obj_t fun = args[0];
    const gk_obj_t *first = args + 2 - has_self;
    const gk_obj_type_t *type = gk_obj_get_type(fun);
    if (type == &gk_type_fun_bc) {
        return call_fun_bc(fun_of(fun), 0, nullptr, n_args + has_self, n_kw, first);
    }
    if (GK_LIKELY(GK_OBJ_TYPE_HAS_SLOT(type, call))) {
        return GK_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args + has_self, n_kw, first);
    }
    return gk_call_function_n_kw(fun, n_args + has_self, n_kw, first);
}

gk_obj_t gk_call_function_prefixed(gk_obj_t fun, size_t n_prefix, const gk_obj_t *prefix, size_t n_args, size_t n_kw,
                                   const gk_obj_t *args) {
    if (gk_obj_is_exact_type(fun, &gk_type_fun_bc)) {
        return call_fun_bc(fun_of(fun), n_prefix, prefix, n_args, n_kw, args);
    }
    return call_joined(fun, n_prefix, prefix, n_args, n_kw, args);
}

gk_obj_t gk_obj_new_fun_bc_of_type(const gk_obj_type_t *type, const gk_obj_t *def_args, const uint8_t *bytecode,
                                   const gk_module_context_t *context, gk_raw_code_t *const *child_table) {
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    gk_obj_tuple_t *def_pos_args = nullptr;
    gk_obj_t def_kw_args = GK_OBJ_NULL;
    if (def_args != nullptr && def_args[0] != GK_OBJ_NULL && def_args[0] != gk_const_none) {
        def_pos_args = static_cast<gk_obj_tuple_t *>(GK_OBJ_TO_PTR(def_args[0]));
        n_def_args = gk_obj_is_exact_type(def_args[0], &gk_type_tuple) ? def_pos_args->len : 0;
        n_extra_args = n_def_args;
    }
    if (def_args != nullptr && def_args[1] != GK_OBJ_NULL && def_args[1] != gk_const_none) {
        def_kw_args = def_args[1];
        n_extra_args += 1;
    }
    // Binding reads exactly the defaults the signature announces, so a
    // function block from a damaged or crafted compiled file must not get
    // fewer (or other kinds of) defaults than it declares.
    // A one-byte signature declares no defaults of either kind: a function
    // made without any needs no decode to match it.
    if (def_pos_args != nullptr || def_kw_args != GK_OBJ_NULL || (bytecode[0] & 0x80)) {
        gk_bytecode_prelude_t prelude;
        code_info_of(bytecode, &prelude);
        bool has_kw_dict = (prelude.scope_flags & GK_SCOPE_FLAG_DEFKWARGS) != 0;
        if ((def_pos_args != nullptr && !gk_obj_is_exact_type(def_args[0], &gk_type_tuple)) ||
            (def_kw_args != GK_OBJ_NULL && !gk_obj_is_exact_type(def_kw_args, &gk_type_dict)) ||
            n_def_args != prelude.n_def_pos_args || (def_kw_args != GK_OBJ_NULL) != has_kw_dict) {
            gk_raise_ValueError(GK_ERROR_TEXT("function defaults don't match its signature"));
        }
    }
    gk_obj_fun_bc_t *o = gk_obj_malloc_var(gk_obj_fun_bc_t, extra_args, gk_obj_t, n_extra_args, type);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (def_pos_args != nullptr) {
        memcpy(o->extra_args, def_pos_args->items, n_def_args * sizeof(gk_obj_t));
    }
    if (def_kw_args != GK_OBJ_NULL) {
        o->extra_args[n_def_args] = def_kw_args;
    }
    return GK_OBJ_FROM_PTR(o);
}

qstr gk_obj_fun_get_name(gk_obj_t fun) {
    if (gk_obj_is_exact_type(fun, &gk_type_closure)) {
        fun = gk_obj_cast<gk_obj_closure_t>(fun)->fun;
    }
    const gk_obj_fun_bc_t *f = fun_of(fun);
    gk_bytecode_prelude_t prelude;
    const uint8_t *info = code_info_of(f->bytecode, &prelude);
    return qstr_at(f, gk_decode_uint(&info));
}

size_t gk_code_state_words_of(const gk_obj_fun_bc_t *fun_bc) {
    gk_bytecode_prelude_t prelude;
    code_info_of(fun_bc->bytecode, &prelude);
    return gk_code_state_words(prelude.n_state, prelude.n_exc_stack);
}

void gk_setup_code_state(gk_code_state_t *code_state, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_bytecode_prelude_t prelude;
    const uint8_t *code_info = code_info_of(code_state->fun_bc->bytecode, &prelude);
    setup_code_state_from_prelude(code_state, prelude, code_info, n_args, n_kw, args);
}

namespace {

// A name's index in the code info, inline for the one-byte form.
GK_ALWAYSINLINE size_t decode_index(const uint8_t **p) {
    size_t b = **p;
    if (GK_LIKELY(!(b & 0x80))) {
        ++*p;
        return b;
    }
    return gk_decode_uint(p);
}

// Parameter names a binding by keyword reads into an array first.
constexpr size_t PARAM_NAMES_HELD = 16;

// Binds the arguments of a call into a fresh code state, from the prelude of
// its function already decoded (a call decodes it once, for both the frame
// size and the binding).
void setup_code_state_from_prelude(gk_code_state_t *code_state, const gk_bytecode_prelude_t &prelude,
                                   const uint8_t *code_info, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_obj_fun_bc_t *self = code_state->fun_bc;
    const size_t n_state = prelude.n_state;
    const size_t n_pos_args = prelude.n_pos_args;
    const size_t n_kwonly_args = prelude.n_kwonly_args;
    const size_t n_def_pos_args = prelude.n_def_pos_args;
    const size_t scope_flags = prelude.scope_flags;
    const gk_obj_t *kw_pairs = args + n_args;

    code_state->ip = code_info;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    memset(code_state->state, 0, n_state * sizeof(gk_obj_t));

    // Parameter i lives at fastn[-i].
    gk_obj_t *fastn = &code_state->state[n_state - 1];

    // Captured locals become cells holding their current value (a captured
    // parameter keeps its argument); ip then points past the cell list.
    const uint8_t *cells = code_info + prelude.n_info;

    // The commonest call: exactly the positional parameters, nothing by
    // keyword, no star parameters or keyword-only defaults. The general
    // binding below would only copy the arguments.
    constexpr size_t general_flags = GK_SCOPE_FLAG_VARARGS | GK_SCOPE_FLAG_VARKEYWORDS | GK_SCOPE_FLAG_DEFKWARGS;
    if (n_kw == 0 && n_args == n_pos_args && n_kwonly_args == 0 && (scope_flags & general_flags) == 0) {
        for (size_t i = 0; i < n_args; i++) {
            fastn[-gk_int_t(i)] = args[i];
        }
        for (size_t c = 0; c < prelude.n_cell; c++) {
            gk_obj_t &local = fastn[-gk_int_t(cells[c])];
            local = gk_obj_new_cell(local);
        }
        code_state->ip = cells + prelude.n_cell;
        return;
    }
    gk_obj_t *var_pos_slot = &fastn[-gk_int_t(n_pos_args + n_kwonly_args)];
    gk_obj_t *var_kw_slot = var_pos_slot - ((scope_flags & GK_SCOPE_FLAG_VARARGS) ? 1 : 0);
    const gk_obj_t *def_pos = self->extra_args;
    // Defaults cover the last n_def_pos_args positional parameters.
    const size_t first_default = n_pos_args - n_def_pos_args;
    gk_obj_t def_kw_dict = (scope_flags & GK_SCOPE_FLAG_DEFKWARGS) ? self->extra_args[n_def_pos_args] : GK_OBJ_NULL;

    if (n_args > n_pos_args) {
        if (!(scope_flags & GK_SCOPE_FLAG_VARARGS)) {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    int(n_pos_args), int(n_args));
        }
        *var_pos_slot = gk_obj_new_tuple(n_args - n_pos_args, args + n_pos_args);
        n_args = n_pos_args;
    } else {
        if (scope_flags & GK_SCOPE_FLAG_VARARGS) {
            *var_pos_slot = gk_const_empty_tuple;
        }
        if (n_kw == 0 && def_kw_dict == GK_OBJ_NULL) {
            if (n_args < first_default) {
                gk_raise_TypeError_varg(GK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                        int(first_default), int(n_args));
            }
            for (size_t i = n_args; i < n_pos_args; i++) {
                fastn[-gk_int_t(i)] = def_pos[i - first_default];
            }
        }
    }
    for (size_t i = 0; i < n_args; i++) {
        fastn[-gk_int_t(i)] = args[i];
    }

    if (n_kw != 0 || def_kw_dict != GK_OBJ_NULL) {
        gk_obj_t dict = GK_OBJ_NULL;
        if (scope_flags & GK_SCOPE_FLAG_VARKEYWORDS) {
            dict = gk_obj_new_dict(n_kw);
            *var_kw_slot = dict;
        }
        // Parameter names follow the function name in the code info: read
        // once, when there are few (else again for each keyword).
        const uint8_t *names = code_info;
        gk_decode_uint(&names);
        const size_t n_params = n_pos_args + n_kwonly_args;
        qstr param_names[PARAM_NAMES_HELD];
        const bool names_held = n_params <= PARAM_NAMES_HELD;
        if (names_held) {
            const uint8_t *p = names;
            for (size_t j = 0; j < n_params; j++) {
                param_names[j] = qstr_at(self, decode_index(&p));
            }
        }
        for (size_t k = 0; k < n_kw; k++) {
            gk_obj_t name = kw_pairs[2 * k];
            gk_obj_t value = kw_pairs[2 * k + 1];
            qstr name_qstr = gk_obj_str_get_qstr(name);
            const uint8_t *p = names;
            bool matched = false;
            for (size_t j = 0; j < n_params; j++) {
                if ((names_held ? param_names[j] : qstr_at(self, decode_index(&p))) == name_qstr) {
                    if (fastn[-gk_int_t(j)] != GK_OBJ_NULL) {
                        gk_raise_TypeError_varg(GK_ERROR_TEXT("function got multiple values for argument '%q'"),
                                                name_qstr);
                    }
                    fastn[-gk_int_t(j)] = value;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            if (dict == GK_OBJ_NULL) {
                gk_raise_TypeError_varg(GK_ERROR_TEXT("unexpected keyword argument '%q'"), name_qstr);
            }
            gk_map_elem_t *elem = gk_map_lookup(gk_obj_dict_get_map(dict), name, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (elem->value != GK_OBJ_NULL) {
                gk_raise_TypeError_varg(GK_ERROR_TEXT("function got multiple values for argument '%q'"), name_qstr);
            }
            elem->value = value;
        }

        for (size_t i = first_default; i < n_pos_args; i++) {
            if (fastn[-gk_int_t(i)] == GK_OBJ_NULL) {
                fastn[-gk_int_t(i)] = def_pos[i - first_default];
            }
        }
        for (size_t i = n_pos_args; i-- > 0;) {
            if (fastn[-gk_int_t(i)] == GK_OBJ_NULL) {
                gk_raise_TypeError_varg(GK_ERROR_TEXT("function missing required positional argument #%d"), int(i));
            }
        }
        // Names of the keyword-only parameters follow the positional ones.
        const uint8_t *p = names;
        if (!names_held) {
            for (size_t j = 0; j < n_pos_args; j++) {
                decode_index(&p);
            }
        }
        for (size_t j = 0; j < n_kwonly_args; j++) {
            qstr name = names_held ? param_names[n_pos_args + j] : qstr_at(self, decode_index(&p));
            gk_obj_t &slot = fastn[-gk_int_t(n_pos_args + j)];
            if (slot != GK_OBJ_NULL) {
                continue;
            }
            gk_map_elem_t *elem = def_kw_dict == GK_OBJ_NULL
                                      ? nullptr
                                      : gk_map_lookup(gk_obj_dict_get_map(def_kw_dict), GK_OBJ_NEW_QSTR(name),
                                                      GK_MAP_LOOKUP);
            if (elem == nullptr) {
                gk_raise_TypeError_varg(GK_ERROR_TEXT("function missing required keyword argument '%q'"), name);
            }
            slot = elem->value;
        }
    } else {
        if (n_kwonly_args != 0) {
            gk_raise_TypeError(GK_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (scope_flags & GK_SCOPE_FLAG_VARKEYWORDS) {
            *var_kw_slot = gk_obj_new_dict(0);
        }
    }

    for (size_t c = 0; c < prelude.n_cell; c++) {
        gk_obj_t &local = fastn[-gk_int_t(cells[c])];
        local = gk_obj_new_cell(local);
    }
    code_state->ip = cells + prelude.n_cell;
}

}  // namespace

gk_obj_t gk_make_function_from_proto_fun(const gk_raw_code_t *rc, const gk_module_context_t *context,
                                         const gk_obj_t *def_args) {
    const gk_obj_type_t *type = &gk_type_fun_bc;
    if (rc->is_generator) {
        type = rc->is_async ? &gk_type_coro_wrap : &gk_type_gen_wrap;
        if (type == nullptr) {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("generators not available"));
        }
    }
    return gk_obj_new_fun_bc_of_type(type, def_args, rc->fun_data, context, rc->children);
}

gk_obj_t gk_make_closure_from_proto_fun(const gk_raw_code_t *rc, const gk_module_context_t *context,
                                        size_t n_closed_over, const gk_obj_t *args) {
    gk_obj_t fun;
    if (n_closed_over & 0x100) {
        fun = gk_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = gk_make_function_from_proto_fun(rc, context, nullptr);
    }
    return gk_obj_new_closure(fun, n_closed_over & 0xff, args);
}
