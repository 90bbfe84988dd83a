// Glue between the compiler and the run-time: raw codes come into being here
// and become function objects here.
//
// A raw code is made RESERVED when its scope is found (pass 1) so that its
// parent can refer to it before its own code exists, and becomes BYTECODE when
// the emitter attaches the finished function block and children.
#pragma once

#include "py/bc.h"

// A fresh raw code of kind GK_CODE_RESERVED.
gk_raw_code_t *gk_emit_glue_new_raw_code();
// Attaches a finished function block (`len` bytes) and its children; the
// generator and async bits come from the scope flags.
void gk_emit_glue_assign_bytecode(gk_raw_code_t *rc, const uint8_t *code, size_t len, gk_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags);

// A bytecode function object for `rc` in `context`; `def_args` is null or
// (positional-defaults tuple, keyword-defaults dict), either may be null
// (defined with the function objects, py/objfun.cpp).
gk_obj_t gk_make_function_from_proto_fun(const gk_raw_code_t *rc, const gk_module_context_t *context,
                                         const gk_obj_t *def_args);
// The same closing over cells: the low 8 bits of `n_closed_over` count the
// cells in `args`; with bit 8 set the two default objects come first.
gk_obj_t gk_make_closure_from_proto_fun(const gk_raw_code_t *rc, const gk_module_context_t *context,
                                        size_t n_closed_over, const gk_obj_t *args);
