// The bytecode interpreter: one activation of a compiled function.
//
// gk_execute_bytecode runs the opcodes of one gk_code_state_t until the
// function returns, yields or lets an exception escape. The loop keeps ip and
// sp in locals and stores ip into the record before every instruction, so an
// exception caught by the protected region around the loop knows where it
// came from. Dispatch is a computed jump
// through a label table indexed by the opcode byte's entry (a switch where
// the compiler lacks computed jumps); the multi-opcode ranges hold their
// value in the opcode. Rare, bulky work lives in helpers (not inlined) so
// that the loop's machine frame stays small, which matters
// because every Python call nests one.
//
// Blocks: SETUP_EXCEPT/SETUP_FINALLY/SETUP_WITH push a gk_exc_stack_t entry.
// An entry stays while its handler runs (its handler address is then at or
// before ip), and POP_EXCEPT_JUMP or END_FINALLY drop it. A finally or with
// exit block run for a reason other than an exception finds an unwind marker
// on top of the stack: None (fall through), small int -1 (continue a return,
// the value below it) or n >= 0 (continue an unwinding jump with n entries
// left, the destination below it).
#include "py/codestate.h"

#include <cstring>

#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objmodule.h"
#include "py/objrange.h"
#include "py/objtype.h"
#include "py/emitglue.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/namecache.h"
#include "py/stackctrl.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/translate/translate.h"

// Helpers of the loop that are inlined into it in optimised builds only: an
// unoptimised build keeps every local of every inlined copy in the loop's
// frame, one per Python call.
#if defined(__OPTIMIZE__)
#define VM_INLINE GK_ALWAYSINLINE
#else
#define VM_INLINE inline
#endif

namespace {

// The content word of a cell object (base, obj).
inline gk_obj_t &cell_content(gk_obj_t cell) { return static_cast<gk_obj_t *>(GK_OBJ_TO_PTR(cell))[1]; }

// A vuint operand longer than one byte: its value, and its length in the
// high word (a pair of registers, not memory, on the way back).
GK_NOINLINE uint64_t decode_long_uint(const uint8_t *start) {
    const uint8_t *p = start;
    size_t v = gk_decode_uint(&p);
    return uint64_t(v) | uint64_t(p - start) << 32;
}

// A vuint operand; most fit one byte, which is read inline. The loop's ip
// never has its address taken: that would keep it in memory for the whole
// loop, and give every inlined copy a stack slot of its own.
inline size_t decode_uint(const uint8_t *&ip) {
    size_t v = *ip;
    if (GK_LIKELY(!(v & 0x80))) {
        ++ip;
        return v;
    }
    uint64_t r = decode_long_uint(ip);
    ip += size_t(r >> 32);
    return size_t(r);
}

// A signed vuint operand (sign from bit 6 of the first byte), read inline
// whatever its length: constants past two bytes (loop bounds, moduli) are
// common in loops, and a call per execution cost more than the decoding.
VM_INLINE gk_int_t decode_sint(const uint8_t *&ip) {
    const uint8_t *p = ip;
    gk_uint_t v = (*p & 0x40) ? ~gk_uint_t(0) : 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    ip = p;
    return gk_int_t(v);
}

[[noreturn]] void raise_unbound_local() {
    gk_raise_msg(&gk_type_NameError, GK_ERROR_TEXT("local variable referenced before assignment"));
}

// Skips the prelude and code info of a function block; also gives the code
// info start and length when asked.
const uint8_t *skip_prelude(const uint8_t *bc, gk_bytecode_prelude_t *prelude, const uint8_t **code_info) {
    gk_decode_prelude(&bc, prelude);
    if (code_info) {
        *code_info = bc;
    }
    return bc + prelude->n_info + prelude->n_cell;
}

// Line of the instruction at `ip`, from the line table.
size_t source_line(const uint8_t *bytecode, const uint8_t *ip, qstr *block_name,
                   const gk_module_constants_t *constants) {
    gk_bytecode_prelude_t prelude;
    const uint8_t *info;
    const uint8_t *code = skip_prelude(bytecode, &prelude, &info);
    const uint8_t *info_end = info + prelude.n_info;
    *block_name = constants->qstr_table[gk_decode_uint(&info)];
    for (size_t i = 0; i < prelude.n_pos_args + prelude.n_kwonly_args; ++i) {
        gk_decode_uint(&info);
    }
    size_t offset = size_t(ip - code);
    size_t line = 1;
    while (info < info_end) {
        size_t bytes, lines;
        gk_decode_line_step(&info, &bytes, &lines);
        if (offset < bytes) {
            break;
        }
        offset -= bytes;
        line += lines;
    }
    return line;
}

// Raises the pending exception (which is set).
[[noreturn]] GK_NOINLINE void raise_pending() {
    gk_obj_t pending = GK_STATE_THREAD(gk_pending_exception);
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    // The pre-built interrupt objects are raised again and again: each
    // raise starts with an empty traceback.
    if (pending == GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception)) ||
        pending == GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_reload_exception))) {
        gk_obj_exception_clear_traceback(pending);
    }
    nlr_raise(pending);
}

// Background work and the pending exception, at a service point: two
// tests of a word each when there is nothing to do.
VM_INLINE void service_point() {
    background_callback_service();
    if (GK_UNLIKELY(GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL)) {
        raise_pending();
    }
}

