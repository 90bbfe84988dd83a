// Scopes and identifiers of the compiler.
//
// One scope_t per module, class body, function, lambda and comprehension, all
// on one list in creation order. Each scope holds its identifiers in an array
// in order of first appearance; pass 1 fills it, scope_compute_things-style
// numbering in the compiler then gives every local, cell and free identifier
// its slot. Free variables take the first slots (they arrive as leading
// positional arguments), then parameters and locals, then cells that are not
// parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/parse.h"
#include "py/qstr.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
constexpr bool SCOPE_IS_FUNC_LIKE(scope_kind_t k) { return k >= SCOPE_LAMBDA; }
constexpr bool SCOPE_IS_COMP_LIKE(scope_kind_t k) { return k >= SCOPE_LIST_COMP && k <= SCOPE_GEN_EXPR; }

constexpr uint16_t GK_SCOPE_FLAG_GENERATOR = 0x01;
constexpr uint16_t GK_SCOPE_FLAG_VARKEYWORDS = 0x02;
constexpr uint16_t GK_SCOPE_FLAG_VARARGS = 0x04;
constexpr uint16_t GK_SCOPE_FLAG_DEFKWARGS = 0x08;
constexpr uint16_t GK_SCOPE_FLAG_ASYNC = 0x10;
constexpr uint16_t GK_SCOPE_FLAG_REFGLOBALS = 0x20;
constexpr uint16_t GK_SCOPE_FLAG_HASCONSTS = 0x40;
constexpr uint16_t GK_SCOPE_FLAG_ALL_SIG = 0x1f;

#ifndef GORSK_ALLOC_SCOPE_ID_INIT
#define GORSK_ALLOC_SCOPE_ID_INIT (4)
#endif
#ifndef GORSK_ALLOC_SCOPE_ID_INC
#define GORSK_ALLOC_SCOPE_ID_INC (6)
#endif

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    gk_parse_node_t pn;
    gk_raw_code_t *raw_code;
    qstr simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

// A new scope for parse node pn (its name taken from the node for functions
// and classes).
scope_t *scope_new(scope_kind_t kind, gk_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);
// The identifier `qst`, added (of kind `kind`) when new; *added reports which.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added = nullptr);
id_info_t *scope_find(scope_t *scope, qstr qst);
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Closes an identifier of `scope` over the enclosing function-like scopes.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
