// The int type record: construction and the operation slots.
//
// Small ints live in the object word and the runtime's binary operation does
// their arithmetic inline; it hands an operation to this type when a result
// leaves the small range (turning the left operand into a heap int first) or
// when an operand is not a small int. The arithmetic itself is in
// objint_mpz.cpp.
#include "py/objint.h"

#include <cmath>

#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_t int_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 2) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2,
                          (int)n_args);
    }
    if (n_args == 0) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    gk_obj_t arg = args[0];
    if (n_args == 2) {
        if (!gk_obj_is_str_or_bytes(arg)) {
            gk_raise_TypeError(GK_ERROR_TEXT("can't convert non-string with explicit base"));
        }
        size_t len;
        const char *text = gk_obj_str_get_data(arg, &len);
        return gk_parse_num_integer(text, len, (int)gk_obj_get_int(args[1]), nullptr);
    }
    if (gk_obj_is_int(arg)) {
        return arg;
    }
    const gk_obj_type_t *arg_type = gk_obj_get_type(arg);
    if (!gk_obj_is_float(arg) && GK_OBJ_TYPE_HAS_SLOT(arg_type, unary_op)) {
        gk_obj_t value = GK_OBJ_TYPE_GET_SLOT(arg_type, unary_op)(GK_UNARY_OP_INT_MAYBE, arg);
        if (value != GK_OBJ_NULL) {
            return value;
        }
    }
    gk_buffer_info_t info;
    if (gk_get_buffer(arg, &info, GK_BUFFER_READ)) {
        return gk_parse_num_integer(static_cast<const char *>(info.buf), info.len, 10, nullptr);
    }
    if (gk_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *text = gk_obj_str_get_data(arg, &len);
        return gk_parse_num_integer(text, len, 10, nullptr);
    }
    if (gk_obj_is_float(arg)) {
        return gk_obj_new_int_from_float(gk_obj_float_get(arg));
    }
    gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert %s to int"), gk_obj_get_type_str(arg));
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_int, GK_QSTR_int, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, int_make_new,
                         print, gk_obj_int_print,
                         unary_op, gk_obj_int_unary_op,
                         binary_op, gk_obj_int_binary_op);