// The exception being handled by the innermost block that has one.
GK_NOINLINE gk_obj_t handled_exception(gk_exc_stack_t *exc_stack, gk_exc_stack_t *exc_sp) {
    for (gk_exc_stack_t *e = exc_sp; e >= exc_stack; --e) {
        if (e->prev_exc != GK_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return GK_OBJ_NULL;
}

GK_NOINLINE void set_context(gk_obj_t exc, gk_obj_t context) {
    if (context != GK_OBJ_NULL && context != exc && gk_obj_is_exception_instance(exc)) {
        gk_obj_exception_get_native(exc)->context = context;
    }
}

// RAISE_FROM: the exception to raise, its cause set. The cause must be None
// or an exception (a class is instantiated); anything else is refused with
// a TypeError, as storing it in __cause__ would be.
GK_NOINLINE gk_obj_t raise_from(gk_obj_t exc, gk_obj_t cause) {
    if (!gk_obj_is_exception_type(exc) && !gk_obj_is_exception_instance(exc)) {
        return gk_make_raise_obj(exc); // the TypeError of a bad raise
    }
    exc = gk_make_raise_obj(exc);
    if (cause == gk_const_none) {
        cause = GK_OBJ_NULL;
    } else if (gk_obj_is_exception_type(cause) || gk_obj_is_exception_instance(cause)) {
        cause = gk_make_raise_obj(cause);
    } else {
        return gk_obj_new_exception_msg(&gk_type_TypeError, GK_ERROR_TEXT("exception causes must derive from BaseException"));
    }
    gk_obj_exception_t *rec = gk_obj_exception_get_native(exc);
    rec->cause = cause;
    rec->suppress_context = true;
    return exc;
}

GK_NOINLINE gk_obj_t build_slice(gk_obj_t *items, size_t n) {
    return gk_obj_new_slice(items[0], items[1], n == 3 ? items[2] : gk_const_none);
}

// MAKE_FUNCTION*/MAKE_CLOSURE*: the function object of child `index`.
GK_NOINLINE gk_obj_t make_function(const gk_obj_fun_bc_t *fun, size_t index, const gk_obj_t *def_args) {
    return gk_make_function_from_proto_fun(fun->child_table[index], fun->context, def_args);
}

// WITH_CLEANUP: sp[0] is the reason, the exit method and self lie below it
// (below the return value or jump destination too when the reason is an
// unwind marker). The exit slots are removed; returns the new top of stack,
// where the reason (None for a suppressed exception) is left.
GK_NOINLINE gk_obj_t *with_cleanup(gk_obj_t *sp) {
    gk_obj_t reason = sp[0];
    if (gk_obj_is_small_int(reason)) {
        gk_obj_t call[5] = {sp[-3], sp[-2], gk_const_none, gk_const_none, gk_const_none};
        gk_call_method_n_kw(3, 0, call);
        sp[-3] = sp[-1];
        sp[-2] = reason;
        return sp - 2;
    }
    gk_obj_t call[5] = {sp[-2], sp[-1], gk_const_none, gk_const_none, gk_const_none};
    if (reason == gk_const_none) {
        gk_call_method_n_kw(3, 0, call);
    } else {
        call[2] = GK_OBJ_FROM_PTR(gk_obj_get_type(reason));
        call[3] = reason;
        if (gk_obj_is_true(gk_call_method_n_kw(3, 0, call))) {
            reason = gk_const_none;
        }
    }
    sp -= 2;
    sp[0] = reason;
    return sp;
}

// SETUP_WITH: TOS is the manager; leaves exit, self, and the enter result.
GK_NOINLINE gk_obj_t *setup_with(gk_obj_t *sp) {
    gk_obj_t manager = sp[0];
    gk_obj_t enter[2];
    gk_load_method(manager, GK_QSTR___exit__, sp);
    gk_load_method(manager, GK_QSTR___enter__, enter);
    gk_obj_t result = gk_call_method_n_kw(0, 0, enter);
    sp[2] = result;
    return sp + 2;
}

// The stack slice fast path: BUILD_SLICE followed (`next`) by a
// subscription of an object that allows a slice built on the machine stack.
// Returns the new top of stack, the caller then steps over the
// subscription; null when the path does not apply.
GK_NOINLINE gk_obj_t *stack_slice_subscr(gk_obj_t *sp, size_t n, uint8_t next) {
    if (next != GK_BC_LOAD_SUBSCR && next != GK_BC_STORE_SUBSCR) {
        return nullptr;
    }
    gk_obj_t *items = sp - (n - 1);
    gk_obj_t base = items[-1];
    if (!(gk_obj_get_type(base)->flags & GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE)) {
        return nullptr;
    }
    gk_obj_slice_t slice = {{&gk_type_slice}, items[0], items[1], n == 3 ? items[2] : gk_const_none};
    if (next == GK_BC_LOAD_SUBSCR) {
        gk_obj_t r = gk_obj_subscr(base, GK_OBJ_FROM_PTR(&slice), GK_OBJ_SENTINEL);
        sp = items - 1;
        sp[0] = r;
    } else {
        // value, base, start, stop[, step]
        gk_obj_subscr(base, GK_OBJ_FROM_PTR(&slice), items[-2]);
        sp = items - 3;
    }
    return sp;
}

GK_NOINLINE gk_obj_t *unpack_ex(gk_obj_t *sp, size_t counts) {
    size_t n = (counts & 0xff) + ((counts >> 8) & 0xff) + 1;
    gk_obj_t seq = sp[0];
    gk_unpack_ex(seq, counts, sp);
    return sp + n - 1;
}

// Binary operations the loop answers without the generic dispatch: both
// operands small ints or floats (no subclass can be involved), and a result
// that needs no allocation. Null leaves the operation to gk_binary_op, which
// gives the same answer by the longer way. (Results are returned rather than
// stored through a pointer: the handlers inline these many times, and a
// local whose address is taken costs stack in the sanitizer build.)

// Comparisons of two numbers of one kind; null for other operators.
template <class T>
GK_ALWAYSINLINE gk_obj_t compare_numbers(gk_binary_op_t op, T a, T b) {
    switch (op) {
        case GK_BINARY_OP_LESS:
            return GK_OBJ_NEW_BOOL(a < b);
        case GK_BINARY_OP_MORE:
            return GK_OBJ_NEW_BOOL(a > b);
        case GK_BINARY_OP_EQUAL:
            return GK_OBJ_NEW_BOOL(a == b);
        case GK_BINARY_OP_LESS_EQUAL:
            return GK_OBJ_NEW_BOOL(a <= b);
        case GK_BINARY_OP_MORE_EQUAL:
            return GK_OBJ_NEW_BOOL(a >= b);
        case GK_BINARY_OP_NOT_EQUAL:
            return GK_OBJ_NEW_BOOL(a != b);
        default:
            return GK_OBJ_NULL;
    }
}

GK_ALWAYSINLINE gk_obj_t small_int_result(gk_int_t r) {
    if (r < GK_SMALL_INT_MIN || r > GK_SMALL_INT_MAX) {
        return GK_OBJ_NULL;
    }
    return GK_OBJ_NEW_SMALL_INT(r);
}

GK_ALWAYSINLINE gk_obj_t small_int_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    // Both small ints: bit 0 set in both words.
    if (!(lhs & rhs & 1)) {
        return GK_OBJ_NULL;
    }
    gk_int_t a = GK_OBJ_SMALL_INT_VALUE(lhs), b = GK_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
        case GK_BINARY_OP_ADD:
        case GK_BINARY_OP_INPLACE_ADD:
            return small_int_result(a + b);
        case GK_BINARY_OP_SUBTRACT:
        case GK_BINARY_OP_INPLACE_SUBTRACT:
            return small_int_result(a - b);
        case GK_BINARY_OP_MULTIPLY:
        case GK_BINARY_OP_INPLACE_MULTIPLY: {
            int64_t r = int64_t(a) * b;
            return r < GK_SMALL_INT_MIN || r > GK_SMALL_INT_MAX ? GK_OBJ_NULL : GK_OBJ_NEW_SMALL_INT(gk_int_t(r));
        }
        case GK_BINARY_OP_FLOOR_DIVIDE:
        case GK_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case GK_BINARY_OP_MODULO:
        case GK_BINARY_OP_INPLACE_MODULO: {
            if (b <= 0) {
                return GK_OBJ_NULL;  // zero raises, negatives take the sign rules: the generic path
            }
            // Floor division by a positive divisor: a negative remainder
            // moves up by one divisor. Both stay in the small range.
            gk_int_t q = a / b, r = a % b;
            if (r < 0) {
                q -= 1;
                r += b;
            }
            bool floor = op == GK_BINARY_OP_FLOOR_DIVIDE || op == GK_BINARY_OP_INPLACE_FLOOR_DIVIDE;
            return GK_OBJ_NEW_SMALL_INT(floor ? q : r);
        }
        case GK_BINARY_OP_AND:
        case GK_BINARY_OP_INPLACE_AND:
            return GK_OBJ_NEW_SMALL_INT(a & b);
        case GK_BINARY_OP_OR:
        case GK_BINARY_OP_INPLACE_OR:
            return GK_OBJ_NEW_SMALL_INT(a | b);
        case GK_BINARY_OP_XOR:
        case GK_BINARY_OP_INPLACE_XOR:
            return GK_OBJ_NEW_SMALL_INT(a ^ b);
        case GK_BINARY_OP_RSHIFT:
        case GK_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                return GK_OBJ_NULL;  // the generic path raises
            }
            return GK_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case GK_BINARY_OP_TRUE_DIVIDE:
        case GK_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b == 0) {
                return GK_OBJ_NULL;  // the generic path raises
            }
            return gk_obj_new_float(gk_float_t(a) / gk_float_t(b));
        case GK_BINARY_OP_LSHIFT:
        case GK_BINARY_OP_INPLACE_LSHIFT:
            // A result that leaves the small range, and every shift by 31 or
            // more, is the generic path's (so is a negative count's error).
            if (b < 0 || b >= 31 || (GK_SMALL_INT_MAX >> b) < a || a < (GK_SMALL_INT_MIN >> b)) {
                return GK_OBJ_NULL;
            }
            return GK_OBJ_NEW_SMALL_INT(gk_int_t(gk_uint_t(a) << b));
        default:
            return compare_numbers(op, a, b);
    }
}

// `a * b % m` with small a and b whose product leaves the small range and a
// positive small constant m: the product fits 64 bits, so the remainder is
// taken there instead of through a heap int made only to be divided. ip is
// at the instruction after the multiply; when the next two are the constant
// and the modulo, it moves past them and the remainder is the result. The
// floor remainder by a positive divisor lies in [0, m), a small int.
GK_ALWAYSINLINE gk_obj_t fused_product_modulo(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs, const uint8_t *&ip) {
    if ((op != GK_BINARY_OP_MULTIPLY && op != GK_BINARY_OP_INPLACE_MULTIPLY) || !gk_obj_is_small_int(lhs) ||
        !gk_obj_is_small_int(rhs)) {
        return GK_OBJ_NULL;
    }
    const uint8_t *p = ip;
    gk_int_t m;
    if (*p >= GK_BC_LOAD_CONST_SMALL_INT_MULTI &&
        *p < GK_BC_LOAD_CONST_SMALL_INT_MULTI + GK_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
        m = gk_int_t(*p++) - GK_BC_LOAD_CONST_SMALL_INT_MULTI - GK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS;
    } else if (*p == GK_BC_LOAD_CONST_SMALL_INT) {
        ++p;
        m = decode_sint(p);
    } else {
        return GK_OBJ_NULL;
    }
    if (m <= 0 || (*p != GK_BC_BINARY_OP_MULTI + GK_BINARY_OP_MODULO &&
                   *p != GK_BC_BINARY_OP_MULTI + GK_BINARY_OP_INPLACE_MODULO)) {
        return GK_OBJ_NULL;
    }
    int64_t r = int64_t(GK_OBJ_SMALL_INT_VALUE(lhs)) * GK_OBJ_SMALL_INT_VALUE(rhs) % m;
    if (r < 0) {
        r += m;
    }
    ip = p + 1;
    return GK_OBJ_NEW_SMALL_INT(gk_int_t(r));
}

