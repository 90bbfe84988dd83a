// Bound methods: a method paired with the object it was looked up on.
//
// A call passes self ahead of the caller's arguments, in an array taken from
// the pystack and given back after the call (an exception leaves it to the
// enclosing protected region's pystack restore). Two bound methods are equal
// when both halves are the same objects; the hash is meth XOR self. Attribute
// loads go to the method (its __name__, for example); stores are refused.
#include <cstring>

#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"

namespace {

gk_obj_t bound_meth_call(gk_obj_t self_in, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_bound_meth_t *self = gk_obj_cast<gk_obj_bound_meth_t>(self_in);
    size_t n_given = n_args + 2 * n_kw;
    gk_obj_t *all = static_cast<gk_obj_t *>(gk_pystack_alloc((n_given + 1) * sizeof(gk_obj_t)));
    all[0] = self->self;
    if (n_given > 0) {
        // (args may be null when there are none)
        memcpy(all + 1, args, n_given * sizeof(gk_obj_t));
    }
    gk_obj_t result = gk_call_function_n_kw(self->meth, n_args + 1, n_kw, all);
    gk_pystack_free(all);
    return result;
}

void bound_meth_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return;
    }
    gk_load_method_maybe(gk_obj_cast<gk_obj_bound_meth_t>(self_in)->meth, attr, dest);
}

gk_obj_t bound_meth_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    if (op != GK_UNARY_OP_HASH) {
        return GK_OBJ_NULL;
    }
    const gk_obj_bound_meth_t *self = gk_obj_cast<gk_obj_bound_meth_t>(self_in);
    return GK_OBJ_NEW_SMALL_INT(gk_int_t(self->meth ^ self->self));
}

gk_obj_t bound_meth_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    if (op != GK_BINARY_OP_EQUAL || !gk_obj_is_exact_type(rhs, &gk_type_bound_meth)) {
        return GK_OBJ_NULL;
    }
    const gk_obj_bound_meth_t *a = gk_obj_cast<gk_obj_bound_meth_t>(lhs);
    const gk_obj_bound_meth_t *b = gk_obj_cast<gk_obj_bound_meth_t>(rhs);
    return gk_obj_new_bool(a->meth == b->meth && a->self == b->self);
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_bound_meth, GK_QSTR_bound_method, GK_TYPE_FLAG_NONE,
                         call, bound_meth_call,
                         unary_op, bound_meth_unary_op,
                         binary_op, bound_meth_binary_op,
                         attr, bound_meth_attr);

gk_obj_t gk_obj_new_bound_meth(gk_obj_t meth, gk_obj_t self) {
    gk_obj_bound_meth_t *o = gk_obj_malloc(gk_obj_bound_meth_t, &gk_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return GK_OBJ_FROM_PTR(o);
}
