// The bytecode emitter's interface to the compiler.
//
// One emitter serves a whole compile and is restarted for every scope and
// pass. Pass 1 (scope) writes nothing; pass 2 (stack size) tracks the stack
// depth and label offsets with every jump at its long form; pass 3 (code size)
// sizes the code with jumps shortened where the known offsets allow and
// allocates the block; pass 4 (emit) writes it, and is repeated by the
// compiler until gk_emit_bc_end_pass reports that the sizes are stable.
// The shared state (gk_emit_common_t) holds what outlives a scope: the
// module's qstr and constant tables being built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/map.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    GK_PASS_SCOPE = 1,
    GK_PASS_STACK_SIZE = 2,
    GK_PASS_CODE_SIZE = 3,
    GK_PASS_EMIT = 4,
};

enum : uint16_t {
    GK_EMIT_OPT_NONE = 0,
    GK_EMIT_OPT_BYTECODE = 1,
};

constexpr uint16_t GK_EMIT_BREAK_FROM_FOR = 0x8000;

enum : uint8_t {
    GK_EMIT_STAR_FLAG_SINGLE = 0x01,
    GK_EMIT_STAR_FLAG_DOUBLE = 0x02,
};

enum gk_emit_setup_block_kind_t : uint8_t {
    GK_EMIT_SETUP_BLOCK_WITH = 0,
    GK_EMIT_SETUP_BLOCK_EXCEPT = 1,
    GK_EMIT_SETUP_BLOCK_FINALLY = 2,
};

enum gk_emit_build_kind_t : uint8_t {
    GK_EMIT_BUILD_TUPLE,
    GK_EMIT_BUILD_LIST,
    GK_EMIT_BUILD_MAP,
    GK_EMIT_BUILD_SET,
    GK_EMIT_BUILD_SLICE,
};

enum : uint8_t {
    GK_EMIT_IDOP_LOCAL_FAST = 0,
    GK_EMIT_IDOP_LOCAL_DEREF = 1,
    GK_EMIT_IDOP_GLOBAL_NAME = 0,
    GK_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};

struct gk_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;
    gk_raw_code_t **children;
    gk_map_t qstr_map;         // qstr -> index in the module's qstr table
    gk_obj_t *const_obj_list;  // constant objects, in table order
    size_t const_obj_len;
    size_t const_obj_alloc;
};

struct emit_t;

// The index of a qstr in the module's table, added on first use.
size_t gk_emit_common_use_qstr(gk_emit_common_t *ec, qstr qst);
// The index of a constant strictly equal to `obj` (same type, tuples item by
// item, floats with the same sign of zero), added when new.
size_t gk_emit_common_use_const_obj(gk_emit_common_t *ec, gk_obj_t obj);

emit_t *emit_bc_new(gk_emit_common_t *emit_common);
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);

void gk_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// True when the pass is final (sizes stable in pass 4). In the final pass 4
// the code is attached to the scope's raw code; a jump too long for its
// encoding raises RuntimeError "bytecode overflow".
bool gk_emit_bc_end_pass(emit_t *emit);
// True when the previous instruction ended the flow (code here is dead).
bool gk_emit_bc_last_emit_was_return_value(emit_t *emit);
void gk_emit_bc_adjust_stack_size(emit_t *emit, int delta);
// Current tracked stack depth.
int gk_emit_bc_get_stack_size(emit_t *emit);
void gk_emit_bc_set_source_line(emit_t *emit, size_t line);

void gk_emit_bc_label_assign(emit_t *emit, size_t label);
void gk_emit_bc_import(emit_t *emit, qstr qst, int kind); // 0 name, 1 from, 2 star
void gk_emit_bc_load_const_tok(emit_t *emit, size_t tok);
void gk_emit_bc_load_const_small_int(emit_t *emit, gk_int_t arg);
void gk_emit_bc_load_const_str(emit_t *emit, qstr qst);
void gk_emit_bc_load_const_obj(emit_t *emit, gk_obj_t obj);
void gk_emit_bc_load_null(emit_t *emit);
void gk_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void gk_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void gk_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void gk_emit_bc_load_build_class(emit_t *emit);
void gk_emit_bc_subscr(emit_t *emit, int kind); // 0 load, 1 store, 2 delete
void gk_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void gk_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void gk_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void gk_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void gk_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void gk_emit_bc_dup_top(emit_t *emit);
void gk_emit_bc_dup_top_two(emit_t *emit);
void gk_emit_bc_pop_top(emit_t *emit);
void gk_emit_bc_rot_two(emit_t *emit);
void gk_emit_bc_rot_three(emit_t *emit);
void gk_emit_bc_jump(emit_t *emit, size_t label);
void gk_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void gk_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
void gk_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void gk_emit_bc_setup_block(emit_t *emit, size_t label, gk_emit_setup_block_kind_t kind);
void gk_emit_bc_with_cleanup(emit_t *emit, size_t label);
void gk_emit_bc_end_finally(emit_t *emit);
void gk_emit_bc_get_iter(emit_t *emit, bool use_stack);
void gk_emit_bc_for_iter(emit_t *emit, size_t label);
void gk_emit_bc_for_iter_end(emit_t *emit);
void gk_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool within_exc_handler);
void gk_emit_bc_unary_op(emit_t *emit, gk_unary_op_t op);
void gk_emit_bc_binary_op(emit_t *emit, gk_binary_op_t op);
void gk_emit_bc_build(emit_t *emit, size_t n_args, gk_emit_build_kind_t kind);
void gk_emit_bc_store_map(emit_t *emit);
void gk_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void gk_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void gk_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void gk_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void gk_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void gk_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void gk_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void gk_emit_bc_return_value(emit_t *emit);
void gk_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void gk_emit_bc_yield(emit_t *emit, int kind); // 0 value, 1 from
void gk_emit_bc_start_except_handler(emit_t *emit);
void gk_emit_bc_end_except_handler(emit_t *emit);