// A float with a float, or a float with a small int on either side (the int
// converted as the float type converts it). Equality of a float with an int
// is left to the generic path, which has its own rules for it.
GK_ALWAYSINLINE gk_obj_t float_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    gk_float_t a, b;
    bool mixed_ok = op != GK_BINARY_OP_EQUAL && op != GK_BINARY_OP_NOT_EQUAL;
    if (gk_obj_is_float(lhs)) {
        a = gk_obj_float_get(lhs);
        if (gk_obj_is_float(rhs)) {
            b = gk_obj_float_get(rhs);
        } else if (gk_obj_is_small_int(rhs) && mixed_ok) {
            b = gk_float_t(GK_OBJ_SMALL_INT_VALUE(rhs));
        } else {
            return GK_OBJ_NULL;
        }
    } else if (gk_obj_is_small_int(lhs) && gk_obj_is_float(rhs) && mixed_ok) {
        a = gk_float_t(GK_OBJ_SMALL_INT_VALUE(lhs));
        b = gk_obj_float_get(rhs);
    } else {
        return GK_OBJ_NULL;
    }
    switch (op) {
        case GK_BINARY_OP_ADD:
        case GK_BINARY_OP_INPLACE_ADD:
            return gk_obj_new_float(a + b);
        case GK_BINARY_OP_SUBTRACT:
        case GK_BINARY_OP_INPLACE_SUBTRACT:
            return gk_obj_new_float(a - b);
        case GK_BINARY_OP_MULTIPLY:
        case GK_BINARY_OP_INPLACE_MULTIPLY:
            return gk_obj_new_float(a * b);
        case GK_BINARY_OP_TRUE_DIVIDE:
        case GK_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b == 0.0f) {
                return GK_OBJ_NULL;  // the generic path raises
            }
            return gk_obj_new_float(a / b);
        default: {
            gk_obj_t result = compare_numbers(op, a, b);
            // Powers and the rest: the float operation itself.
            return result != GK_OBJ_NULL ? result : gk_obj_float_binary_op(op, a, rhs);
        }
    }
}

// One binary operation as BINARY_OP_MULTI performs it; ip is at the next
// instruction (the product-modulo fusion may move it on).
VM_INLINE gk_obj_t binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs, const uint8_t *&ip) {
    if (op == GK_BINARY_OP_IS) {
        return GK_OBJ_NEW_BOOL(lhs == rhs);
    }
    if (op == GK_BINARY_OP_IN || op == GK_BINARY_OP_EXCEPTION_MATCH) {
        return gk_binary_op(op, lhs, rhs);  // no number answers these
    }
    gk_obj_t result = small_int_binary_op(op, lhs, rhs);
    if (result == GK_OBJ_NULL) {
        result = fused_product_modulo(op, lhs, rhs, ip);
    }
    if (result == GK_OBJ_NULL) {
        result = float_binary_op(op, lhs, rhs);
    }
    return result != GK_OBJ_NULL ? result : gk_binary_op(op, lhs, rhs);
}

// FOR_ITER's next item from the iterators stepped here: a range's small
// ints, a list's or a tuple's items (read as their iternext slots read
// them). Null for other iterators and at the end, which the iterator's own
// slot then answers.
VM_INLINE gk_obj_t inline_iter_next(const gk_obj_type_t *type, gk_obj_t iter) {
    if (type == &gk_type_range_it) {
        return gk_obj_range_it_next_small(gk_obj_cast<gk_obj_range_it_t>(iter));
    }
    if (type == &gk_type_list_it) {
        gk_obj_list_it_t *it = gk_obj_cast<gk_obj_list_it_t>(iter);
        return it->cur < it->list->len ? it->list->items[it->cur++] : GK_OBJ_NULL;
    }
    if (type == &gk_type_tuple_it) {
        gk_obj_tuple_it_t *it = gk_obj_cast<gk_obj_tuple_it_t>(iter);
        return it->cur < it->tuple->len ? it->tuple->items[it->cur++] : GK_OBJ_NULL;
    }
    return GK_OBJ_NULL;
}

GK_NOINLINE gk_obj_t *unpack_sequence(gk_obj_t *sp, size_t n) {
    gk_obj_t seq = sp[0];
    gk_unpack_sequence(seq, n, sp);
    return sp + n - 1;
}

gk_obj_t *store_comp(gk_obj_t *sp, size_t arg) {
    size_t kind = arg & 3;
    gk_obj_t coll = sp[-gk_int_t(arg >> 2)];
    if (kind == 0) {
        gk_obj_list_append(coll, sp[0]);
        return sp - 1;
    }
    if (kind == 1) {
        gk_obj_dict_store(coll, sp[0], sp[-1]);
        return sp - 2;
    }
    gk_obj_set_store(coll, sp[0]);
    return sp - 1;
}

// A global's value through the site's hint and the cache, or null when the
// slow path must answer.
VM_INLINE gk_obj_t cached_global(uint16_t hint, gk_obj_dict_t *globals, qstr q) {
    gk_obj_t key = GK_OBJ_NEW_QSTR(q);
    if (gk_map_elem_t *elem = gk_map_hinted(&globals->map, hint, key)) {
        return elem->value;
    }
    const gk_name_cache_t &c = gk_name_cache_of(globals, q);
    if (c.key == gk_name_cache_builtin_key(globals) && gk_name_cache_epoch_current(c) &&
        GK_STATE_VM(gk_module_builtins_override_dict) == nullptr) {
        const gk_map_elem_t *builtin = static_cast<const gk_map_elem_t *>(c.owner);
        if (builtin->key == key) {
            return builtin->value;
        }
    }
    return GK_OBJ_NULL;
}

// STORE_NAME / STORE_GLOBAL: an existing binding is rewritten in place.
VM_INLINE void store_name(uint16_t &hint, gk_obj_dict_t *dict, qstr q, gk_obj_t value) {
    if (!dict->map.is_fixed) {
        if (gk_map_elem_t *elem = gk_map_hinted(&dict->map, hint, GK_OBJ_NEW_QSTR(q))) {
            elem->value = value;
            return;
        }
    }
    gk_name_cache_store(hint, dict, q, value);
}

// LOAD_ATTR and LOAD_METHOD through the cache: dest gets the member and
// self (or null), as gk_load_method would give them; false when the slow
// path must answer. LOAD_METHOD's __class__ and __next__ have rules that
// come before an instance's members. The object is read from its stack
// slot (`slot`, which dest may be) each time rather than kept in a local:
// a copy kept across a call lands in the loop's frame, where it outlives
// the instruction and a collection still finds it.
template <bool method>
VM_INLINE bool cached_attr(const gk_obj_t *slot, qstr q, gk_obj_t *dest) {
    const gk_obj_type_t *type = gk_obj_get_type(*slot);
    gk_obj_t key = GK_OBJ_NEW_QSTR(q);
    if (type == &gk_type_module) {
        gk_obj_dict_t *globals = gk_obj_cast<gk_obj_module_t>(*slot)->globals;
        if (globals == nullptr) {
            return false;
        }
        gk_map_elem_t *elem = gk_map_hinted(&globals->map, gk_name_cache_of(globals, q).hint, key);
        if (elem == nullptr) {
            return false;
        }
        dest[0] = elem->value;
        dest[1] = GK_OBJ_NULL;
        return true;
    }
    gk_name_cache_t &c = gk_name_cache_of(type, q);
    if (gk_obj_is_instance_type(type)) {
        if (method && (q == GK_QSTR___class__ || q == GK_QSTR___next__)) {
            return false;
        }
        if (gk_obj_instance_name_may_be_member(q)) {
            gk_map_t *members = &gk_obj_cast<gk_obj_instance_t>(*slot)->members;
            gk_map_elem_t *elem = gk_map_hinted(members, c.hint, key);
            if (elem == nullptr) {
                elem = gk_map_lookup(members, key, GK_MAP_LOOKUP);
                if (elem != nullptr) {
                    c.hint = gk_map_slot_of(members, elem);
                }
            }
            if (elem != nullptr) {
                dest[0] = elem->value;
                dest[1] = GK_OBJ_NULL;
                return true;
            }
        }
    } else if (GK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        return false;
    }
    const gk_obj_type_t *owner;
    gk_map_elem_t *elem = gk_name_cache_class_member(c, type, key, &owner);
    if (elem == nullptr || (owner != type && !gk_obj_is_instance_type(type))) {
        return false;  // a native type answers from its own dictionary only
    }
    gk_obj_t member = elem->value;
    const gk_obj_type_t *member_type = gk_obj_get_type(member);
    // A class with descriptors or hooks runs a property's getter and the
    // __get__ of other members; a member bound to the instance skips both.
    bool special = (type->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) != 0;
    if (member_type->flags & GK_TYPE_FLAG_BINDS_SELF) {
        // A native function found in a run-time class stays unbound.
        bool unbound = (member_type->flags & GK_TYPE_FLAG_BUILTIN_FUN) &&
                       gk_obj_is_instance_type(owner);
        if (unbound && special) {
            return false;
        }
        dest[1] = unbound ? GK_OBJ_NULL : *slot;
        dest[0] = member;
        return true;
    }
    if (member_type == &gk_type_property && special) {
        gk_obj_t getter = gk_obj_cast<gk_obj_property_t>(member)->proxy[0];
        if (getter == gk_const_none) {
            return false;  // the slow path raises
        }
        gk_obj_t value = gk_call_function_1(getter, *slot);
        dest[0] = value;
        dest[1] = GK_OBJ_NULL;
        return true;
    }
    if (special || member_type == &gk_type_staticmethod || member_type == &gk_type_classmethod ||
        member_type == &gk_type_property) {
        return false;
    }
    dest[0] = member;
    dest[1] = GK_OBJ_NULL;
    return true;
}

