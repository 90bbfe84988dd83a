// Scope records and the close-over walk (see py/scope.h).
#include "py/scope.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

// Builds the compiler's scope records, looks up and adds identifiers in each scope's growable
// array, and turns names bound in an enclosing scope into closure variables. Lookups are linear
// and compare qstrs, so a name has one entry per scope as long as adding goes through
// scope_find_or_add_id. The close-over walk uses the same two functions on the ancestors,
// following the parent links.
scope_t *scope_new(scope_kind_t kind, gk_parse_node_t pn, uint16_t emit_options) {
    // Indexed by scope_kind_t, so the order must follow the enum; the two null entries are class
    // and function, which take their name from the parse node.
    static const qstr kind_names[] = {GK_QSTR__lt_module_gt_, GK_QSTRnull, GK_QSTR__lt_lambda_gt_,
                                      GK_QSTR__lt_listcomp_gt_, GK_QSTR__lt_dictcomp_gt_, GK_QSTR__lt_setcomp_gt_,
                                      GK_QSTR__lt_genexpr_gt_, GK_QSTRnull};
    scope_t *scope = m_new_obj(scope_t);
    scope->kind = kind;
    scope->pn = pn;
    scope->raw_code = gk_emit_glue_new_raw_code();
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef nodes hold their name in child 0.
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        scope->simple_name = GK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    } else {
        scope->simple_name = kind_names[kind];
    }
    scope->emit_options = emit_options;
    scope->id_info_alloc = GORSK_ALLOC_SCOPE_ID_INIT;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// `kind` applies only to a new entry; an existing one keeps its own. Growing may move the array,
// so a pointer from an earlier call can go stale once another name is added to the same scope.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (added != nullptr) {
        *added = id == nullptr;
    }
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= 0xffff - GORSK_ALLOC_SCOPE_ID_INC) {
        // The counts are 16 bits.
        gk_raise_msg(&gk_type_SyntaxError, GK_ERROR_TEXT("too many locals"));
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t new_alloc = scope->id_info_alloc + GORSK_ALLOC_SCOPE_ID_INC;
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, new_alloc);
        scope->id_info_alloc = uint16_t(new_alloc);
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// The walk stops before the outermost scope, so names found only there leave `id` unchanged, as
// does a nearest match of a global kind.
void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // Find the nearest enclosing function-like scope that knows the name.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 == nullptr) {
            continue;
        }
        if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            // Thread the name through the scopes between as free, up to the
            // one that binds it, which makes it a cell.
            for (scope_t *t = scope->parent;; t = t->parent) {
                bool added;
                id_info_t *idt = scope_find_or_add_id(t, id->qst, ID_INFO_KIND_FREE, &added);
                if (!added) {
                    if (idt->kind == ID_INFO_KIND_LOCAL) {
                        idt->kind = ID_INFO_KIND_CELL;
                    }
                    break;
                }
            }
        }
        return;
    }
}
