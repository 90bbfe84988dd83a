// Closures: a function plus the cells it closed over.
//
// A call passes the cells as the first positional arguments: a bytecode
// function binds them from the closure itself, anything else gets the cells
// and the arguments joined (see gk_call_function_prefixed). Attribute loads
// go to the function.
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

gk_obj_t closure_call(gk_obj_t self_in, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    const gk_obj_closure_t *self = gk_obj_cast<gk_obj_closure_t>(self_in);
    return gk_call_function_prefixed(self->fun, self->n_closed, self->closed, n_args, n_kw, args);
}

void closure_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return;
    }
    gk_load_method_maybe(gk_obj_cast<gk_obj_closure_t>(self_in)->fun, attr, dest);
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_closure, GK_QSTR_closure, GK_TYPE_FLAG_BINDS_SELF,
                         call, closure_call,
                         attr, closure_attr);

gk_obj_t gk_obj_new_closure(gk_obj_t fun, size_t n_closed, const gk_obj_t *closed) {
    gk_obj_closure_t *o = gk_obj_malloc_var(gk_obj_closure_t, closed, gk_obj_t, n_closed, &gk_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    for (size_t i = 0; i < n_closed; ++i) {
        o->closed[i] = closed[i];
    }
    return GK_OBJ_FROM_PTR(o);
}
