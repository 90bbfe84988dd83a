// The compiler: parse tree in, bytecode out.
//
// gk_compile runs the passes over every scope of the tree (see
// py/compile.cpp) and returns the module's top-level function. The tree is
// always freed. A compile error is a SyntaxError (RuntimeError "bytecode
// overflow" for a jump beyond its encoding) raised with a traceback entry
// naming the source file, the line and the scope.
#pragma once

#include "py/bc.h"
#include "py/parse.h"

// The module's top-level function, bound to a new module context whose
// globals are the current globals.
gk_obj_t gk_compile(gk_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The compile without the function object: the module's raw code, with the
// new context (globals and constant tables) in *context.
gk_raw_code_t *gk_compile_to_raw_code(gk_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      gk_module_context_t *context);

// Host builds (which run the tests) verify every compiled module before it
// is returned; a failure raises RuntimeError with the verifier's reason.
#ifndef GORSK_VERIFY_BYTECODE
#if defined(KORVANE_HOST)
#define GORSK_VERIFY_BYTECODE (1)
#else
#define GORSK_VERIFY_BYTECODE (0)
#endif
#endif

#if GORSK_DEBUG_PRINTERS
// Debug hook: when set, every raw code produced is handed to it with the
// module's constants (the test build runs the verifier here).
extern void (*gk_compile_debug_hook)(const gk_raw_code_t *rc, const gk_module_constants_t *constants);
#endif
