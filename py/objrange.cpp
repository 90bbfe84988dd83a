// The `range` type: start, stop and step as machine words.
//
// Lengths, items, slices and the iterator's progression are computed in
// 64-bit arithmetic, so that ranges near the ends of the machine-word range
// neither report wrong lengths nor wrap around and run forever. A derived
// value that does not fit a machine word raises OverflowError.
#include "py/objrange.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The fields are set once, by gk_obj_new_range, and range_attr refuses stores, so a range never
// changes. The length is not kept but worked out by range_length when needed. step must not be
// zero, as that function divides by it.
struct range_t {
    gk_obj_base_t base;
    gk_int_t start;
    gk_int_t stop;
    gk_int_t step;
};

// range_getiter builds the iterator inside the caller's buffer, so it must not outgrow it.
static_assert(sizeof(gk_obj_range_it_t) <= sizeof(gk_obj_iter_buf_t));

range_t *as_range(gk_obj_t o) {
    return gk_obj_cast<range_t>(o);
}

[[noreturn]] void raise_overflow() {
    gk_raise_msg(&gk_type_OverflowError, GK_ERROR_TEXT("small int overflow"));
}

// Narrows a 64-bit result to a machine word, raising OverflowError instead of cutting off high
// bits.
gk_int_t checked_word(int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) {
        raise_overflow();
    }
    return (gk_int_t)value;
}

// Divides the distance by the step, rounding up so that a partial last step still counts. range(0,
// 10, 3) gives (10 + 2) / 3 = 4 items, and range(10, 0, -3) gives (-10 - 2) / -3 = 4. A stop on
// the wrong side of start can give a negative quotient, as range(5, 0) gives -5, which becomes 0.
// The full span of a word exceeds INT32_MAX, hence the 64-bit result.
int64_t range_length(const range_t *self) {
    int64_t start = self->start;
    int64_t stop = self->stop;
    int64_t step = self->step;
    int64_t length = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    return length < 0 ? 0 : length;
}

// Once the stop is reached cur no longer moves, so further calls keep ending the iteration.
gk_obj_t range_it_iternext(gk_obj_t self_in) {
    gk_obj_range_it_t *self = gk_obj_cast<gk_obj_range_it_t>(self_in);
    bool more = (self->step > 0 && self->cur < self->stop) || (self->step < 0 && self->cur > self->stop);
    if (!more) {
        return GK_OBJ_STOP_ITERATION;
    }
    gk_int_t value = self->cur;
    // For range(2147483640, 2147483647, 5), the step after 2147483645 would be 2147483650, which
    // no word holds; cur then becomes stop and the next call ends the loop.
    int64_t next = (int64_t)value + self->step;
    // Past the end of the machine-word range: the stop was passed as well.
    self->cur = next < INT32_MIN || next > INT32_MAX ? self->stop : (gk_int_t)next;
    return gk_obj_new_int(value);
}

gk_obj_t range_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 3, false));
    gk_int_t start = 0;
    gk_int_t stop;
    gk_int_t step = 1;
    // A lone argument is the stop, not the start: range(5) runs from 0 with step 1.
    if (n_args == 1) {
        stop = gk_obj_get_int(args[0]);
    } else {
        start = gk_obj_get_int(args[0]);
        stop = gk_obj_get_int(args[1]);
        if (n_args == 3) {
            step = gk_obj_get_int(args[2]);
            // Refused here because gk_obj_new_range does not check the step.
            if (step == 0) {
                gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("%q step cannot be zero"), (qstr)GK_QSTR_range);
            }
        }
    }
    return gk_obj_new_range(start, stop, step);
}

void range_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    range_t *self = as_range(self_in);
    gk_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    // The step is left out only when it is 1, while start is always shown: range(5) prints as
    // range(0, 5).
    if (self->step == 1) {
        gk_print_str(print, ")");
    } else {
        gk_printf(print, ", %d)", (int)self->step);
    }
}

gk_obj_t range_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    int64_t length = range_length(as_range(self_in));
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(length > 0);
        case GK_UNARY_OP_LEN:
            // A length too large for a small int raises instead of becoming a big int. The truth
            // test above has no such limit.
            if (length > GK_SMALL_INT_MAX) {
                raise_overflow();
            }
            return GK_OBJ_NEW_SMALL_INT(length);
        case GK_UNARY_OP_HASH: {
            // From what equality looks at, so equal ranges hash alike.
            range_t *self = as_range(self_in);
            // Start and step are mixed in only where equality compares them. range(0, 3, 2) and
            // range(0, 4, 2) both have length 2, start 0 and step 2, so they hash alike although
            // their stops differ. The unsigned arithmetic may wrap.
            gk_uint_t hash = (gk_uint_t)length;
            if (length > 0) {
                hash = hash * 1000003u + (gk_uint_t)self->start;
            }
            if (length > 1) {
                hash = hash * 1000003u + (gk_uint_t)self->step;
            }
            // The mask keeps the low 30 bits, so the result is never negative.
            return GK_OBJ_NEW_SMALL_INT((gk_int_t)(hash & 0x3fffffffu));
        }
        default:
            return GK_OBJ_NULL;
    }
}

