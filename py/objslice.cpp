// The `slice` type: three objects and their normalisation (see objslice.h).
#include "py/objslice.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Keeps three arbitrary objects and turns them into machine integers only when a sequence length
// is known. Construction does not inspect the bounds, so an unusable bound or a zero step is
// reported only when gk_obj_slice_indices reads them. That function picks its limits and defaults
// by the sign of the step and sends given bounds through bound for clamping. The Python-level
// indices method wraps the same routine and returns a tuple, while the attribute handler hands out
// the three stored objects unconverted.
gk_obj_t gk_obj_new_slice(gk_obj_t start, gk_obj_t stop, gk_obj_t step) {
    gk_obj_slice_t *slice = gk_obj_malloc(gk_obj_slice_t, &gk_type_slice);
    slice->start = start;
    slice->stop = stop;
    slice->step = step;
    return GK_OBJ_FROM_PTR(slice);
}

namespace {

// A given bound: negative values count from the end, then clamped.
gk_int_t bound(gk_obj_t value, gk_int_t length, gk_int_t low, gk_int_t high) {
    int64_t index = gk_obj_get_int(value);
    if (index < 0) {
        // The length is added once only: with length 5, -2 becomes 3, while -8 becomes -3 and is
        // left to the clamp below.
        index += length;
    }
    if (index < low) {
        return low;
    }
    return index > high ? high : (gk_int_t)index;
}

} // namespace

void gk_obj_slice_indices(gk_obj_t self_in, gk_int_t length, gk_bound_slice_t *result) {
    gk_obj_slice_t *self = gk_obj_cast<gk_obj_slice_t>(self_in);
    gk_int_t step = self->step == gk_const_none ? 1 : gk_obj_get_int(self->step);
    if (step == 0) {
        gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("%q step cannot be zero"), (qstr)GK_QSTR_slice);
    }
    if (step > 0) {
        // Going forward, stop may equal length because it is exclusive. For length 5, the bounds
        // -2 and 9 become 3 and 5.
        result->start = self->start == gk_const_none ? 0 : bound(self->start, length, 0, length);
        result->stop = self->stop == gk_const_none ? length : bound(self->stop, length, 0, length);
    } else {
        result->start = self->start == gk_const_none ? length - 1 : bound(self->start, length, -1, length - 1);
        // Going backward, -1 means "before the first item", so a full reversal of length 5 runs
        // from 4 to -1. The default has to be written directly: a -1 passed through bound would
        // count from the end and become 4.
        result->stop = self->stop == gk_const_none ? -1 : bound(self->stop, length, -1, length - 1);
    }
    result->step = step;
}

namespace {

void slice_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_slice_t *self = gk_obj_cast<gk_obj_slice_t>(self_in);
    gk_print_str(print, "slice(");
    gk_obj_print_helper(print, self->start, PRINT_REPR);
    gk_print_str(print, ", ");
    gk_obj_print_helper(print, self->stop, PRINT_REPR);
    gk_print_str(print, ", ");
    gk_obj_print_helper(print, self->step, PRINT_REPR);
    gk_print_str(print, ")");
}

gk_obj_t slice_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (type != &gk_type_slice) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("Cannot subclass slice"));
    }
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 3, false));
    // A lone argument is the stop, so slice(4) stores None, 4, None.
    if (n_args == 1) {
        return gk_obj_new_slice(gk_const_none, args[0], gk_const_none);
    }
    return gk_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : gk_const_none);
}

// Slices are unhashable: every operator is unsupported.
gk_obj_t slice_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    return GK_OBJ_NULL;
}

void slice_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return; // read-only
    }
    gk_obj_slice_t *self = gk_obj_cast<gk_obj_slice_t>(self_in);
    if (attr == GK_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == GK_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == GK_QSTR_step) {
        dest[0] = self->step;
    } else {
        // Names other than the three fields are passed on through dest[1]; indices is one of them,
        // since it lives in slice_locals_dict.
        dest[1] = GK_OBJ_SENTINEL;
    }
}

gk_obj_t slice_indices(gk_obj_t self_in, gk_obj_t length_in) {
    gk_bound_slice_t bound;
    gk_obj_slice_indices(self_in, gk_obj_get_int(length_in), &bound);
    gk_obj_t items[3] = {
        gk_obj_new_int(bound.start), gk_obj_new_int(bound.stop), gk_obj_new_int(bound.step)};
    return gk_obj_new_tuple(3, items);
}
GK_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

const gk_rom_map_elem_t slice_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_indices), GK_ROM_PTR(&slice_indices_obj)},
};
GK_DEFINE_CONST_DICT(slice_locals_dict, slice_locals_dict_table);

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_slice, GK_QSTR_slice, GK_TYPE_FLAG_NONE,
    make_new, slice_make_new,
    print, slice_print,
    unary_op, slice_unary_op,
    attr, slice_attr,
    locals_dict, &slice_locals_dict);
