// Raw-code construction (see py/emitglue.h).
//
// The function-object constructors live with the function objects
// (py/objfun.cpp).
#include "py/emitglue.h"

#include "py/misc.h"
#include "py/scope.h"

// Sets just the indicator and the kind; the code, children and flag fields must not be read until
// gk_emit_glue_assign_bytecode fills them.
gk_raw_code_t *gk_emit_glue_new_raw_code() {
    gk_raw_code_t *rc = m_new_obj(gk_raw_code_t);
    rc->proto_fun_indicator = GK_PROTO_FUN_INDICATOR;
    rc->kind = GK_CODE_RESERVED;
    return rc;
}

// Fills rc in place, so pointers taken while it was reserved stay valid. Both code and children
// are stored as pointers, not copied, and must outlive rc.
void gk_emit_glue_assign_bytecode(gk_raw_code_t *rc, const uint8_t *code, size_t len, gk_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = GK_CODE_BYTECODE;
    rc->is_generator = (scope_flags & GK_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & GK_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    // The count is narrowed to 16 bits, so n_children must not exceed 65535.
    rc->n_children = uint16_t(n_children);
}