// gk_call_function_n_kw without a frame of its own: the type's call slot
// (the runtime's function raises for an object that has none).
GK_ALWAYSINLINE gk_obj_t call_function(gk_obj_t fun, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_type_t *type = gk_obj_get_type(fun);
    if (GK_LIKELY(GK_OBJ_TYPE_HAS_SLOT(type, call))) {
        return GK_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    return gk_call_function_n_kw(fun, n_args, n_kw, args);
}

// The operators without a handler of their own, out of the loop: the
// operands (sp[0] and sp[1]) are read here, so no copy of them outlives the
// operation in the loop's frame, where a collection would still find it.
GK_NOINLINE gk_obj_t binary_op_any(gk_binary_op_t op, const gk_obj_t *sp, const uint8_t *&ip) {
    return binary_op(op, sp[0], sp[1], ip);
}

// The *args/**kw call: `base` is the function slot.
GK_NOINLINE gk_obj_t call_var_kw(gk_obj_t *base, bool have_self, size_t counts) {
    if (have_self && base[1] == GK_OBJ_NULL) {
        base[1] = base[0];
        return gk_call_method_n_kw_var(false, counts, base + 1);
    }
    return gk_call_method_n_kw_var(have_self, counts, base);
}

// Dispatch by computed jump: every byte of the opcode space names one entry
// of the interpreter's label table, in the order of the opcode list and then
// the multi-opcode ranges and the invalid byte. Without the extension the
// loop's switch dispatches the same handlers.
#ifndef GORSK_OPT_COMPUTED_GOTO
#if defined(__GNUC__)
#define GORSK_OPT_COMPUTED_GOTO 1
#else
#define GORSK_OPT_COMPUTED_GOTO 0
#endif
#endif

// The binary operators whose BINARY_OP_MULTI opcodes have a handler of
// their own (with computed jumps): the arithmetic and comparisons of loops.
// A comparison's handler also decides a conditional jump right after it.
#define COMPARE_OPS_OF_THEIR_OWN(X) \
    X(LESS) X(MORE) X(EQUAL) X(LESS_EQUAL) X(MORE_EQUAL) X(NOT_EQUAL) X(IN) X(IS)
#define ARITHMETIC_OPS_OF_THEIR_OWN(X) \
    X(INPLACE_ADD) X(INPLACE_SUBTRACT) X(INPLACE_MULTIPLY) \
    X(AND) X(RSHIFT) X(LSHIFT) X(ADD) X(SUBTRACT) X(MULTIPLY) \
    X(FLOOR_DIVIDE) X(TRUE_DIVIDE) X(MODULO)
#define BINARY_OPS_OF_THEIR_OWN(X) COMPARE_OPS_OF_THEIR_OWN(X) ARITHMETIC_OPS_OF_THEIR_OWN(X)

// Only optimised builds have them: without optimisation every copy keeps all
// its locals, and the loop's frame (one per Python call) would grow many
// times over.
#if GORSK_OPT_COMPUTED_GOTO && defined(__OPTIMIZE__)
#define GORSK_OPT_BINARY_OP_HANDLERS 1
#else
#define GORSK_OPT_BINARY_OP_HANDLERS 0
#endif

enum : uint8_t {
#define GK_BC_ENTRY_INDEX(name, code, format, stack) ENTRY_##name,
    GK_BC_OPCODES(GK_BC_ENTRY_INDEX)
#undef GK_BC_ENTRY_INDEX
    ENTRY_small_int_multi,
    ENTRY_load_fast_multi,
    ENTRY_store_fast_multi,
    ENTRY_unary_op_multi,
    ENTRY_binary_op_multi,
    ENTRY_invalid,
#if GORSK_OPT_BINARY_OP_HANDLERS
#define BINARY_OP_ENTRY_INDEX(name) ENTRY_binary_##name,
    BINARY_OPS_OF_THEIR_OWN(BINARY_OP_ENTRY_INDEX)
#undef BINARY_OP_ENTRY_INDEX
#endif
    ENTRY_COUNT,
};

struct opcode_entries {
    uint8_t of[256];
};

constexpr opcode_entries make_opcode_entries() {
    opcode_entries t{};
    for (unsigned op = 0; op < 256; ++op) {
        t.of[op] = ENTRY_invalid;
    }
#define GK_BC_ENTRY_SET(name, code, format, stack) t.of[code] = ENTRY_##name;
    GK_BC_OPCODES(GK_BC_ENTRY_SET)
#undef GK_BC_ENTRY_SET
    for (int i = 0; i < GK_BC_LOAD_CONST_SMALL_INT_MULTI_NUM; ++i) {
        t.of[GK_BC_LOAD_CONST_SMALL_INT_MULTI + i] = ENTRY_small_int_multi;
    }
    for (int i = 0; i < GK_BC_FAST_MULTI_NUM; ++i) {
        t.of[GK_BC_LOAD_FAST_MULTI + i] = ENTRY_load_fast_multi;
        t.of[GK_BC_STORE_FAST_MULTI + i] = ENTRY_store_fast_multi;
    }
    for (int i = 0; i < GK_BC_UNARY_OP_MULTI_NUM; ++i) {
        t.of[GK_BC_UNARY_OP_MULTI + i] = ENTRY_unary_op_multi;
    }
    for (int i = 0; i < GK_BC_BINARY_OP_MULTI_NUM; ++i) {
        t.of[GK_BC_BINARY_OP_MULTI + i] = ENTRY_binary_op_multi;
    }
#if GORSK_OPT_BINARY_OP_HANDLERS
#define BINARY_OP_ENTRY_SET(name) t.of[GK_BC_BINARY_OP_MULTI + GK_BINARY_OP_##name] = ENTRY_binary_##name;
    BINARY_OPS_OF_THEIR_OWN(BINARY_OP_ENTRY_SET)
#undef BINARY_OP_ENTRY_SET
#endif
    return t;
}

constexpr opcode_entries opcode_entry_table = make_opcode_entries();
constexpr const uint8_t *entry_of_opcode = opcode_entry_table.of;

// The switch's case ranges and the table must name the same handlers.
static_assert(GK_BC_LOAD_CONST_SMALL_INT_MULTI == 0x70 && GK_BC_LOAD_CONST_SMALL_INT_MULTI_NUM == 64);
static_assert(GK_BC_LOAD_FAST_MULTI == 0xb0 && GK_BC_STORE_FAST_MULTI == 0xc0 && GK_BC_FAST_MULTI_NUM == 16);
static_assert(GK_BC_UNARY_OP_MULTI == 0xd0 && GK_BC_UNARY_OP_MULTI_NUM == 4);
static_assert(GK_BC_BINARY_OP_MULTI == 0xd7 && GK_BC_BINARY_OP_MULTI_NUM == 35);

} // namespace

const uint8_t *gk_bytecode_code_start(const uint8_t *bytecode) {
    gk_bytecode_prelude_t prelude;
    return skip_prelude(bytecode, &prelude, nullptr);
}

gk_obj_t gk_execute_module_raw_code(const gk_raw_code_t *rc, const gk_module_context_t *context) {
    gk_cstack_scrub();
    return gk_call_function_0(gk_make_function_from_proto_fun(rc, context, nullptr));
}

