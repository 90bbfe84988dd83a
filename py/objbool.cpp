// The bool type. False and True are the immediate words 0x1e and 0x3e.
//
// Arithmetic on bools goes through the small ints 0 and 1: the unary and
// binary operations replace a bool operand by its int and hand the operation
// back to the runtime, so True + True is 2 and hash(True) is 1. bool has no
// length (LEN answers null, so truth falls back to the value itself).
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

inline gk_obj_t bool_to_int(gk_obj_t o) {
    return GK_OBJ_NEW_SMALL_INT(o == gk_const_true ? 1 : 0);
}

void bool_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    bool value = self == gk_const_true;
    if (kind == PRINT_JSON) {
        gk_print_str(print, value ? "true" : "false");
    } else {
        gk_print_str(print, value ? "True" : "False");
    }
}

gk_obj_t bool_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 1) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1,
                          (int)n_args);
    }
    return n_args == 0 ? gk_const_false : gk_obj_new_bool(gk_obj_is_true(args[0]));
}

gk_obj_t bool_unary_op(gk_unary_op_t op, gk_obj_t self) {
    if (op == GK_UNARY_OP_LEN) {
        return GK_OBJ_NULL;
    }
    return gk_unary_op(op, bool_to_int(self));
}

gk_obj_t bool_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    return gk_binary_op(op, bool_to_int(lhs), rhs);
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_bool, GK_QSTR_bool, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_PRINT_JSON,
                         make_new, bool_make_new,
                         print, bool_print,
                         unary_op, bool_unary_op,
                         binary_op, bool_binary_op);
