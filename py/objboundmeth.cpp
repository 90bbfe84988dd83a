// Bound methods: a method paired with the object it was looked up on.
//
// A call passes self ahead of the caller's arguments: a bytecode function
// binds it straight into its record, anything else gets self and the
// arguments joined (see gk_call_function_prefixed). Two bound methods are equal
// when both halves are the same objects; the hash is meth XOR self. Attribute
// loads go to the method (its __name__, for example); stores are refused.
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

gk_obj_t bound_meth_call(gk_obj_t self_in, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_bound_meth_t *self = gk_obj_cast<gk_obj_bound_meth_t>(self_in);
    return gk_call_function_prefixed(self->meth, 1, &self->self, n_args, n_kw, args);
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