// Two ranges are equal when they yield the same numbers: the same length and,
// where it matters, the same start and step.
gk_obj_t range_binary_op(gk_binary_op_t op, gk_obj_t lhs_in, gk_obj_t rhs_in) {
    if (op != GK_BINARY_OP_EQUAL || !gk_obj_is_exact_type(rhs_in, &gk_type_range)) {
        return GK_OBJ_NULL;
    }
    range_t *lhs = as_range(lhs_in);
    range_t *rhs = as_range(rhs_in);
    int64_t length = range_length(lhs);
    if (length != range_length(rhs)) {
        return gk_const_false;
    }
    // Stops are not compared, as length, start and step settle the items. range(0) equals range(5,
    // 5), both being empty, and range(3, 4) equals range(3, 10, 7), both yielding just 3.
    return gk_obj_new_bool(length == 0 ||
                           (lhs->start == rhs->start && (length == 1 || lhs->step == rhs->step)));
}

gk_obj_t range_subscr(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    // The sentinel marks a load; a store or delete is declined with null.
    if (value != GK_OBJ_SENTINEL) {
        return GK_OBJ_NULL;
    }
    range_t *self = as_range(self_in);
    int64_t length = range_length(self);
    if (gk_obj_is_exact_type(index, &gk_type_slice)) {
        gk_bound_slice_t slice;
        gk_obj_slice_indices(index, checked_word(length), &slice);
        // Slice bounds are positions, so they are scaled by the step and moved by start: range(10,
        // 20, 2)[1:4] becomes range(12, 18, 2), which yields 12, 14, 16. The step is widened first
        // so that the products are computed in 64 bits; each result must then fit a word.
        int64_t step = self->step;
        return gk_obj_new_range(checked_word(self->start + step * slice.start),
            checked_word(self->start + step * slice.stop), checked_word(step * slice.step));
    }
    gk_int_t i;
    if (!gk_obj_get_int_maybe(index, &i)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)GK_QSTR_range,
            gk_obj_get_type_str(index));
    }
    // Negative indices count from the end: in range(0, 10, 3), of length 4, -1 becomes position 3
    // and gives 9, while -5 becomes -1 and raises IndexError.
    int64_t position = i < 0 ? i + length : i;
    if (position < 0 || position >= length) {
        gk_raise_msg_varg(&gk_type_IndexError, GK_ERROR_TEXT("%q out of range"), (qstr)GK_QSTR_index);
    }
    // Lies between start and stop, so it fits a machine word.
    return gk_obj_new_int((gk_int_t)(self->start + position * self->step));
}

// A null dest[0] asks for a load. An unknown name leaves it null, which tells the caller nothing
// was found.
void range_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return; // read-only
    }
    range_t *self = as_range(self_in);
    if (attr == GK_QSTR_start) {
        dest[0] = gk_obj_new_int(self->start);
    } else if (attr == GK_QSTR_stop) {
        dest[0] = gk_obj_new_int(self->stop);
    } else if (attr == GK_QSTR_step) {
        dest[0] = gk_obj_new_int(self->step);
    }
}

// Copies the three words, so the iterator holds no reference to the range. The result lives in
// iter_buf and is valid only as long as that buffer.
gk_obj_t range_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    range_t *self = as_range(self_in);
    gk_obj_range_it_t *it = reinterpret_cast<gk_obj_range_it_t *>(iter_buf);
    it->base.type = &gk_type_range_it;
    it->cur = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return GK_OBJ_FROM_PTR(it);
}

} // namespace

// The iter slot holds the next-item function itself, as the flag tells.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_range_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, range_it_iternext);

GK_DEFINE_CONST_OBJ_TYPE(gk_type_range, GK_QSTR_range, GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, range_make_new,
    print, range_print,
    unary_op, range_unary_op,
    binary_op, range_binary_op,
    subscr, range_subscr,
    iter, range_getiter,
    attr, range_attr);

// The caller must pass a nonzero step; nothing is checked here.
gk_obj_t gk_obj_new_range(gk_int_t start, gk_int_t stop, gk_int_t step) {
    range_t *range = gk_obj_malloc(range_t, &gk_type_range);
    range->start = start;
    range->stop = stop;
    range->step = step;
    return GK_OBJ_FROM_PTR(range);
}