gk_vm_return_kind_t gk_execute_bytecode(gk_code_state_t *code_state, gk_obj_t injected) {
    // Read again after a caught exception, so kept in memory.
    volatile gk_obj_t inject_exc = injected;
    gk_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    gk_exc_stack_t *const exc_stack = reinterpret_cast<gk_exc_stack_t *>(&code_state->state[code_state->n_state]);
    // Written by the block opcodes, read after a caught exception.
    gk_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    const gk_module_constants_t *constants = &code_state->fun_bc->context->constants;
    const qstr_short_t *qstr_table = constants->qstr_table;
    gk_obj_t pending_exc = GK_OBJ_NULL; // an exception created here, or injected

    if (injected != GK_OBJ_NULL && *code_state->ip != GK_BC_YIELD_FROM) {
        pending_exc = gk_make_raise_obj(injected);
        inject_exc = GK_OBJ_NULL;
    }

#if GORSK_OPT_COMPUTED_GOTO
#define ENTRY(name) entry_##name:
    static const void *const entries[ENTRY_COUNT] = {
#define GK_BC_ENTRY_LABEL(name, code, format, stack) &&entry_##name,
        GK_BC_OPCODES(GK_BC_ENTRY_LABEL)
#undef GK_BC_ENTRY_LABEL
        &&entry_small_int_multi, &&entry_load_fast_multi, &&entry_store_fast_multi,
        &&entry_unary_op_multi, &&entry_binary_op_multi, &&entry_invalid,
#if GORSK_OPT_BINARY_OP_HANDLERS
#define BINARY_OP_ENTRY_LABEL(name) &&entry_binary_##name,
        BINARY_OPS_OF_THEIR_OWN(BINARY_OP_ENTRY_LABEL)
#undef BINARY_OP_ENTRY_LABEL
#endif
    };
    // Indexed by the opcode byte itself, so a dispatch is one load and one
    // jump. Every element is a constant of the two tables above.
#define OP_ENTRY(i) entries[entry_of_opcode[i]]
#define OP_ENTRY4(i) OP_ENTRY(i), OP_ENTRY(i + 1), OP_ENTRY(i + 2), OP_ENTRY(i + 3)
#define OP_ENTRY16(i) OP_ENTRY4(i), OP_ENTRY4(i + 4), OP_ENTRY4(i + 8), OP_ENTRY4(i + 12)
#define OP_ENTRY64(i) OP_ENTRY16(i), OP_ENTRY16(i + 16), OP_ENTRY16(i + 32), OP_ENTRY16(i + 48)
    static const void *const op_entries[256] = {
        OP_ENTRY64(0), OP_ENTRY64(64), OP_ENTRY64(128), OP_ENTRY64(192),
    };
#undef OP_ENTRY64
#undef OP_ENTRY16
#undef OP_ENTRY4
#undef OP_ENTRY
#else
#define ENTRY(name)
#endif
#define CASE(name) case GK_BC_##name: ENTRY(name)

    for (;;) {
        nlr_buf_t nlr;
        gk_obj_t exc;
        if (pending_exc != GK_OBJ_NULL) {
            exc = pending_exc;
            pending_exc = GK_OBJ_NULL;
        } else if (nlr_push(&nlr) == 0) {
            const uint8_t *ip = code_state->ip;
            gk_obj_t *sp = code_state->sp;

#define DECODE_UINT decode_uint(ip)
#define DECODE_QSTR qstr(qstr_table[decode_uint(ip)])
#define DECODE_SJUMP gk_bc_decode_jump(&ip, true)
#define DECODE_FJUMP gk_bc_decode_jump(&ip, false)
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))

            for (;;) {
            dispatch:
                code_state->ip = ip;
                uint8_t op = *ip++;
#if GORSK_OPT_COMPUTED_GOTO
                goto *op_entries[op];
#endif
                switch (op) {
                CASE(LOAD_CONST_FALSE)
                    PUSH(gk_const_false);
                    break;
                CASE(LOAD_CONST_NONE)
                    PUSH(gk_const_none);
                    break;
                CASE(LOAD_CONST_TRUE)
                    PUSH(gk_const_true);
                    break;
                CASE(LOAD_CONST_SMALL_INT)
                    PUSH(GK_OBJ_NEW_SMALL_INT(decode_sint(ip)));
                    break;
                CASE(LOAD_CONST_STRING)
                    PUSH(GK_OBJ_NEW_QSTR(DECODE_QSTR));
                    break;
                CASE(LOAD_CONST_OBJ)
                    PUSH(constants->obj_table[DECODE_UINT]);
                    break;
                CASE(LOAD_NULL)
                    PUSH(GK_OBJ_NULL);
                    break;

                CASE(LOAD_FAST_N) {
                    gk_obj_t v = fastn[-gk_int_t(DECODE_UINT)];
                    if (GK_UNLIKELY(v == GK_OBJ_NULL)) {
                        raise_unbound_local();
                    }
                    PUSH(v);
                    break;
                }
                CASE(STORE_FAST_N)
                    fastn[-gk_int_t(DECODE_UINT)] = POP();
                    break;
                CASE(DELETE_FAST) {
                    gk_obj_t *slot = &fastn[-gk_int_t(DECODE_UINT)];
                    if (*slot == GK_OBJ_NULL) {
                        raise_unbound_local();
                    }
                    *slot = GK_OBJ_NULL;
                    break;
                }
                CASE(LOAD_DEREF) {
                    gk_obj_t v = cell_content(fastn[-gk_int_t(DECODE_UINT)]);
                    if (GK_UNLIKELY(v == GK_OBJ_NULL)) {
                        raise_unbound_local();
                    }
                    PUSH(v);
                    break;
                }
                CASE(STORE_DEREF)
                    cell_content(fastn[-gk_int_t(DECODE_UINT)]) = POP();
                    break;
                CASE(DELETE_DEREF) {
                    gk_obj_t &content = cell_content(fastn[-gk_int_t(DECODE_UINT)]);
                    if (content == GK_OBJ_NULL) {
                        raise_unbound_local();
                    }
                    content = GK_OBJ_NULL;
                    break;
                }

                CASE(LOAD_NAME)
                CASE(LOAD_GLOBAL) {
                    uint16_t &hint = gk_name_site_hint(ip - 1);
                    qstr q = DECODE_QSTR;
                    gk_obj_dict_t *globals = GK_STATE_THREAD(dict_globals);
                    if (op == GK_BC_LOAD_NAME && GK_STATE_THREAD(dict_locals) != globals) {
                        PUSH(gk_load_name(q));  // a class body, or exec with locals of their own
                        break;
                    }
                    gk_obj_t v = cached_global(hint, globals, q);
                    PUSH(v != GK_OBJ_NULL ? v : gk_name_cache_load_global(hint, q));
                    break;
                }
                CASE(STORE_NAME)
                CASE(STORE_GLOBAL) {
                    uint16_t &hint = gk_name_site_hint(ip - 1);
                    qstr q = DECODE_QSTR;
                    gk_obj_dict_t *dict = op == GK_BC_STORE_NAME ? GK_STATE_THREAD(dict_locals)
                                                                  : GK_STATE_THREAD(dict_globals);
                    store_name(hint, dict, q, POP());
                    break;
                }
                CASE(DELETE_NAME)
                    gk_delete_name(DECODE_QSTR);
                    break;
                CASE(DELETE_GLOBAL)
                    gk_delete_global(DECODE_QSTR);
                    break;

                CASE(LOAD_ATTR) {
                    qstr q = DECODE_QSTR;
                    gk_obj_t found[2];
                    if (cached_attr<false>(sp, q, found)) {
                        SET_TOP(found[1] == GK_OBJ_NULL ? found[0] : gk_obj_new_bound_meth(found[0], found[1]));
                    } else {
                        SET_TOP(gk_name_cache_load_attr(TOP(), q));
                    }
                    break;
                }
                CASE(LOAD_METHOD) {
                    qstr q = DECODE_QSTR;
                    if (!cached_attr<true>(sp, q, sp)) {
                        gk_name_cache_load_method(TOP(), q, sp);
                    }
                    ++sp;
                    break;
                }
                CASE(LOAD_SUPER_METHOD) {
                    qstr q = DECODE_QSTR;
                    sp -= 1;
                    gk_load_super_method(q, sp - 1);
                    break;
                }
                CASE(STORE_ATTR) {
                    qstr q = DECODE_QSTR;
                    gk_obj_t obj = sp[0];
                    // A store (not a delete: a null value) on an instance of
                    // a class without hooks or descriptors, or none for this
                    // name, goes into its members, which is what its attr
                    // slot would do.
                    const gk_obj_type_t *type = gk_obj_get_type(obj);
                    if (sp[-1] != GK_OBJ_NULL && gk_obj_is_instance_type(type) &&
                        (!(type->flags & GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) ||
                         gk_obj_instance_store_is_plain(type, q))) {
                        gk_obj_instance_t *self = gk_obj_cast<gk_obj_instance_t>(obj);
                        gk_name_cache_t &c = gk_name_cache_of(type, q);
                        gk_map_elem_t *elem = gk_map_hinted(&self->members, c.hint, GK_OBJ_NEW_QSTR(q));
                        if (elem == nullptr) {
                            elem = gk_obj_instance_add_member(self, q);
                            c.hint = gk_map_slot_of(&self->members, elem);
                        }
                        elem->value = sp[-1];
                    } else {
                        gk_store_attr(obj, q, sp[-1]);
                    }
                    sp -= 2;
                    break;
                }

                CASE(LOAD_SUBSCR) {
                    gk_obj_t index = POP();
                    gk_obj_t base = TOP();
                    // Lists and tuples indexed by an in-range small int.
                    if (gk_obj_is_small_int(index) && gk_obj_is_obj(base)) {
                        gk_int_t i = GK_OBJ_SMALL_INT_VALUE(index);
                        const gk_obj_type_t *t = gk_obj_get_type(base);
                        if (t == &gk_type_list) {
                            const gk_obj_list_t *l = gk_obj_cast<const gk_obj_list_t>(base);
                            if (i >= 0 && size_t(i) < l->len) {
                                SET_TOP(l->items[i]);
                                break;
                            }
                        } else if (t == &gk_type_tuple) {
                            const gk_obj_tuple_t *tu = gk_obj_cast<const gk_obj_tuple_t>(base);
                            if (i >= 0 && size_t(i) < tu->len) {
                                SET_TOP(tu->items[i]);
                                break;
                            }
                        }
                    }
                    SET_TOP(gk_obj_subscr(base, index, GK_OBJ_SENTINEL));
                    break;
                }
                CASE(STORE_SUBSCR) {
                    // value, base, index; a list item by an in-range small int
                    // is stored here (a null value is a deletion: the list's
                    // own subscription removes the item).
                    gk_obj_t base = sp[-1], index = sp[0];
                    if (gk_obj_is_small_int(index) && sp[-2] != GK_OBJ_NULL && gk_obj_is_obj(base) &&
                        gk_obj_get_type(base) == &gk_type_list) {
                        gk_obj_list_t *l = gk_obj_cast<gk_obj_list_t>(base);
                        gk_int_t i = GK_OBJ_SMALL_INT_VALUE(index);
                        if (i >= 0 && size_t(i) < l->len) {
                            l->items[i] = sp[-2];
                            sp -= 3;
                            break;
                        }
                    }
                    gk_obj_subscr(base, index, sp[-2]);
                    sp -= 3;
                    break;
                }

                CASE(DUP_TOP)
                    sp[1] = sp[0];
                    ++sp;
                    break;
                CASE(DUP_TOP_TWO)
                    sp[1] = sp[-1];
                    sp[2] = sp[0];
                    sp += 2;
                    break;
                CASE(POP_TOP)
                    --sp;
                    break;
                CASE(ROT_TWO) {
                    gk_obj_t t = sp[0];
                    sp[0] = sp[-1];
                    sp[-1] = t;
                    break;
                }
                CASE(ROT_THREE) {
                    gk_obj_t t = sp[0];
                    sp[0] = sp[-1];
                    sp[-1] = sp[-2];
                    sp[-2] = t;
                    break;
                }

                CASE(JUMP) {
                    gk_int_t off = DECODE_SJUMP;
                    ip += off;
                    code_state->ip = ip;
                    service_point();
                    break;
                }
                CASE(POP_JUMP_IF_TRUE) {
                    gk_int_t off = DECODE_SJUMP;
                    gk_obj_t v = POP();
                    if (v == gk_const_true || (v != gk_const_false && gk_obj_is_true(v))) {
                        ip += off;
                    }
                    code_state->ip = ip;
                    service_point();
                    break;
                }
                CASE(POP_JUMP_IF_FALSE) {
                    gk_int_t off = DECODE_SJUMP;
                    gk_obj_t v = POP();
                    if (v == gk_const_false || (v != gk_const_true && !gk_obj_is_true(v))) {
                        ip += off;
                    }
                    code_state->ip = ip;
                    service_point();
                    break;
                }
                CASE(JUMP_IF_TRUE_OR_POP) {
                    gk_int_t off = DECODE_FJUMP;
                    if (gk_obj_is_true(TOP())) {
                        ip += off;
                    } else {
                        --sp;
                    }
                    code_state->ip = ip;
                    service_point();
                    break;
                }
                CASE(JUMP_IF_FALSE_OR_POP) {
                    gk_int_t off = DECODE_FJUMP;
                    if (!gk_obj_is_true(TOP())) {
                        ip += off;
                    } else {
                        --sp;
                    }
                    code_state->ip = ip;
                    service_point();
                    break;
                }

                CASE(SETUP_EXCEPT)
                CASE(SETUP_FINALLY) {
                    gk_int_t off = DECODE_FJUMP;
                    gk_exc_stack_t *e = exc_sp + 1;
                    e->handler = ip + off;
                    uintptr_t tag = op == GK_BC_SETUP_FINALLY ? GK_EXC_STACK_FINALLY_TAG : 0;
                    e->val_sp = reinterpret_cast<gk_obj_t *>(reinterpret_cast<uintptr_t>(sp) | tag);
                    e->prev_exc = GK_OBJ_NULL;
                    exc_sp = e;
                    break;
                }
                CASE(SETUP_WITH) {
                    gk_int_t off = DECODE_FJUMP;
                    sp = setup_with(sp);
                    gk_exc_stack_t *e = exc_sp + 1;
                    e->handler = ip + off;
                    e->val_sp = reinterpret_cast<gk_obj_t *>(reinterpret_cast<uintptr_t>(sp - 1) |
                                                              GK_EXC_STACK_FINALLY_TAG);
                    e->prev_exc = GK_OBJ_NULL;
                    exc_sp = e;
                    break;
                }
                CASE(POP_EXCEPT_JUMP) {
                    gk_int_t off = DECODE_FJUMP;
                    GK_ASSERT(exc_sp >= exc_stack);
                    exc_sp = exc_sp - 1;
                    ip += off;
                    code_state->ip = ip;
                    service_point();
                    break;
                }
                CASE(WITH_CLEANUP)
                    sp = with_cleanup(sp);
                    break;
                CASE(END_FINALLY) {
                    GK_ASSERT(exc_sp >= exc_stack);
                    exc_sp = exc_sp - 1;
                    gk_obj_t reason = POP();
                    if (reason == gk_const_none) {
                        break;
                    }
                    if (gk_obj_is_small_int(reason)) {
                        gk_int_t n = GK_OBJ_SMALL_INT_VALUE(reason);
                        if (n == -1) {
                            goto unwind_return;
                        }
                        // The count stays on top, the destination below it.
                        ++sp;
                        goto unwind_jump_continue;
                    }
                    // An exception: re-raise without a new traceback entry.
                    nlr_raise(reason);
                }

                CASE(UNWIND_JUMP) {
                    gk_int_t off = DECODE_SJUMP;
                    const uint8_t *dest = ip + off; // relative to the count byte
                    uint8_t count = *ip++;
                    PUSH(reinterpret_cast<gk_obj_t>(dest)); // a raw address
                    PUSH(GK_OBJ_NEW_SMALL_INT(count));
                    goto unwind_jump_continue;
                }

                CASE(GET_ITER)
                    SET_TOP(gk_getiter(TOP(), nullptr));
                    break;
                CASE(GET_ITER_STACK) {
                    gk_obj_t obj = TOP();
                    gk_obj_iter_buf_t *buf = reinterpret_cast<gk_obj_iter_buf_t *>(sp);
                    sp += GK_OBJ_ITER_BUF_NSLOTS - 1;
                    gk_obj_t iter = gk_getiter(obj, buf);
                    if (iter != GK_OBJ_FROM_PTR(buf)) {
                        sp[-(gk_int_t(GK_OBJ_ITER_BUF_NSLOTS) - 1)] = GK_OBJ_NULL;
                        sp[-(gk_int_t(GK_OBJ_ITER_BUF_NSLOTS) - 2)] = iter;
                    }
                    break;
                }
                CASE(FOR_ITER) {
                    gk_int_t off = DECODE_FJUMP;
                    gk_obj_t *slots = sp - (GK_OBJ_ITER_BUF_NSLOTS - 1);
                    gk_obj_t iter = slots[0] == GK_OBJ_NULL ? slots[1] : GK_OBJ_FROM_PTR(slots);
                    const gk_obj_type_t *type = gk_obj_get_type(iter);
                    // A generator is resumed directly (what its iternext
                    // slot does, less the generic dispatch on the way).
                    gk_obj_t item;
                    if (type == &gk_type_gen_instance) {
                        code_state->sp = sp;
                        GK_STATE_THREAD(stop_iteration_arg) = GK_OBJ_NULL;
                        item = gk_obj_gen_iternext(iter);
                    } else if ((item = inline_iter_next(type, iter)) != GK_OBJ_NULL) {
                        PUSH(item);
                        break;
                    } else {
                        code_state->sp = sp;
                        item = gk_iternext_allow_raise(iter);
                    }
                    if (item == GK_OBJ_STOP_ITERATION) {
                        sp -= GK_OBJ_ITER_BUF_NSLOTS;
                        ip += off;
                    } else {
                        PUSH(item);
                    }
                    break;
                }

                CASE(BUILD_TUPLE) {
                    size_t n = DECODE_UINT;
                    sp -= gk_int_t(n) - 1;
                    SET_TOP(gk_obj_new_tuple(n, sp));
                    break;
                }
                CASE(BUILD_LIST) {
                    size_t n = DECODE_UINT;
                    sp -= gk_int_t(n) - 1;
                    SET_TOP(gk_obj_new_list(n, sp));
                    break;
                }
                CASE(BUILD_SET) {
                    size_t n = DECODE_UINT;
                    sp -= gk_int_t(n) - 1;
                    SET_TOP(gk_obj_new_set(n, sp));
                    break;
                }
                CASE(BUILD_MAP)
                    PUSH(gk_obj_new_dict(DECODE_UINT));
                    break;
                CASE(STORE_MAP)
                    // dict, value, key. The dict is BUILD_MAP's, or what a
                    // call of the name OrderedDict gave: anything else (the
                    // name rebound) gets an item store.
                    if (GK_LIKELY(gk_obj_is_exact_type(sp[-2], &gk_type_dict) ||
                                  gk_obj_is_exact_type(sp[-2], &gk_type_ordereddict))) {
                        gk_obj_dict_store(sp[-2], sp[0], sp[-1]);
                    } else {
                        gk_obj_subscr(sp[-2], sp[0], sp[-1]);
                    }
                    sp -= 2;
                    break;
                CASE(STORE_COMP)
                    sp = store_comp(sp, DECODE_UINT);
                    break;
                CASE(BUILD_SLICE) {
                    size_t n = DECODE_UINT;
                    if (gk_obj_t *top = stack_slice_subscr(sp, n, *ip)) {
                        sp = top;
                        ++ip;
                        break;
                    }
                    sp -= gk_int_t(n) - 1;
                    SET_TOP(build_slice(sp, n));
                    break;
                }

                CASE(UNPACK_SEQUENCE) {
                    size_t n = DECODE_UINT;
                    // A tuple or list of exactly n items is unpacked here,
                    // last item lowest, as the runtime would.
                    gk_obj_t seq = TOP();
                    if (gk_obj_is_obj(seq)) {
                        const gk_obj_type_t *t = gk_obj_get_type(seq);
                        const gk_obj_t *items = nullptr;
                        if (t == &gk_type_tuple && gk_obj_cast<const gk_obj_tuple_t>(seq)->len == n) {
                            items = gk_obj_cast<const gk_obj_tuple_t>(seq)->items;
                        } else if (t == &gk_type_list && gk_obj_cast<const gk_obj_list_t>(seq)->len == n) {
                            items = gk_obj_cast<const gk_obj_list_t>(seq)->items;
                        }
                        if (items != nullptr) {
                            for (size_t i = 0; i < n; ++i) {
                                sp[i] = items[n - 1 - i];
                            }
                            sp += gk_int_t(n) - 1;
                            break;
                        }
                    }
                    sp = unpack_sequence(sp, n);
                    break;
                }
                CASE(UNPACK_EX)
                    sp = unpack_ex(sp, DECODE_UINT);
                    break;

                CASE(MAKE_FUNCTION)
                    PUSH(make_function(code_state->fun_bc, DECODE_UINT, nullptr));
                    break;
                CASE(MAKE_FUNCTION_DEFARGS) {
                    size_t index = DECODE_UINT;
                    --sp;
                    SET_TOP(make_function(code_state->fun_bc, index, sp));
                    break;
                }
                CASE(MAKE_CLOSURE)
                CASE(MAKE_CLOSURE_DEFARGS) {
                    size_t index = DECODE_UINT;
                    size_t n_closed = *ip++;
                    bool defargs = op == GK_BC_MAKE_CLOSURE_DEFARGS;
                    size_t n = n_closed + (defargs ? 2 : 0);
                    sp -= gk_int_t(n) - 1;
                    const gk_obj_fun_bc_t *fun = code_state->fun_bc;
                    SET_TOP(gk_make_closure_from_proto_fun(fun->child_table[index], fun->context,
                                                           n_closed | (defargs ? 0x100 : 0), sp));
                    break;
                }

                CASE(CALL_FUNCTION) {
                    size_t counts = DECODE_UINT;
                    size_t n_args = counts & 0xff, n_kw = (counts >> 8) & 0xff;
                    sp -= n_args + 2 * n_kw;
                    code_state->sp = sp;
                    SET_TOP(call_function(TOP(), n_args, n_kw, sp + 1));
                    break;
                }
                CASE(CALL_FUNCTION_VAR_KW) {
                    size_t counts = DECODE_UINT;
                    sp -= (counts & 0xff) + 2 * ((counts >> 8) & 0xff) + 1;
                    code_state->sp = sp;
                    SET_TOP(call_var_kw(sp, false, counts));
                    break;
                }
                CASE(CALL_METHOD) {
                    size_t counts = DECODE_UINT;
                    size_t n_args = counts & 0xff, n_kw = (counts >> 8) & 0xff;
                    sp -= n_args + 2 * n_kw + 1;
                    code_state->sp = sp;
                    SET_TOP(gk_call_method_n_kw(n_args, n_kw, sp));
                    code_state->ip = ip;
                    service_point();
                    break;
                }
                CASE(CALL_METHOD_VAR_KW) {
                    size_t counts = DECODE_UINT;
                    sp -= (counts & 0xff) + 2 * ((counts >> 8) & 0xff) + 2;
                    code_state->sp = sp;
                    SET_TOP(call_var_kw(sp, true, counts));
                    break;
                }

                CASE(LOAD_BUILD_CLASS)
                    PUSH(gk_load_build_class());
                    break;

                CASE(IMPORT_NAME) {
                    qstr q = DECODE_QSTR;
                    gk_obj_t from_list = POP();
                    SET_TOP(gk_import_name(q, from_list, TOP()));
                    break;
                }
                CASE(IMPORT_FROM) {
                    qstr q = DECODE_QSTR;
                    gk_obj_t v = gk_import_from(TOP(), q);
                    PUSH(v);
                    break;
                }
                CASE(IMPORT_STAR)
                    gk_import_all(POP());
                    break;

                CASE(RETURN_VALUE)
                unwind_return:
                    // A pending finally block runs first, as a continuation.
                    while (exc_sp >= exc_stack) {
                        gk_exc_stack_t *e = exc_sp;
                        if (gk_exc_stack_is_finally(e) && e->handler > code_state->ip) {
                            gk_obj_t value = sp[0];
                            sp = gk_exc_stack_sp(e);
                            sp[1] = value;
                            sp[2] = GK_OBJ_NEW_SMALL_INT(-1);
                            sp += 2;
                            ip = e->handler;
                            goto dispatch;
                        }
                        exc_sp = e - 1;
                    }
                    nlr_pop();
                    code_state->sp = sp;
                    code_state->exc_sp_idx = 0;
                    background_callback_service();
                    return GK_VM_RETURN_NORMAL;

                unwind_jump_continue: {
                    // sp[0] the count byte (bit 7: drop a for loop's slots),
                    // sp[-1] the destination.
                    gk_int_t count = GK_OBJ_SMALL_INT_VALUE(sp[0]);
                    const uint8_t *dest = reinterpret_cast<const uint8_t *>(sp[-1]);
                    sp -= 2;
                    while ((count & 0x7f) > 0) {
                        gk_exc_stack_t *e = exc_sp;
                        count -= 1;
                        if (gk_exc_stack_is_finally(e) && e->handler > code_state->ip) {
                            sp = gk_exc_stack_sp(e);
                            sp[1] = reinterpret_cast<gk_obj_t>(dest);
                            sp[2] = GK_OBJ_NEW_SMALL_INT(count);
                            sp += 2;
                            ip = e->handler;
                            goto dispatch;
                        }
                        if (gk_exc_stack_is_finally(e)) {
                            // Already running: drop what its END_FINALLY would take.
                            sp = gk_exc_stack_sp(e);
                        }
                        exc_sp = e - 1;
                    }
                    if (count & 0x80) {
                        sp -= GK_OBJ_ITER_BUF_NSLOTS;
                    }
                    ip = dest;
                    code_state->ip = ip;
                    service_point();
                    break;
                }

                CASE(RAISE_LAST) {
                    gk_obj_t e = handled_exception(exc_stack, exc_sp);
                    if (e == GK_OBJ_NULL) {
                        gk_raise_RuntimeError(GK_ERROR_TEXT("no active exception to reraise"));
                    }
                    nlr_raise(e);
                }
                CASE(RAISE_OBJ) {
                    gk_obj_t e = gk_make_raise_obj(POP());
                    set_context(e, handled_exception(exc_stack, exc_sp));
                    nlr_raise(e);
                }
                CASE(RAISE_FROM) {
                    gk_obj_t cause = POP();
                    gk_obj_t e = raise_from(POP(), cause);
                    set_context(e, handled_exception(exc_stack, exc_sp));
                    nlr_raise(e);
                }

                CASE(YIELD_VALUE)
                    nlr_pop();
                    code_state->ip = ip;
                    code_state->sp = sp;
                    code_state->exc_sp_idx = uint16_t(exc_sp - exc_stack + 1);
                    return GK_VM_RETURN_YIELD;

                CASE(YIELD_FROM) {
                    gk_obj_t send = POP();
                    gk_obj_t thrown = inject_exc;
                    inject_exc = GK_OBJ_NULL;
                    gk_obj_t result;
                    code_state->sp = sp;
                    gk_vm_return_kind_t k = gk_resume(TOP(), thrown != GK_OBJ_NULL ? GK_OBJ_NULL : send,
                                                      thrown, &result);
                    if (k == GK_VM_RETURN_YIELD) {
                        nlr_pop();
                        code_state->ip = ip - 1;
                        PUSH(result);
                        code_state->sp = sp;
                        code_state->exc_sp_idx = uint16_t(exc_sp - exc_stack + 1);
                        return GK_VM_RETURN_YIELD;
                    }
                    if (k == GK_VM_RETURN_NORMAL) {
                        SET_TOP(result);
                        if (thrown != GK_OBJ_NULL &&
                            gk_obj_exception_match(thrown, &gk_type_GeneratorExit)) {
                            nlr_raise(thrown);
                        }
                        break;
                    }
                    --sp;
                    nlr_raise(result);
                }

                case 0x70 ... 0xaf:
                ENTRY(small_int_multi)
                    PUSH(GK_OBJ_NEW_SMALL_INT(gk_int_t(op) - GK_BC_LOAD_CONST_SMALL_INT_MULTI -
                                              GK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
                    break;
                case 0xb0 ... 0xbf:
                ENTRY(load_fast_multi) {
                    gk_obj_t v = fastn[-gk_int_t(op - GK_BC_LOAD_FAST_MULTI)];
                    if (GK_UNLIKELY(v == GK_OBJ_NULL)) {
                        raise_unbound_local();
                    }
                    PUSH(v);
                    break;
                }
                case 0xc0 ... 0xcf:
                ENTRY(store_fast_multi)
                    fastn[-gk_int_t(op - GK_BC_STORE_FAST_MULTI)] = POP();
                    break;
                case 0xd0 ... 0xd3:
                ENTRY(unary_op_multi)
                    SET_TOP(gk_unary_op(gk_unary_op_t(op - GK_BC_UNARY_OP_MULTI), TOP()));
                    break;
                case 0xd7 ... 0xf9:
                ENTRY(binary_op_multi) {
                    --sp;
                    const uint8_t *next = ip;  // a copy: see decode_uint
                    SET_TOP(binary_op_any(gk_binary_op_t(op - GK_BC_BINARY_OP_MULTI), sp, next));
                    ip = next;
                    break;
                }
#if GORSK_OPT_BINARY_OP_HANDLERS
                // The common operators have handlers of their own, in which
                // the operator is a constant and the fast paths fold to it.
#define BINARY_OP_ENTRY(name) \
    entry_binary_##name : { \
        gk_obj_t rhs = POP(); \
        SET_TOP(binary_op(GK_BINARY_OP_##name, TOP(), rhs, ip)); \
        goto dispatch; \
    }
                ARITHMETIC_OPS_OF_THEIR_OWN(BINARY_OP_ENTRY)
#undef BINARY_OP_ENTRY
                // A comparison whose bool a POP_JUMP_IF_* takes next jumps
                // (or not) here, as that instruction would. The bool picks
                // the jump without a branch of its own: a branch on the
                // outcome of a comparison predicts badly, and the dispatch
                // after it already depends on it.
#define COMPARE_OP_ENTRY(name) \
    entry_binary_##name : { \
        gk_obj_t rhs = POP(); \
        gk_obj_t result = binary_op(GK_BINARY_OP_##name, TOP(), rhs, ip); \
        uint8_t next = *ip; \
        static_assert(GK_BC_POP_JUMP_IF_FALSE == GK_BC_POP_JUMP_IF_TRUE + 1); \
        static_assert((gk_const_false | 0x20) == gk_const_true); \
        if (uint8_t(next - GK_BC_POP_JUMP_IF_TRUE) < 2 && (result | 0x20) == gk_const_true) { \
            --sp; \
            ++ip; \
            gk_int_t off = DECODE_SJUMP; \
            bool taken = (result == gk_const_true) == (next == GK_BC_POP_JUMP_IF_TRUE); \
            ip += off & -gk_int_t(taken); \
            code_state->ip = ip; \
            service_point(); \
            goto dispatch; \
        } \
        SET_TOP(result); \
        goto dispatch; \
    }
                COMPARE_OPS_OF_THEIR_OWN(COMPARE_OP_ENTRY)
#undef COMPARE_OP_ENTRY
#endif

                default:
                ENTRY(invalid) {
                    // No instruction: the exception escapes at once, without
                    // a traceback entry.
                    nlr_pop();
                    code_state->state[0] =
                        gk_obj_new_exception_msg(&gk_type_NotImplementedError, GK_ERROR_TEXT("opcode"));
                    return GK_VM_RETURN_EXCEPTION;
                }
                }
            }
#undef CASE
#undef ENTRY
#undef DECODE_UINT
#undef DECODE_QSTR
#undef DECODE_SJUMP
#undef DECODE_FJUMP
#undef PUSH
#undef POP
#undef TOP
#undef SET_TOP
        } else {
            exc = nlr.ret_val;
        }

        // An exception at code_state->ip.
        const uint8_t *ip = code_state->ip;
        uint8_t op = *ip;
        if (op == GK_BC_FOR_ITER && gk_obj_exception_match(exc, &gk_type_StopIteration)) {
            const uint8_t *p = ip + 1;
            gk_int_t off = gk_bc_decode_jump(&p, false);
            code_state->ip = p + off;
            code_state->sp -= GK_OBJ_ITER_BUF_NSLOTS;
            continue;
        }
        if (op == GK_BC_YIELD_FROM && gk_obj_exception_match(exc, &gk_type_StopIteration)) {
            *code_state->sp = gk_obj_exception_get_value(exc);
            code_state->ip = ip + 1;
            continue;
        }
        if (op != GK_BC_END_FINALLY && op != GK_BC_RAISE_LAST) {
            qstr block;
            size_t line = source_line(code_state->fun_bc->bytecode, ip, &block, constants);
            gk_obj_exception_add_traceback(exc, qstr(qstr_table[0]), line, block);
        }
        // The exception being handled where this one arose is its context,
        // also when the handling block is left below (an exception in an
        // except body caught further out); one set in a callee stays.
        if (gk_obj_is_native_exception_instance(exc) && gk_obj_exception_get_native(exc)->context == GK_OBJ_NULL) {
            set_context(exc, handled_exception(exc_stack, exc_sp));
        }
        // Blocks whose handler is already running are left.
        gk_exc_stack_t *e = exc_sp;
        while (e >= exc_stack && e->handler <= ip) {
            --e;
        }
        exc_sp = e;
        if (e < exc_stack) {
            code_state->state[0] = exc;
            code_state->exc_sp_idx = 0;
            return GK_VM_RETURN_EXCEPTION;
        }
        e->prev_exc = exc;
        gk_obj_t *sp = gk_exc_stack_sp(e);
        *++sp = exc;
        code_state->sp = sp;
        code_state->ip = e->handler;
    }
}
