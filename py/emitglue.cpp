// Raw-code construction (see py/emitglue.h).
//
// The function-object constructors are weak here: the function object type
// defines the real ones, and until it is linked a compiled module cannot be
// turned into something callable, which is reported rather than faked.
#include "py/emitglue.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/scope.h"
#include "supervisor/shared/translate/translate.h"

gk_raw_code_t *gk_emit_glue_new_raw_code() {
    gk_raw_code_t *rc = m_new_obj(gk_raw_code_t);
    rc->proto_fun_indicator = GK_PROTO_FUN_INDICATOR;
    rc->kind = GK_CODE_RESERVED;
    return rc;
}

void gk_emit_glue_assign_bytecode(gk_raw_code_t *rc, const uint8_t *code, size_t len, gk_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = GK_CODE_BYTECODE;
    rc->is_generator = (scope_flags & GK_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & GK_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    rc->n_children = uint16_t(n_children);
}

__attribute__((weak)) gk_obj_t gk_make_function_from_proto_fun(const gk_raw_code_t *, const gk_module_context_t *,
                                                               const gk_obj_t *) {
    gk_raise_NotImplementedError(GK_ERROR_TEXT("bytecode functions not available"));
}

__attribute__((weak)) gk_obj_t gk_make_closure_from_proto_fun(const gk_raw_code_t *, const gk_module_context_t *,
                                                              size_t, const gk_obj_t *) {
    gk_raise_NotImplementedError(GK_ERROR_TEXT("bytecode functions not available"));
}
