// The compiler: scopes, passes, statements and expressions.
//
// The same tree walk runs in four passes per scope. Pass 1 finds the scopes
// (a function, lambda, class or comprehension node keeps its scope_t in its
// blank child) and the identifiers of each; after it every identifier is
// classified and numbered (scope_compute_things). Passes 2 to 4 drive the
// emitter (py/emit.h) through identical call sequences, so labels, children
// and stack depths agree between passes; pass 4 is repeated until the
// emitter's sizes are stable. The walk dispatches structure nodes by rule
// number through compile_function[], whose order is the grammar's rules 0-57.
//
// Errors: the first compile error is kept (a SyntaxError and its line); the
// pass carries on harmlessly and compilation stops after it. The tracked
// stack depth may then be off, so the end-of-pass checks only apply to
// passes without an error.
#include "py/compile.h"

#include <cstring>

#include "py/bcverify.h"

#include "py/emit.h"
#include "py/emitglue.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

#if GORSK_DEBUG_PRINTERS
// Null means no listing. When set, it is called at the end of gk_compile_to_raw_code, after the
// constant tables are filled and the scopes freed, with the same raw code the caller is about to
// get.
void (*gk_compile_debug_hook)(const gk_raw_code_t *rc, const gk_module_constants_t *constants) = nullptr;
#endif

// Says that there is no label. comp_next_label stops below 0x7fff, so a real label can't have this
// value, not even with the for-loop bit set: the largest is 0x7ffe, or 0xfffe with the bit.
constexpr uint16_t INVALID_LABEL = 0xffff;

// An augmented assignment visits its target twice. AUG_LOAD pushes the current value and leaves
// the object (and index) beneath it; AUG_STORE stores through what was left there, so `a[f()] +=
// 1` calls f once. STORE is a plain assignment whose value is already on the stack.
enum : int {
    ASSIGN_STORE,
    ASSIGN_AUG_LOAD,
    ASSIGN_AUG_STORE,
};

// State of one compilation. compile_scope resets the label, loop and block-level fields at the
// start of a pass. The parameter counters belong to the function definition being compiled and are
// saved around nested ones. The error and the list of scopes last for the whole compilation.
struct compiler_t {
    bool is_repl;
    pass_kind_t pass;
    bool have_star;
    // GK_OBJ_NULL means no error so far. A line of 0 beside an error means its line is still
    // unknown; the enclosing nodes fill it in while the walk returns.
    gk_obj_t compile_error;
    size_t compile_error_line;
    uint16_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    // The number of except, finally and with blocks around the current point. The next field holds
    // the value this one had when the innermost loop began; the difference is the number of blocks
    // a break or continue has to leave.
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    gk_emit_common_t emit_common;
};

// Both macros expect a variable named `comp` at the place of use and paste the name onto the
// bytecode emitter's prefix: EMIT_ARG(attr, q, 0) calls gk_emit_bc_attr(comp->emit, q, 0).
#define EMIT(fun) (gk_emit_bc_##fun(comp->emit))
#define EMIT_ARG(fun, ...) (gk_emit_bc_##fun(comp->emit, __VA_ARGS__))

typedef void (*compile_function_t)(compiler_t *comp, gk_parse_node_struct_t *pns);

static void compile_node(compiler_t *comp, gk_parse_node_t pn);
static void c_assign(compiler_t *comp, gk_parse_node_t pn, int kind);
static void c_if_cond(compiler_t *comp, gk_parse_node_t pn, bool jump_if, int label);
static void compile_trailer_paren_helper(compiler_t *comp, gk_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra);
static void compile_comprehension(compiler_t *comp, gk_parse_node_struct_t *pns, scope_kind_t kind);
static void compile_atom_expr_trailers(compiler_t *comp, gk_parse_node_t pn_atom, size_t n, gk_parse_node_t *trails);

// ---- errors and helpers ----

static void compile_syntax_error(compiler_t *comp, gk_parse_node_t pn, gk_rom_error_text_t msg) {
    // Later errors are dropped, since the walk goes on for a while after the first and may report
    // mere consequences of it. A leaf node carries no line; the line then stays 0 until
    // compile_node or compile_generic_all_nodes sets it.
    if (comp->compile_error != GK_OBJ_NULL) {
        return;
    }
    comp->compile_error = gk_obj_new_exception_msg(&gk_type_SyntaxError, msg);
    if (GK_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = GK_PARSE_NODE_STRUCT(pn)->source_line;
    }
}

// Labels are 16 bits and the top bit marks a break out of a for loop.
static uint16_t comp_next_label(compiler_t *comp) {
    // On overflow 0 is returned because it is a usable label number: callers go on emitting with
    // it until the recorded error ends the compilation.
    if (comp->next_label >= 0x7fff) {
        compile_syntax_error(comp, GK_PARSE_NODE_NULL, GK_ERROR_TEXT("code too complex"));
        return 0;
    }
    return comp->next_label++;
}

static size_t list_get(gk_parse_node_t *pn, size_t kind, gk_parse_node_t **nodes) {
    return gk_parse_node_extract_list(pn, kind, nodes);
}

static bool node_is_small_int_const(gk_parse_node_t pn) { return GK_PARSE_NODE_IS_SMALL_INT(pn); }

static void compile_increase_except_level(compiler_t *comp, gk_parse_node_t pn) {
    comp->cur_except_level += 1;
    // The count of blocks an UNWIND_JUMP leaves shares its byte with the
    // leave-a-for-loop bit.
    if (comp->cur_except_level >= 0x80) {
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("too many nested blocks"));
    }
    // The deepest level reached is the number of exception entries the activation record needs. It
    // is kept per scope, since a function's code runs in a record of its own.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

static void compile_decrease_except_level(compiler_t *comp) { comp->cur_except_level -= 1; }

static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, gk_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    // Appending puts a parent before its children and lets the first-pass loop in
    // gk_compile_to_raw_code reach scopes that are created while it runs. Both matter: a child's
    // names are bound against parents that have already had their first pass.
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// ---- identifiers ----

static void id_op(compiler_t *comp, qstr qst, int op) {
    // `op` is 0 to load, 1 to store and 2 to delete. A name without an entry counts as an implicit
    // global. In a function-like scope that turns into an explicit global, which goes straight to
    // the globals, while module and class code has to try its local namespace first.
    id_info_t *id = scope_find(comp->scope_cur, qst);
    uint8_t kind = id != nullptr ? id->kind : uint8_t(ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (kind == ID_INFO_KIND_GLOBAL_IMPLICIT && SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
    switch (kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
        case ID_INFO_KIND_GLOBAL_EXPLICIT: {
            int k = kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? GK_EMIT_IDOP_GLOBAL_GLOBAL : GK_EMIT_IDOP_GLOBAL_NAME;
            if (op == 0) {
                EMIT_ARG(load_global, qst, k);
            } else if (op == 1) {
                EMIT_ARG(store_global, qst, k);
            } else {
                EMIT_ARG(delete_global, qst, k);
            }
            break;
        }
        default: {
            // A name of a non-global kind has an entry, so `id` is not null here. A plain local is
            // its slot's value; for a cell or free variable the slot holds a cell, and the access
            // goes through it.
            int k = kind == ID_INFO_KIND_LOCAL ? GK_EMIT_IDOP_LOCAL_FAST : GK_EMIT_IDOP_LOCAL_DEREF;
            if (op == 0) {
                EMIT_ARG(load_local, qst, id->local_num, k);
            } else if (op == 1) {
                EMIT_ARG(store_local, qst, id->local_num, k);
            } else {
                EMIT_ARG(delete_local, qst, id->local_num, k);
            }
            break;
        }
    }
}

static void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == GK_PASS_SCOPE) {
        // A read in the first pass just records the name, provisionally as an implicit global. A
        // later store in the same scope can still make it local, and the closure check after the
        // pass can still bind it to an enclosing function.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        id_op(comp, qst, 0);
    }
}

static void get_id_for_modification(scope_t *scope, qstr qst) {
    // Binding a name makes it local to a function-like scope, even if it was read there earlier.
    // In module and class code it becomes an assigned implicit global. Names that are already
    // local, or were declared global or nonlocal, keep their kind.
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}

static void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == GK_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        id_op(comp, qst, 1);
    }
}

static void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == GK_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        id_op(comp, qst, 2);
    }
}

// ---- nodes ----

static void compile_generic_all_nodes(compiler_t *comp, gk_parse_node_struct_t *pns) {
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        // An error reported on a leaf has no line yet. The statement just compiled is the closest
        // place that has one, and once it is set the test fails for the nodes after it.
        if (comp->compile_error != GK_OBJ_NULL && comp->compile_error_line == 0
            && GK_PARSE_NODE_IS_STRUCT(pns->nodes[i])) {
            comp->compile_error_line = GK_PARSE_NODE_STRUCT(pns->nodes[i])->source_line;
        }
    }
}

// Loads every node of a list and builds a tuple or list of them; a starred
// item is an error here.
static void compile_generic_tuple_or_list(compiler_t *comp, size_t n, gk_parse_node_t *nodes, gk_emit_build_kind_t kind) {
    for (size_t i = 0; i < n; ++i) {
        if (GK_PARSE_NODE_IS_STRUCT_KIND(nodes[i], GK_RULE_star_expr)) {
            compile_syntax_error(comp, nodes[i], GK_ERROR_TEXT("*x must be assignment target"));
            return;
        }
        compile_node(comp, nodes[i]);
    }
    EMIT_ARG(build, n, kind);
}

static void compile_pass(compiler_t *, gk_parse_node_struct_t *) {}

static void compile_file_input_2(compiler_t *comp, gk_parse_node_struct_t *pns) { compile_generic_all_nodes(comp, pns); }

// ---- closures and functions ----

static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                     size_t n_kw_defaults, gk_parse_node_t pn) {
    // Pushes the cells of the current scope that `this_scope` captures, then makes the function.
    // The outer loop goes over the current scope's names because scope_compute_things numbers the
    // free variables in that same order; any other order would hand the function the wrong cells.
    // A module has no cells, so it is skipped.
    size_t nfree = 0;
    if (comp->scope_cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < comp->scope_cur->id_info_len; ++i) {
            id_info_t *id = &comp->scope_cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                    // The cell object itself, not its content.
                    EMIT_ARG(load_local, id->qst, id->local_num, GK_EMIT_IDOP_LOCAL_FAST);
                    nfree += 1;
                    break;
                }
            }
        }
    }
    if (nfree > 255) {
        // The number of cells has to fit a byte. On error the pushed cells are taken off the
        // tracked depth and a None is loaded where the function would be, so the code that follows
        // still finds a value to store.
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("too many args"));
        EMIT_ARG(adjust_stack_size, -int(nfree));
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        return;
    }
    if (nfree == 0) {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_closure, this_scope, nfree, n_pos_defaults, n_kw_defaults);
    }
}

// A parameter's default, compiled in the defining scope.
static void compile_funcdef_lambdef_param(compiler_t *comp, gk_parse_node_t pn) {
    gk_parse_node_t pn_name = pn, pn_default = GK_PARSE_NODE_NULL;
    if (GK_PARSE_NODE_IS_STRUCT(pn)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == GK_RULE_typedargslist_star || kind == GK_RULE_varargslist_star) {
            comp->have_star = true;
            return;
        }
        if (kind == GK_RULE_typedargslist_dbl_star || kind == GK_RULE_varargslist_dbl_star) {
            return;
        }
        pn_name = pns->nodes[0];
        // A `def` parameter has its default in the third child, a lambda parameter, which can't be
        // annotated, in the second.
        pn_default = kind == GK_RULE_typedargslist_name ? pns->nodes[2] : pns->nodes[1];
    }
    if (GK_PARSE_NODE_IS_NULL(pn_default)) {
        // Before a star, `def f(a=1, b)` is an error. After it the parameters are keyword-only,
        // and those with and without a default may be mixed freely.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, GK_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params += 1;
        compile_node(comp, pn_default);
        return;
    }
    // The first keyword-only default closes the positional ones and opens the dictionary above
    // them. For `def f(a=1, *, b=2)` the stack operations are: 1, build a tuple of 1, build an
    // empty map, 2, 'b', store_map.
    if (comp->num_dict_params == 0) {
        // The positional defaults become their tuple first.
        if (comp->num_default_params == 0) {
            EMIT(load_null);
        } else {
            EMIT_ARG(build, comp->num_default_params, GK_EMIT_BUILD_TUPLE);
        }
        EMIT_ARG(build, 0, GK_EMIT_BUILD_MAP);
    }
    // store_map takes the key from the top and the value from below it, so the value is compiled
    // first.
    compile_node(comp, pn_default);
    EMIT_ARG(load_const_str, GK_PARSE_NODE_LEAF_ARG(pn_name));
    EMIT(store_map);
    comp->num_dict_params += 1;
}

static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, gk_parse_node_t pn_params, size_t pn_list_kind,
                                    gk_parse_node_t pn) {
    // A default can contain a lambda with parameters of its own, which comes through here again.
    // The counters of the outer definition are saved for that and put back at the end.
    bool orig_have_star = comp->have_star;
    uint16_t orig_num_dict_params = comp->num_dict_params;
    uint16_t orig_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    gk_parse_node_t *params;
    size_t n = list_get(&pn_params, pn_list_kind, &params);
    for (size_t i = 0; i < n; ++i) {
        compile_funcdef_lambdef_param(comp, params[i]);
    }
    if (comp->compile_error == GK_OBJ_NULL) {
        // Without keyword-only defaults the tuple has not been built yet. The null fills the
        // dictionary's place, so the function-making instruction finds either both values or, with
        // no defaults at all, neither.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, GK_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        if (comp->num_dict_params > 0) {
            scope->scope_flags |= GK_SCOPE_FLAG_DEFKWARGS;
        }
        scope->num_def_pos_args = comp->num_default_params;
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params, pn);
    } else {
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    }
    comp->have_star = orig_have_star;
    comp->num_dict_params = orig_num_dict_params;
    comp->num_default_params = orig_num_default_params;
}

// funcdef: name, parameters, return annotation, body, scope. Leaves the
// function on the stack and returns its name.
static qstr compile_funcdef_helper(compiler_t *comp, gk_parse_node_struct_t *pns, uint16_t emit_options) {
    // Just the defaults and the creation of the function belong to the enclosing scope. The body
    // is compiled when the new scope's turn comes in the loops of gk_compile_to_raw_code. The
    // return annotation is not evaluated.
    if (comp->pass == GK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (gk_parse_node_t)pns, emit_options);
        pns->nodes[4] = (gk_parse_node_t)s;
    }
    scope_t *scope = (scope_t *)pns->nodes[4];
    compile_funcdef_lambdef(comp, scope, pns->nodes[1], GK_RULE_typedargslist, (gk_parse_node_t)pns);
    return scope->simple_name;
}

static void compile_funcdef(compiler_t *comp, gk_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

static void compile_lambdef(compiler_t *comp, gk_parse_node_struct_t *pns) {
    if (comp->pass == GK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, (gk_parse_node_t)pns, comp->scope_cur->emit_options);
        pns->nodes[2] = (gk_parse_node_t)s;
    }
    scope_t *scope = (scope_t *)pns->nodes[2];
    compile_funcdef_lambdef(comp, scope, pns->nodes[0], GK_RULE_varargslist, (gk_parse_node_t)pns);
}

// classdef: name, bases, body, scope. Leaves the class on the stack.
static qstr compile_classdef_helper(compiler_t *comp, gk_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == GK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, (gk_parse_node_t)pns, emit_options);
        pns->nodes[3] = (gk_parse_node_t)s;
    }
    // Builds the call that creates the class: the builder, the class body as a function, the name,
    // then the bases and keywords. The body function and the name are already on the stack when
    // the argument helper runs, so it is told to count two extra positional arguments.
    EMIT(load_build_class);
    scope_t *cscope = (scope_t *)pns->nodes[3];
    close_over_variables_etc(comp, cscope, 0, 0, (gk_parse_node_t)pns);
    EMIT_ARG(load_const_str, cscope->simple_name);
    gk_parse_node_t pn_bases = pns->nodes[1];
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn_bases, GK_RULE_classdef_2)) {
        pn_bases = GK_PARSE_NODE_STRUCT(pn_bases)->nodes[0];
    }
    compile_trailer_paren_helper(comp, pn_bases, false, 2);
    return cscope->simple_name;
}

static void compile_classdef(compiler_t *comp, gk_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

static void compile_decorated(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t *decorators;
    size_t n = list_get(&pns->nodes[0], GK_RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_called = 0;
    for (size_t i = 0; i < n; ++i) {
        gk_parse_node_struct_t *pns_dec = GK_PARSE_NODE_STRUCT(decorators[i]);
        gk_parse_node_t *names;
        size_t n_names = list_get(&pns_dec->nodes[0], GK_RULE_dotted_name, &names);
        if (n_names == 2 && GK_PARSE_NODE_LEAF_ARG(names[0]) == GK_QSTR_gorsk) {
            // gorsk.<emitter>: selects how the function is compiled.
            if (GK_PARSE_NODE_LEAF_ARG(names[1]) == GK_QSTR_bytecode) {
                // Settled at compile time: nothing is pushed for this decorator, so it is not
                // counted in n_called and no call is made for it later.
                emit_options = GK_EMIT_OPT_BYTECODE;
                continue;
            }
        }
        if (n_names >= 2 && GK_PARSE_NODE_LEAF_ARG(names[0]) == GK_QSTR_gorsk) {
            compile_syntax_error(comp, decorators[i], GK_ERROR_TEXT("invalid gorsk decorator"));
            return;
        }
        // Decorators are evaluated in source order and wait on the stack below the function. With
        // @a above @b the stack becomes a, b, f, and the calls at the end make first b(f) and then
        // a(b(f)), innermost first.
        compile_load_id(comp, GK_PARSE_NODE_LEAF_ARG(names[0]));
        for (size_t j = 1; j < n_names; ++j) {
            EMIT_ARG(attr, GK_PARSE_NODE_LEAF_ARG(names[j]), 0);
        }
        if (!GK_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
            compile_trailer_paren_helper(comp, GK_PARSE_NODE_STRUCT(pns_dec->nodes[1])->nodes[0], false, 0);
        }
        n_called += 1;
    }
    gk_parse_node_struct_t *pns_body = GK_PARSE_NODE_STRUCT(pns->nodes[1]);
    qstr name;
    size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns_body);
    if (kind == GK_RULE_funcdef) {
        name = compile_funcdef_helper(comp, pns_body, emit_options);
    } else if (kind == GK_RULE_classdef) {
        name = compile_classdef_helper(comp, pns_body, emit_options);
    } else {
        // async def
        gk_parse_node_struct_t *pns_fun = GK_PARSE_NODE_STRUCT(pns_body->nodes[0]);
        name = compile_funcdef_helper(comp, pns_fun, emit_options);
        // The scope exists now but its body has not been walked, as new scopes wait at the end of
        // the list. So the flags are in place before an `async for`, `async with` or `yield` in
        // the body asks for them.
        if (comp->pass == GK_PASS_SCOPE) {
            ((scope_t *)pns_fun->nodes[4])->scope_flags |= GK_SCOPE_FLAG_GENERATOR | GK_SCOPE_FLAG_ASYNC;
        }
    }
    for (size_t i = 0; i < n_called; ++i) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---- assignment and deletion ----

// a.b.c[i] as a target: everything but the last trailer is loaded.
static void c_assign_atom_expr(compiler_t *comp, gk_parse_node_struct_t *pns, int kind) {
    gk_parse_node_t *trails;
    size_t n = list_get(&pns->nodes[1], GK_RULE_atom_expr_trailers, &trails);
    gk_parse_node_t last = n > 0 ? trails[n - 1] : GK_PARSE_NODE_NULL;
    bool is_subscr = GK_PARSE_NODE_IS_STRUCT_KIND(last, GK_RULE_trailer_bracket);
    bool is_attr = GK_PARSE_NODE_IS_STRUCT_KIND(last, GK_RULE_trailer_period);
    if (!is_subscr && !is_attr) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    gk_parse_node_struct_t *pns_last = GK_PARSE_NODE_STRUCT(last);
    // AUG_LOAD left the object (and index) under the value, and the operator has replaced the
    // value by its result r. A subscript finds obj, idx, r; rot_three turns that into r, obj, idx,
    // which is the order of a plain store. An attribute needs the same with two entries.
    if (kind == ASSIGN_AUG_STORE) {
        if (is_subscr) {
            EMIT(rot_three);
            EMIT_ARG(subscr, 1);
        } else {
            EMIT(rot_two);
            EMIT_ARG(attr, GK_PARSE_NODE_LEAF_ARG(pns_last->nodes[0]), 1);
        }
        return;
    }
    // The trailers before the last are ordinary loads. `a.b[i] = v` finds v on the stack, loads
    // a.b above it, then i, and the last trailer becomes the store.
    compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
    if (is_subscr) {
        compile_node(comp, pns_last->nodes[0]);
        // The copies are consumed by the load, so the originals stay under the loaded value for
        // the store that follows the operator.
        if (kind == ASSIGN_AUG_LOAD) {
            EMIT(dup_top_two);
            EMIT_ARG(subscr, 0);
        } else {
            EMIT_ARG(subscr, 1);
        }
    } else {
        qstr attr = GK_PARSE_NODE_LEAF_ARG(pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            EMIT(dup_top);
            EMIT_ARG(attr, attr, 0);
        } else {
            EMIT_ARG(attr, attr, 1);
        }
    }
}

static void c_assign_tuple(compiler_t *comp, size_t n, gk_parse_node_t *nodes, gk_parse_node_t pn) {
    // The largest size_t stands for no star. It can't equal an index of the list, so the last loop
    // then treats all the targets alike.
    size_t star = size_t(-1);
    for (size_t i = 0; i < n; ++i) {
        if (GK_PARSE_NODE_IS_STRUCT_KIND(nodes[i], GK_RULE_star_expr)) {
            if (star != size_t(-1)) {
                compile_syntax_error(comp, nodes[i], GK_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == size_t(-1)) {
        EMIT_ARG(unpack_sequence, n);
    } else {
        // For `a, *b, c = x` the star is at index 1 and one target follows it, so unpack_ex gets 1
        // and 1 and collects what lies between into a list for b.
        size_t right = n - 1 - star;
        if (star > 255 || right > 255) {
            compile_syntax_error(comp, pn, GK_ERROR_TEXT("too many args"));
            return;
        }
        EMIT_ARG(unpack_ex, star, right);
    }
    // Targets are stored from left to right, each taking the top of the stack, so unpacking has to
    // leave the first item on top.
    for (size_t i = 0; i < n; ++i) {
        if (i == star) {
            c_assign(comp, GK_PARSE_NODE_STRUCT(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// Targets nest as deeply as the source likes ("((a,),) = x"): the depth is
// checked here, as in compile_node.
static void c_assign(compiler_t *comp, gk_parse_node_t pn, int kind) {
    gk_cstack_check();
    if (GK_PARSE_NODE_IS_ID(pn)) {
        qstr qst = GK_PARSE_NODE_LEAF_ARG(pn);
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, qst);
        } else {
            compile_store_id(comp, qst);
        }
        return;
    }
    if (!GK_PARSE_NODE_IS_STRUCT(pn)) {
        goto cannot_assign;
    }
    {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        switch (GK_PARSE_NODE_STRUCT_KIND(pns)) {
            case GK_RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case GK_RULE_testlist_star_expr:
            case GK_RULE_exprlist:
                // A list of targets takes plain assignment and nothing else: `a, b += x` is an
                // error.
                if (kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                c_assign_tuple(comp, GK_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes, pn);
                return;
            case GK_RULE_atom_paren:
            case GK_RULE_atom_bracket: {
                if (kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                gk_parse_node_t inner = pns->nodes[0];
                // `[] = x` is accepted and unpacks zero items; `() = x` is refused.
                if (GK_PARSE_NODE_IS_NULL(inner)) {
                    if (GK_PARSE_NODE_STRUCT_KIND(pns) == GK_RULE_atom_paren) {
                        goto cannot_assign;
                    }
                    c_assign_tuple(comp, 0, nullptr, pn);
                    return;
                }
                if (GK_PARSE_NODE_IS_STRUCT_KIND(inner, GK_RULE_testlist_comp)) {
                    gk_parse_node_struct_t *pns2 = GK_PARSE_NODE_STRUCT(inner);
                    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns2);
                    // Two children, the second a comp_for, are a comprehension and not a list of
                    // two targets.
                    if (n == 2 && GK_PARSE_NODE_IS_STRUCT_KIND(pns2->nodes[1], GK_RULE_comp_for)) {
                        goto cannot_assign;
                    }
                    c_assign_tuple(comp, n, pns2->nodes, pn);
                    return;
                }
                // [x] as a target: a list of one.
                c_assign_tuple(comp, 1, &pns->nodes[0], pn);
                return;
            }
            case GK_RULE_star_expr:
                compile_syntax_error(comp, pn, GK_ERROR_TEXT("*x must be assignment target"));
                return;
            default:
                break;
        }
    }
cannot_assign:
    compile_syntax_error(comp, pn, GK_ERROR_TEXT("can't assign to expression"));
}

static void c_del_stmt(compiler_t *comp, gk_parse_node_t pn) {
    gk_cstack_check(); // "del ((a,),)" nests like an assignment target
    if (GK_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, GK_PARSE_NODE_LEAF_ARG(pn));
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_atom_expr_normal)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        gk_parse_node_t *trails;
        // The part before the last trailer is loaded and the last trailer becomes the deletion. A
        // chain that ends in a call, such as `del f()`, matches neither case and falls through to
        // the error.
        size_t n = list_get(&pns->nodes[1], GK_RULE_atom_expr_trailers, &trails);
        gk_parse_node_t last = n > 0 ? trails[n - 1] : GK_PARSE_NODE_NULL;
        if (GK_PARSE_NODE_IS_STRUCT_KIND(last, GK_RULE_trailer_bracket)) {
            compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
            compile_node(comp, GK_PARSE_NODE_STRUCT(last)->nodes[0]);
            EMIT_ARG(subscr, 2);
            return;
        }
        if (GK_PARSE_NODE_IS_STRUCT_KIND(last, GK_RULE_trailer_period)) {
            compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
            EMIT_ARG(attr, GK_PARSE_NODE_LEAF_ARG(GK_PARSE_NODE_STRUCT(last)->nodes[0]), 2);
            return;
        }
    } else if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_atom_paren)
               || GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_atom_bracket)) {
        // Brackets merely group, so the targets inside are deleted one after the other from left
        // to right. Empty brackets and comprehensions go to the error.
        gk_parse_node_t inner = GK_PARSE_NODE_STRUCT(pn)->nodes[0];
        if (!GK_PARSE_NODE_IS_NULL(inner)) {
            if (GK_PARSE_NODE_IS_STRUCT_KIND(inner, GK_RULE_testlist_comp)) {
                gk_parse_node_struct_t *pns2 = GK_PARSE_NODE_STRUCT(inner);
                size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns2);
                if (n == 2 && GK_PARSE_NODE_IS_STRUCT_KIND(pns2->nodes[1], GK_RULE_comp_for)) {
                    goto cannot_delete;
                }
                for (size_t i = 0; i < n; ++i) {
                    c_del_stmt(comp, pns2->nodes[i]);
                }
            } else {
                c_del_stmt(comp, inner);
            }
            return;
        }
    } else if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_exprlist)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        for (size_t i = 0; i < GK_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
            c_del_stmt(comp, pns->nodes[i]);
        }
        return;
    }
cannot_delete:
    compile_syntax_error(comp, pn, GK_ERROR_TEXT("can't delete expression"));
}

static void compile_del_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) { c_del_stmt(comp, pns->nodes[0]); }

// ---- simple statements ----

static void compile_break_continue(compiler_t *comp, gk_parse_node_struct_t *pns, uint16_t label) {
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // Counts the blocks opened since the loop began. A break directly in the loop gives 0; one
    // inside a `try` in the loop gives 1, and the jump then runs that block's finally handler, if
    // it has one, on the way out.
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    if (depth >= 0x80) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("too many nested blocks"));
        return;
    }
    EMIT_ARG(unwind_jump, label, depth);
}

static void compile_break_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->break_label);
}

static void compile_continue_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->continue_label);
}

static void compile_return_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // Module code and class bodies are refused; a lambda or comprehension holds no statements.
    if (!SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (GK_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

static void compile_yield_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // As a statement, the value sent into the generator has no use and is dropped.
    EMIT(pop_top);
}

static void compile_raise_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t arg = pns->nodes[0];
    // A bare `raise` raises the exception being handled again. `raise A from B` pushes both
    // values, and the count of 2 tells the instruction that the upper one is the cause.
    if (GK_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_raise_stmt_arg)) {
        gk_parse_node_struct_t *pns_arg = GK_PARSE_NODE_STRUCT(arg);
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(raise_varargs, 1);
    }
}

// Imports a dotted name (level and from-list already on the stack) and
// returns the name to store: the top package, or with `as` the innermost
// module loaded by attributes.
static void do_import_name(compiler_t *comp, gk_parse_node_t pn, qstr *q_base, bool keep_full) {
    if (GK_PARSE_NODE_IS_ID(pn)) {
        *q_base = GK_PARSE_NODE_LEAF_ARG(pn);
        EMIT_ARG(import, *q_base, 0);
        return;
    }
    gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    // Join the parts with dots into a temporary buffer and intern it.
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(GK_PARSE_NODE_LEAF_ARG(pns->nodes[i]));
    }
    // The length is the n - 1 dots plus the parts: `a.b.c` needs 2 + 3 = 5 bytes. Interning copies
    // the text, so the buffer can be released at once.
    char *buf = (char *)m_malloc_without_collect(len + 1);
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const uint8_t *s = qstr_data(GK_PARSE_NODE_LEAF_ARG(pns->nodes[i]), &l);
        memcpy(p, s, l);
        p += l;
    }
    qstr q_full = qstr_from_strn(buf, len);
    m_free(buf);
    EMIT_ARG(import, q_full, 0);
    // Without a from-list the import yields the top package. For `import a.b.c as d` the attribute
    // loads then walk from a through b to c, and that is what gets stored as d.
    if (keep_full) {
        for (size_t i = 1; i < n; ++i) {
            EMIT_ARG(attr, GK_PARSE_NODE_LEAF_ARG(pns->nodes[i]), 0);
        }
    }
    *q_base = GK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
}

static void compile_dotted_as_name(compiler_t *comp, gk_parse_node_t pn) {
    // The import instruction takes the level and the from-list from the stack. Level 0 is an
    // absolute import, and None asks for the top package.
    EMIT_ARG(load_const_small_int, 0);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    qstr q_base;
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_dotted_as_name)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        do_import_name(comp, pns->nodes[0], &q_base, true);
        compile_store_id(comp, GK_PARSE_NODE_LEAF_ARG(pns->nodes[1]));
    } else {
        do_import_name(comp, pn, &q_base, false);
        compile_store_id(comp, q_base);
    }
}

static void compile_import_name(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t *names;
    size_t n = list_get(&pns->nodes[0], GK_RULE_dotted_as_names, &names);
    for (size_t i = 0; i < n; ++i) {
        compile_dotted_as_name(comp, names[i]);
    }
}

static void compile_import_from(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t pn_import_source = pns->nodes[0];
    size_t import_level = 0;
    // Leading dots: a single token, a list of them, or with a module name
    // after them an import_from_2b node.
    gk_parse_node_t pn_dots = GK_PARSE_NODE_NULL;
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn_import_source, GK_RULE_import_from_2b)) {
        gk_parse_node_struct_t *pns_2b = GK_PARSE_NODE_STRUCT(pn_import_source);
        pn_dots = pns_2b->nodes[0];
        pn_import_source = pns_2b->nodes[1];
    } else if (GK_PARSE_NODE_IS_TOKEN(pn_import_source)
               || GK_PARSE_NODE_IS_STRUCT_KIND(pn_import_source, GK_RULE_one_or_more_period_or_ellipsis)) {
        pn_dots = pn_import_source;
        pn_import_source = GK_PARSE_NODE_NULL;
    }
    if (!GK_PARSE_NODE_IS_NULL(pn_dots)) {
        gk_parse_node_t *dots;
        size_t n = list_get(&pn_dots, GK_RULE_one_or_more_period_or_ellipsis, &dots);
        for (size_t i = 0; i < n; ++i) {
            // Three dots in a row are a single ellipsis token. Four leading dots therefore arrive
            // as an ellipsis and a period and add up to 3 + 1 = 4 levels.
            import_level += GK_PARSE_NODE_IS_TOKEN_KIND(dots[i], GK_TOKEN_DEL_PERIOD) ? 1 : 3;
        }
    }

    if (GK_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], GK_TOKEN_OP_STAR)) {
        // Which names a star import binds is known at run time only, so a function could not give
        // them slots. Class bodies are refused along with functions.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_small_int, gk_int_t(import_level));
        EMIT_ARG(load_const_str, GK_QSTR__star_);
        EMIT_ARG(build, 1, GK_EMIT_BUILD_TUPLE);
        qstr dummy;
        // With dots but no module name, as in `from . import x`, the level alone says which
        // package is meant.
        if (GK_PARSE_NODE_IS_NULL(pn_import_source)) {
            EMIT_ARG(import, GK_QSTR_, 0);
        } else {
            do_import_name(comp, pn_import_source, &dummy, false);
        }
        // Takes the module off the stack and binds its names while the code runs, so neither a
        // store nor a pop follows.
        EMIT_ARG(import, GK_QSTRnull, 2);
        return;
    }

    EMIT_ARG(load_const_small_int, gk_int_t(import_level));
    gk_parse_node_t *pn_nodes;
    size_t n = list_get(&pns->nodes[1], GK_RULE_import_as_names, &pn_nodes);
    // The names form the from-list, which makes the import return the innermost module instead of
    // the top package. They are the names as the module knows them; an `as` name matters just for
    // the store below.
    for (size_t i = 0; i < n; ++i) {
        gk_parse_node_struct_t *pns3 = GK_PARSE_NODE_STRUCT(pn_nodes[i]);
        EMIT_ARG(load_const_str, GK_PARSE_NODE_LEAF_ARG(pns3->nodes[0]));
    }
    EMIT_ARG(build, n, GK_EMIT_BUILD_TUPLE);
    qstr dummy;
    if (GK_PARSE_NODE_IS_NULL(pn_import_source)) {
        EMIT_ARG(import, GK_QSTR_, 0);
    } else {
        do_import_name(comp, pn_import_source, &dummy, false);
    }
    for (size_t i = 0; i < n; ++i) {
        gk_parse_node_struct_t *pns3 = GK_PARSE_NODE_STRUCT(pn_nodes[i]);
        qstr id2 = GK_PARSE_NODE_LEAF_ARG(pns3->nodes[0]);
        // Pushes one attribute and leaves the module under it for the next name, which is why the
        // module is popped once, after the loop.
        EMIT_ARG(import, id2, 1);
        if (GK_PARSE_NODE_IS_NULL(pns3->nodes[1])) {
            compile_store_id(comp, id2);
        } else {
            compile_store_id(comp, GK_PARSE_NODE_LEAF_ARG(pns3->nodes[1]));
        }
    }
    EMIT(pop_top);
}

static void compile_declare_global(compiler_t *comp, gk_parse_node_t pn, id_info_t *id) {
    // UNDECIDED means the declaration itself has just created the entry. Any other kind but an
    // explicit global shows that the name was read, bound or declared in this scope before, which
    // a later `global` can't undo. Repeating the declaration is allowed.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    id_info_t *gid = scope_find_global(comp->scope_cur, id->qst);
    if (gid != nullptr) {
        gid->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

static void compile_declare_nonlocal(compiler_t *comp, gk_parse_node_t pn, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        // The closure check works on implicit globals, so the entry gets that kind first. If it
        // still has it afterwards, no enclosing function binds the name. The enclosing scopes have
        // had their first pass, so their assignments are known by now.
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, GK_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // The declaration changes the kinds of names and emits no code, so the later passes have
    // nothing to do here.
    if (comp->pass != GK_PASS_SCOPE) {
        return;
    }
    bool is_global = GK_PARSE_NODE_STRUCT_KIND(pns) == GK_RULE_global_stmt;
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    gk_parse_node_t *nodes;
    size_t n = list_get(&pns->nodes[0], GK_RULE_name_list, &nodes);
    for (size_t i = 0; i < n; ++i) {
        qstr qst = GK_PARSE_NODE_LEAF_ARG(nodes[i]);
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED);
        if (is_global) {
            compile_declare_global(comp, (gk_parse_node_t)pns, id);
        } else {
            compile_declare_nonlocal(comp, (gk_parse_node_t)pns, id);
        }
    }
}

static void compile_assert_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // With optimisation on nothing is compiled, not even the condition, so its side effects don't
    // happen either.
    if (GK_STATE_VM(gk_optimise_value) != 0) {
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    // Jumps over the raise when the condition holds. Without a message the exception class itself
    // is raised; with one the class is called first. AssertionError is loaded as a global, past
    // any local of that name.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    EMIT_ARG(load_global, GK_QSTR_AssertionError, GK_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!GK_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

// ---- compound statements ----

static void compile_if_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    uint16_t l_end = comp_next_label(comp);
    gk_parse_node_t *elifs;
    size_t n_elif = list_get(&pns->nodes[2], GK_RULE_if_stmt_elif_list, &elifs);
    bool has_else = !GK_PARSE_NODE_IS_NULL(pns->nodes[3]);

    // A constant condition is settled while compiling. A false one drops its branch without a
    // test, a true one ends the chain, since no branch after it can run. The outcome depends on
    // the tree alone, so all passes take the same way and hand out the same labels.
    if (!gk_parse_node_is_const_false(pns->nodes[0])) {
        uint16_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        if (gk_parse_node_is_const_true(pns->nodes[0])) {
            goto done;
        }
        if (n_elif > 0 || has_else) {
            // A branch that ended in a return needs no jump over the rest. Neither does the last
            // branch when there is no else, because l_end then follows it directly.
            if (!EMIT(last_emit_was_return_value)) {
                EMIT_ARG(jump, l_end);
            }
        }
        EMIT_ARG(label_assign, l_fail);
    }
    for (size_t i = 0; i < n_elif; ++i) {
        gk_parse_node_struct_t *pns_elif = GK_PARSE_NODE_STRUCT(elifs[i]);
        if (gk_parse_node_is_const_false(pns_elif->nodes[0])) {
            continue;
        }
        uint16_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns_elif->nodes[0], false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (gk_parse_node_is_const_true(pns_elif->nodes[0])) {
            goto done;
        }
        if (i + 1 < n_elif || has_else) {
            if (!EMIT(last_emit_was_return_value)) {
                EMIT_ARG(jump, l_end);
            }
        }
        EMIT_ARG(label_assign, l_fail);
    }
    compile_node(comp, pns->nodes[3]);
done:
    EMIT_ARG(label_assign, l_end);
}

// Declares locals that hold the enclosing loop's labels, so it can be used once in a block, and
// END_BREAK_CONTINUE_BLOCK has to follow where they are still visible. Recording the block level
// here is what lets a break count the blocks opened inside the loop.
#define START_BREAK_CONTINUE_BLOCK \
    uint16_t old_break_label = comp->break_label; \
    uint16_t old_continue_label = comp->continue_label; \
    uint16_t old_break_continue_except_level = comp->break_continue_except_level; \
    uint16_t break_label = comp_next_label(comp); \
    uint16_t continue_label = comp_next_label(comp); \
    comp->break_label = break_label; \
    comp->continue_label = continue_label; \
    comp->break_continue_except_level = comp->cur_except_level;

// Goes before the loop's else clause is compiled, because a break in that clause belongs to the
// enclosing loop.
#define END_BREAK_CONTINUE_BLOCK \
    comp->break_label = old_break_label; \
    comp->continue_label = old_continue_label; \
    comp->break_continue_except_level = old_break_continue_except_level;

static void compile_while_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    START_BREAK_CONTINUE_BLOCK
    if (!gk_parse_node_is_const_false(pns->nodes[0])) {
        uint16_t top_label = comp_next_label(comp);
        // The condition is placed after the body, so a round costs one conditional jump, and the
        // loop is entered by jumping down to it. A condition that is constantly true needs no such
        // entry, and c_if_cond turns its test into a plain jump to the top.
        if (!gk_parse_node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(jump, continue_label);
        }
        EMIT_ARG(label_assign, top_label);
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(label_assign, continue_label);
        c_if_cond(comp, pns->nodes[0], true, top_label);
    }
    END_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[2]);
    // Placed behind the else clause, which a break has to skip.
    EMIT_ARG(label_assign, break_label);
}

// for name in range(start, end, step) without an iterator; the loop keeps
// the running value (and a non-constant end) on the stack.
static void compile_for_stmt_optimised_range(compiler_t *comp, gk_parse_node_t pn_var, gk_parse_node_t pn_start,
                                             gk_parse_node_t pn_end, gk_parse_node_t pn_step, gk_parse_node_t pn_body,
                                             gk_parse_node_t pn_else) {
    START_BREAK_CONTINUE_BLOCK
    uint16_t top_label = comp_next_label(comp);
    uint16_t entry_label = comp_next_label(comp);
    // A small-int end is loaded afresh for each comparison. Any other end is evaluated once,
    // before the loop, and kept under the running value. Between rounds the stack holds end, cur
    // in that case and just cur in the other.
    bool end_on_stack = !node_is_small_int_const(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // The comparison comes first, so an empty range runs the body zero times and doesn't touch the
    // loop variable.
    EMIT_ARG(jump, entry_label);
    EMIT_ARG(label_assign, top_label);
    // The loop variable gets a copy. Assigning to it in the body does not change the number of
    // rounds, and after the loop it holds the last value used, not the end value.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    EMIT_ARG(label_assign, continue_label);
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, GK_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, entry_label);
    if (end_on_stack) {
        // From end, cur this makes end, cur, end, cur and then end, cur, cur, end, so the
        // comparison has cur on its left and consumes the copies.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // The direction is fixed while compiling, which is why the step has to be a constant. range(5,
    // 0, -2) compares with `>`: 5, 3 and 1 run the body and -1 ends the loop.
    bool step_negative = GK_PARSE_NODE_LEAF_SMALL_INT(pn_step) < 0;
    EMIT_ARG(binary_op, step_negative ? GK_BINARY_OP_MORE : GK_BINARY_OP_LESS);
    EMIT_ARG(pop_jump_if, true, top_label);
    END_BREAK_CONTINUE_BLOCK
    int n_pop = end_on_stack ? 2 : 1;
    if (!GK_PARSE_NODE_IS_NULL(pn_else)) {
        uint16_t end_label = comp_next_label(comp);
        for (int i = 0; i < n_pop; ++i) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        EMIT_ARG(jump, end_label);
        // The normal end has popped the loop's values before the else clause, but a break arrives
        // with them still on the stack. The tracked depth is raised to match before the break
        // label is placed.
        EMIT_ARG(adjust_stack_size, n_pop);
        EMIT_ARG(label_assign, break_label);
        for (int i = 0; i < n_pop; ++i) {
            EMIT(pop_top);
        }
        EMIT_ARG(label_assign, end_label);
    } else {
        EMIT_ARG(label_assign, break_label);
        for (int i = 0; i < n_pop; ++i) {
            EMIT(pop_top);
        }
    }
}

// range(...) with 1 to 3 plain arguments and a non-zero constant step.
static bool match_range_loop(gk_parse_node_struct_t *pns, gk_parse_node_t *start, gk_parse_node_t *end,
                             gk_parse_node_t *step) {
    if (!GK_PARSE_NODE_IS_ID(pns->nodes[0]) || !GK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], GK_RULE_atom_expr_normal)) {
        return false;
    }
    gk_parse_node_struct_t *pns_it = GK_PARSE_NODE_STRUCT(pns->nodes[1]);
    if (!GK_PARSE_NODE_IS_ID(pns_it->nodes[0]) || GK_PARSE_NODE_LEAF_ARG(pns_it->nodes[0]) != GK_QSTR_range
        || !GK_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], GK_RULE_trailer_paren)) {
        return false;
    }
    gk_parse_node_t pn_args = GK_PARSE_NODE_STRUCT(pns_it->nodes[1])->nodes[0];
    gk_parse_node_t *args;
    size_t n = list_get(&pn_args, GK_RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    // With a star, keyword or generator argument the number or meaning of the arguments can't be
    // read off the tree, so such calls use the general loop.
    for (size_t i = 0; i < n; ++i) {
        if (GK_PARSE_NODE_IS_STRUCT_KIND(args[i], GK_RULE_arglist_star)
            || GK_PARSE_NODE_IS_STRUCT_KIND(args[i], GK_RULE_arglist_dbl_star)
            || GK_PARSE_NODE_IS_STRUCT_KIND(args[i], GK_RULE_argument)) {
            return false;
        }
    }
    *start = gk_parse_node_new_small_int(0);
    *step = gk_parse_node_new_small_int(1);
    if (n == 1) {
        *end = args[0];
    } else {
        *start = args[0];
        *end = args[1];
        if (n == 3) {
            // The sign of the step picks the comparison, so it has to be known here. A step of 0
            // goes to the general loop, where range itself is called and deals with it.
            if (!GK_PARSE_NODE_IS_SMALL_INT(args[2]) || GK_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
                return false;
            }
            *step = args[2];
        }
    }
    return true;
}

static void compile_for_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t start, end, step;
    if (match_range_loop(pns, &start, &end, &step)) {
        compile_for_stmt_optimised_range(comp, pns->nodes[0], start, end, step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    START_BREAK_CONTINUE_BLOCK
    comp->break_label |= GK_EMIT_BREAK_FROM_FOR;
    // The bit was set in the compiler's field and not in the local `break_label`: a break jump
    // also drops the iterator from the stack, while the label placed after the loop is the plain
    // number. A continue needs the iterator and has no such bit.
    uint16_t pop_label = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    // `true` picks the form of iterator that for_iter and for_iter_end work on, held in slots of
    // the stack. Awaits pass false, since they delegate to the iterator as a single object.
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, continue_label);
    EMIT_ARG(for_iter, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    // After a body that ends in a return the jump back could not be reached. A continue elsewhere
    // in the body has its own jump to the label.
    if (!EMIT(last_emit_was_return_value)) {
        EMIT_ARG(jump, continue_label);
    }
    EMIT_ARG(label_assign, pop_label);
    EMIT(for_iter_end);
    END_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
}

static void compile_try_except(compiler_t *comp, gk_parse_node_t pn_body, size_t n_except, gk_parse_node_t *pn_excepts,
                               gk_parse_node_t pn_else) {
    // The code is laid out as the guarded body, the handler with its chain of clauses, a re-raise
    // for what no clause matched, then the else clause. The else clause lies outside the block, so
    // the clauses here don't catch what it raises.
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_success = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);

    EMIT_ARG(setup_block, l_handler, GK_EMIT_SETUP_BLOCK_EXCEPT);
    // The level stays raised through the clauses, down to the final re-raise, because a break or
    // continue in a clause has to leave this block as well.
    compile_increase_except_level(comp, pn_body);
    compile_node(comp, pn_body);
    EMIT_ARG(pop_except_jump, l_success, false);

    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    EMIT(end_except_handler);

    for (size_t i = 0; i < n_except; ++i) {
        gk_parse_node_struct_t *pns_except = GK_PARSE_NODE_STRUCT(pn_excepts[i]);
        gk_parse_node_t pn_exc = pns_except->nodes[0];
        qstr name = GK_QSTRnull;
        uint16_t l_next = INVALID_LABEL;
        if (GK_PARSE_NODE_IS_NULL(pn_exc)) {
            // A bare `except` matches anything, so a clause after it could not be reached. Having
            // no test, it also needs no label to go on to, and l_next stays invalid.
            if (i + 1 != n_except) {
                compile_syntax_error(comp, pn_excepts[i], GK_ERROR_TEXT("default 'except' must be last"));
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            if (GK_PARSE_NODE_IS_STRUCT_KIND(pn_exc, GK_RULE_try_stmt_as_name)) {
                gk_parse_node_struct_t *pns_as = GK_PARSE_NODE_STRUCT(pn_exc);
                pn_exc = pns_as->nodes[0];
                name = GK_PARSE_NODE_LEAF_ARG(pns_as->nodes[1]);
            }
            l_next = comp_next_label(comp);
            // The match consumes a copy. If it fails, the exception is still on the stack for the
            // next clause or the re-raise.
            EMIT(dup_top);
            compile_node(comp, pn_exc);
            EMIT_ARG(binary_op, GK_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, l_next);
        }
        uint16_t l_cleanup = INVALID_LABEL;
        if (name != GK_QSTRnull) {
            compile_store_id(comp, name);
            l_cleanup = comp_next_label(comp);
            // The clause's code runs in a finally block of its own, so the cleanup of the name
            // also happens when the clause returns, breaks or raises.
            EMIT_ARG(setup_block, l_cleanup, GK_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp, pn_excepts[i]);
        } else {
            EMIT(pop_top);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (name != GK_QSTRnull) {
            // On any exit the name is set to None and deleted.
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_cleanup);
            EMIT_ARG(adjust_stack_size, 1); // as for a finally block
            // Storing None first lets the delete succeed even if the clause has deleted the name
            // itself.
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            EMIT_ARG(adjust_stack_size, -1);
            EMIT(end_finally);
            compile_decrease_except_level(comp);
        }
        EMIT_ARG(pop_except_jump, l_end, true);
        // The next clause (or the re-raise) still has the exception.
        EMIT_ARG(adjust_stack_size, 1);
        if (l_next != INVALID_LABEL) {
            EMIT_ARG(label_assign, l_next);
        }
    }
    // An exception that matched no clause arrives here and is raised again by end_finally.
    compile_decrease_except_level(comp);
    EMIT(end_finally);
    EMIT_ARG(label_assign, l_success);
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

static void compile_try_finally(compiler_t *comp, gk_parse_node_t pn_body, size_t n_except, gk_parse_node_t *pn_except,
                                gk_parse_node_t pn_else, gk_parse_node_t pn_finally) {
    uint16_t l_finally = comp_next_label(comp);
    EMIT_ARG(setup_block, l_finally, GK_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp, pn_body);
    // With except clauses the whole try/except/else is compiled inside the finally block, as if
    // two statements were nested. The finally part thus covers exceptions raised in the clauses
    // and in the else clause too.
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_except, pn_else);
    }
    // None is the marker of the fall-through path: end_finally finds it on top and simply goes on.
    // The other ways into the block put their own marker there.
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally);
    // Run as the continuation of a return or an unwinding jump, the block
    // finds the return value or jump destination below its marker: one slot
    // more than on the fall-through path.
    EMIT_ARG(adjust_stack_size, 1);
    compile_node(comp, pn_finally);
    EMIT_ARG(adjust_stack_size, -1);
    EMIT(end_finally);
    compile_decrease_except_level(comp);
}

static void compile_try_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // The tree has three shapes: a finally alone, a node with the clauses plus an optional else
    // and an optional finally, or the except clauses by themselves. For a missing part the null
    // node stays, and compile_node emits nothing for that.
    gk_parse_node_t pn2 = pns->nodes[1];
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, GK_PARSE_NODE_NULL,
                            GK_PARSE_NODE_STRUCT(pn2)->nodes[0]);
        return;
    }
    gk_parse_node_t pn_list = pn2, pn_else = GK_PARSE_NODE_NULL, pn_finally = GK_PARSE_NODE_NULL;
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_try_stmt_except_and_more)) {
        gk_parse_node_struct_t *pns2 = GK_PARSE_NODE_STRUCT(pn2);
        pn_list = pns2->nodes[0];
        pn_else = pns2->nodes[1];
        if (!GK_PARSE_NODE_IS_NULL(pns2->nodes[2])) {
            pn_finally = GK_PARSE_NODE_STRUCT(pns2->nodes[2])->nodes[0];
        }
    }
    gk_parse_node_t *excepts;
    size_t n = list_get(&pn_list, GK_RULE_try_stmt_except_list, &excepts);
    if (GK_PARSE_NODE_IS_NULL(pn_finally)) {
        compile_try_except(comp, pns->nodes[0], n, excepts, pn_else);
    } else {
        compile_try_finally(comp, pns->nodes[0], n, excepts, pn_else, pn_finally);
    }
}

static void compile_with_stmt_helper(compiler_t *comp, size_t n, gk_parse_node_t *nodes, gk_parse_node_t body) {
    // Several managers nest by recursion: `with a, b:` is `with a:` around `with b:`. The
    // expression b is evaluated inside a's block, so a's exit runs even if b raises. When no
    // manager is left the body is compiled.
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    if (GK_PARSE_NODE_IS_STRUCT_KIND(nodes[0], GK_RULE_with_item)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(nodes[0]);
        compile_node(comp, pns->nodes[0]);
        // Setting up the block enters the manager and leaves the value it returned on top, which
        // is stored in the target or, without `as`, popped.
        EMIT_ARG(setup_block, l_end, GK_EMIT_SETUP_BLOCK_WITH);
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        EMIT_ARG(setup_block, l_end, GK_EMIT_SETUP_BLOCK_WITH);
        EMIT(pop_top);
    }
    compile_increase_except_level(comp, nodes[0]);
    compile_with_stmt_helper(comp, n - 1, nodes + 1, body);
    // The None marks a normal exit, as for a finally block. with_cleanup calls the manager's exit
    // for all ways out, and end_finally then goes on with whichever it was.
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_end);
    EMIT_ARG(with_cleanup, l_end);
    EMIT(end_finally);
    compile_decrease_except_level(comp);
}

static void compile_with_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t *nodes;
    size_t n = list_get(&pns->nodes[0], GK_RULE_with_stmt_list, &nodes);
    compile_with_stmt_helper(comp, n, nodes, pns->nodes[1]);
}

// x.<method>() awaited: call, iterate, delegate.
static void compile_await_object_method(compiler_t *comp, qstr method) {
    // The awaited object's iterator is delegated to as by `yield from`: the None is the first
    // value sent in, the function is suspended whenever the iterator yields, and the iterator's
    // final value is left on the stack as the result.
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(yield, 1);
}

// async for: the iterator stays on the stack; each round awaits __anext__
// inside an except block that ends the loop on StopAsyncIteration.
static void compile_async_for_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    START_BREAK_CONTINUE_BLOCK
    uint16_t l_try = comp_next_label(comp);
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, GK_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(label_assign, continue_label);
    // The block covers the await and the store into the target but not the loop's body. A
    // StopAsyncIteration raised by the body therefore passes as an ordinary exception and does not
    // end the loop.
    EMIT_ARG(setup_block, l_handler, GK_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp, (gk_parse_node_t)pns);
    EMIT(dup_top);
    compile_await_object_method(comp, GK_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_decrease_except_level(comp);
    EMIT_ARG(pop_except_jump, l_try, false);

    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    EMIT(end_except_handler);
    EMIT(dup_top);
    EMIT_ARG(load_global, GK_QSTR_StopAsyncIteration, GK_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, GK_BINARY_OP_EXCEPTION_MATCH);
    uint16_t l_reraise = comp_next_label(comp);
    EMIT_ARG(pop_jump_if, false, l_reraise);
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, l_end, true);
    // The matching path has popped the exception and left, but the jump to l_reraise comes with it
    // still on the stack, so the tracked depth goes back up by one.
    EMIT_ARG(adjust_stack_size, 1);
    EMIT_ARG(label_assign, l_reraise);
    EMIT(end_finally);

    EMIT_ARG(label_assign, l_try);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, continue_label);
    END_BREAK_CONTINUE_BLOCK
    EMIT_ARG(label_assign, l_end);
    compile_node(comp, pns->nodes[3]);
    // The normal end and a break both arrive with the iterator in place, because the break label
    // here lacks the bit that would drop it. One pop after the label serves both.
    EMIT_ARG(label_assign, break_label);
    EMIT(pop_top); // the iterator
}

// The hidden local that holds an async with's manager: one per nesting
// level (nested statements open blocks, so the level tells them apart), named
// so that no program can name it.
static qstr async_with_local(compiler_t *comp) {
    // The digits come out lowest first and are copied back in reverse: level 12 gives `$aw12`. An
    // async with opens two blocks, so one directly inside another at level 0 uses `$aw2` next to
    // the outer `$aw0`.
    char name[16];
    size_t len = 0;
    name[len++] = '$';
    name[len++] = 'a';
    name[len++] = 'w';
    size_t level = comp->cur_except_level;
    char digits[8];
    size_t n = 0;
    do {
        digits[n++] = char('0' + level % 10);
        level /= 10;
    } while (level != 0);
    while (n > 0) {
        name[len++] = digits[--n];
    }
    return qstr_from_strn(name, len);
}

// async with: the manager m is kept in a hidden local. The body runs inside
// an except block inside a finally block. An exception from the body is
// handled by the except block: it awaits m.__aexit__(type(exc), exc, None),
// drops both blocks when the result is true and re-raises otherwise. A normal
// exit, a return, break or continue runs the finally handler, which awaits
// m.__aexit__(None, None, None) and lets END_FINALLY go on; the reason slot
// it finds on top is never moved, since a return value or jump destination
// may lie below it. The finally handler lies before the except handler, so
// while the except handler runs the finally block counts as running too, and
// an exception from __aexit__ passes it by.
static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, gk_parse_node_t *nodes, gk_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    uint16_t l_finally = comp_next_label(comp);
    uint16_t l_except = comp_next_label(comp);
    uint16_t l_suppress = comp_next_label(comp);
    uint16_t l_left = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    gk_parse_node_t pn_expr = nodes[0], pn_target = GK_PARSE_NODE_NULL;
    if (GK_PARSE_NODE_IS_STRUCT_KIND(nodes[0], GK_RULE_with_item)) {
        pn_expr = GK_PARSE_NODE_STRUCT(nodes[0])->nodes[0];
        pn_target = GK_PARSE_NODE_STRUCT(nodes[0])->nodes[1];
    }
    // Taken before this statement opens its blocks and kept in a variable, so the store and the
    // loads in both handlers use one name although the level changes in between.
    qstr manager = async_with_local(comp);
    compile_node(comp, pn_expr);
    compile_store_id(comp, manager);
    compile_load_id(comp, manager);
    compile_await_object_method(comp, GK_QSTR___aenter__);
    if (GK_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    EMIT_ARG(setup_block, l_finally, GK_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp, nodes[0]);
    EMIT_ARG(setup_block, l_except, GK_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp, nodes[0]);
    compile_async_with_stmt_helper(comp, n - 1, nodes + 1, body);
    compile_decrease_except_level(comp);
    // The jump leads to the next instruction; its purpose is to pop the except block on the way.
    // The None after it then marks the normal exit for the finally handler.
    EMIT_ARG(pop_except_jump, l_left, false);
    EMIT_ARG(label_assign, l_left);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);

    // Normal exit, or a return, break or continue passing through.
    EMIT_ARG(label_assign, l_finally); // X
    EMIT_ARG(adjust_stack_size, 1);     // as for a finally block
    compile_load_id(comp, manager);
    EMIT_ARG(load_method, GK_QSTR___aexit__, false);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(yield, 1);
    EMIT(pop_top);
    EMIT_ARG(adjust_stack_size, -1);
    EMIT(end_finally);
    EMIT_ARG(jump, l_end);

    // Left with an exception E.
    EMIT_ARG(label_assign, l_except);
    EMIT(start_except_handler);
    EMIT(end_except_handler);                         // E
    EMIT(dup_top);                                    // E E
    compile_load_id(comp, manager);
    EMIT_ARG(load_method, GK_QSTR___aexit__, false);  // E E aexit m
    EMIT(rot_three);                                  // E m E aexit
    EMIT(rot_three);                                  // E aexit m E
    EMIT(dup_top);                                    // E aexit m E E
    EMIT_ARG(attr, GK_QSTR___class__, 0);             // E aexit m E T
    EMIT(rot_two);                                    // E aexit m T E
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);       // E aexit m T E None
    EMIT_ARG(call_method, 3, 0, 0);                   // E r
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(yield, 1);                               // E r
    EMIT_ARG(pop_jump_if, true, l_suppress);          // E
    EMIT(end_finally);                                // re-raised
    EMIT_ARG(label_assign, l_suppress);
    // The re-raise above has consumed E, whereas the jump to l_suppress arrives with E still on
    // the stack.
    EMIT_ARG(adjust_stack_size, 1);                   // E
    EMIT(pop_top);
    compile_decrease_except_level(comp);
    uint16_t l_out = comp_next_label(comp);
    EMIT_ARG(pop_except_jump, l_out, true);           // the except block
    EMIT_ARG(label_assign, l_out);
    EMIT_ARG(pop_except_jump, l_end, true);           // and the finally block
    EMIT_ARG(label_assign, l_end);
}

static void compile_async_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_struct_t *pns0 = GK_PARSE_NODE_STRUCT(pns->nodes[0]);
    size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns0);
    if (kind == GK_RULE_funcdef) {
        compile_funcdef(comp, pns0);
        if (comp->pass == GK_PASS_SCOPE) {
            ((scope_t *)pns0->nodes[4])->scope_flags |= GK_SCOPE_FLAG_GENERATOR | GK_SCOPE_FLAG_ASYNC;
        }
        return;
    }
    // For an `async def` the generator flag was set when the definition was met in the enclosing
    // scope, before its body is compiled, so it can be tested here in the first pass already.
    if (!(comp->scope_cur->scope_flags & GK_SCOPE_FLAG_GENERATOR) || !SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (kind == GK_RULE_for_stmt) {
        compile_async_for_stmt(comp, pns0);
    } else {
        gk_parse_node_t *nodes;
        size_t n = list_get(&pns0->nodes[0], GK_RULE_with_stmt_list, &nodes);
        compile_async_with_stmt_helper(comp, n, nodes, pns0->nodes[1]);
    }
}

// ---- expression statements ----

static void compile_expr_stmt(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t pn_target = pns->nodes[0];
    gk_parse_node_t pn2 = pns->nodes[1];
    if (GK_PARSE_NODE_IS_NULL(pn2)) {
        // At the interactive prompt the value of an expression statement goes to the print hook.
        // The hook is loaded before the expression, since a call expects the function below its
        // arguments. Statements inside a function take the ordinary way.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, GK_QSTR___repl_print__);
            compile_node(comp, pn_target);
            EMIT_ARG(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if (gk_parse_node_is_const(pn_target)) {
            // A constant statement does nothing.
        } else {
            compile_node(comp, pn_target);
            EMIT(pop_top);
        }
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_annassign)) {
        gk_parse_node_struct_t *pns_ann = GK_PARSE_NODE_STRUCT(pn2);
        // `x: int` without a value emits nothing and its annotation is not evaluated. In a
        // function it still makes x local, which has to be recorded in the first pass.
        if (GK_PARSE_NODE_IS_NULL(pns_ann->nodes[1])) {
            if (GK_PARSE_NODE_IS_ID(pn_target) && comp->pass == GK_PASS_SCOPE
                && SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
                get_id_for_modification(comp->scope_cur, GK_PARSE_NODE_LEAF_ARG(pn_target));
            }
            return;
        }
        compile_node(comp, pns_ann->nodes[1]);
        c_assign(comp, pn_target, ASSIGN_STORE);
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_expr_stmt_augassign)) {
        gk_parse_node_struct_t *pns_aug = GK_PARSE_NODE_STRUCT(pn2);
        // The operator is the token number less a fixed distance. That holds as long as the
        // augmented-assignment tokens and the in-place operators are listed in the same order, so
        // the two enumerations can't be reordered separately.
        gk_binary_op_t op = gk_binary_op_t(GK_PARSE_NODE_LEAF_ARG(pns_aug->nodes[0]) - 62);
        c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        EMIT_ARG(binary_op, op);
        c_assign(comp, pn_target, ASSIGN_AUG_STORE);
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_expr_stmt_assign_list)) {
        gk_parse_node_struct_t *pns_list = GK_PARSE_NODE_STRUCT(pn2);
        size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns_list);
        // `a = b = c` arrives as target a and the list b, c, whose last entry is the value. It is
        // evaluated once and copied for all targets but the last; then a is stored first (i = 0)
        // and b second (i = 1, list entry 0).
        compile_node(comp, pns_list->nodes[n - 1]);
        for (size_t i = 0; i < n; ++i) {
            if (i + 1 < n) {
                EMIT(dup_top);
            }
            c_assign(comp, i == 0 ? pn_target : pns_list->nodes[i - 1], ASSIGN_STORE);
        }
        return;
    }
    // Plain assignment; a, b = c, d swaps without a tuple.
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn_target, GK_RULE_testlist_star_expr)
        && GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_testlist_star_expr)
        && GK_PARSE_NODE_STRUCT_NUM_NODES(GK_PARSE_NODE_STRUCT(pn_target)) == 2
        && GK_PARSE_NODE_STRUCT_NUM_NODES(GK_PARSE_NODE_STRUCT(pn2)) == 2) {
        gk_parse_node_struct_t *t = GK_PARSE_NODE_STRUCT(pn_target), *v = GK_PARSE_NODE_STRUCT(pn2);
        bool starred = false;
        for (int i = 0; i < 2; ++i) {
            starred |= GK_PARSE_NODE_IS_STRUCT_KIND(t->nodes[i], GK_RULE_star_expr)
                       || GK_PARSE_NODE_IS_STRUCT_KIND(v->nodes[i], GK_RULE_star_expr);
        }
        if (!starred) {
            // Both values are computed before the first store, which is what makes `a, b = b, a`
            // work. For `a, b = c, d` the stack is c, d, and rot_two brings c to the top for a.
            // Starred items need the general way.
            compile_node(comp, v->nodes[0]);
            compile_node(comp, v->nodes[1]);
            EMIT(rot_two);
            c_assign(comp, t->nodes[0], ASSIGN_STORE);
            c_assign(comp, t->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, pn2);
    c_assign(comp, pn_target, ASSIGN_STORE);
}

static void compile_testlist_star_expr(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_generic_tuple_or_list(comp, GK_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes, GK_EMIT_BUILD_TUPLE);
}

static void compile_suite_block_stmts(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_generic_all_nodes(comp, pns);
}

// ---- expressions ----

static void compile_namedexpr_helper(compiler_t *comp, gk_parse_node_t pn_name, gk_parse_node_t pn_expr) {
    if (!GK_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, GK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_expr);
    // One copy is stored, the other stays on the stack as the value of the whole expression.
    EMIT(dup_top);
    qstr target = GK_PARSE_NODE_LEAF_ARG(pn_name);
    // In a comprehension the name belongs to the enclosing scope.
    if (comp->pass == GK_PASS_SCOPE && SCOPE_IS_COMP_LIKE(comp->scope_cur->kind)) {
        scope_t *outer = comp->scope_cur->parent;
        while (SCOPE_IS_COMP_LIKE(outer->kind)) {
            outer = outer->parent;
        }
        id_info_t *id_outer = scope_find(outer, target);
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, target, ID_INFO_KIND_UNDECIDED);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            // Only read so far here (the value of `n := n - 1` is compiled
            // first): that read is of the same enclosing binding.
            id->kind = ID_INFO_KIND_UNDECIDED;
        }
        // For `[y := x for x in r]` in a function, y becomes a local of the function and a free
        // variable of the comprehension, so both share a cell. At module level, or if the function
        // declared y global, the comprehension stores a global. The function's walk is over by
        // now, but its names get their slots after all the first passes, so the change still
        // counts.
        if (id->kind == ID_INFO_KIND_UNDECIDED) {
            if (outer->kind == SCOPE_MODULE || (id_outer != nullptr && id_outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT)) {
                compile_declare_global(comp, pn_name, id);
            } else {
                get_id_for_modification(outer, target);
                compile_declare_nonlocal(comp, pn_name, id);
            }
        }
    }
    compile_store_id(comp, target);
}

static void compile_namedexpr_test(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

static void compile_test_if_expr(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_struct_t *pns_else = GK_PARSE_NODE_STRUCT(pns->nodes[1]);
    uint16_t l_fail = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(label_assign, l_fail);
    // The tracked depth still includes the first value, which isn't there when the condition
    // failed, so it drops by one before the other value is pushed.
    EMIT_ARG(adjust_stack_size, -1);
    compile_node(comp, pns_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

static void compile_or_and_test(compiler_t *comp, gk_parse_node_struct_t *pns, bool cond) {
    uint16_t l_end = comp_next_label(comp);
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            // `or` jumps out with the first true operand as its result, `and` with the first false
            // one. An operand that doesn't decide is popped before the next is evaluated. The last
            // operand needs no test: it is the result.
            EMIT_ARG(jump_if_or_pop, cond, l_end);
        }
    }
    EMIT_ARG(label_assign, l_end);
}

static void compile_or_test(compiler_t *comp, gk_parse_node_struct_t *pns) { compile_or_and_test(comp, pns, true); }
static void compile_and_test(compiler_t *comp, gk_parse_node_struct_t *pns) { compile_or_and_test(comp, pns, false); }

static void compile_not_test_2(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, GK_UNARY_OP_NOT);
}

static void compile_comparison_op(compiler_t *comp, gk_parse_node_t pn_op) {
    gk_binary_op_t op;
    if (GK_PARSE_NODE_IS_TOKEN(pn_op)) {
        size_t tok = GK_PARSE_NODE_LEAF_ARG(pn_op);
        // Comparison tokens lie a fixed distance from their operators; `in` is a keyword token
        // outside that run and is handled by itself. What is left are the node forms: `not in`,
        // and `is`, whose child is null unless `not` follows.
        op = tok == GK_TOKEN_KW_IN ? GK_BINARY_OP_IN : gk_binary_op_t(tok - 52);
    } else if (GK_PARSE_NODE_IS_STRUCT_KIND(pn_op, GK_RULE_comp_op_not_in)) {
        op = GK_BINARY_OP_NOT_IN;
    } else {
        op = GK_PARSE_NODE_IS_NULL(GK_PARSE_NODE_STRUCT(pn_op)->nodes[0]) ? GK_BINARY_OP_IS : GK_BINARY_OP_IS_NOT;
    }
    EMIT_ARG(binary_op, op);
}

static void compile_comparison(compiler_t *comp, gk_parse_node_struct_t *pns) {
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    bool chained = n > 3;
    uint16_t l_fail = chained ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        // In `a < b < c` the value b takes part twice but is evaluated once. From a, b the copy
        // and rot_three make b, a, b, and the comparison leaves b, r. If r is false it is kept and
        // the chain is left; otherwise it is popped and b becomes the left side of the next
        // comparison.
        if (more) {
            EMIT(dup_top);
            EMIT(rot_three);
        }
        compile_comparison_op(comp, pns->nodes[i]);
        if (more) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (chained) {
        uint16_t l_end = comp_next_label(comp);
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
        // A failed link arrives with b, r on the stack, one value more than the path that ran to
        // the end. rot_two and pop_top remove b and leave the false result.
        EMIT_ARG(adjust_stack_size, 1);
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

static void compile_star_expr(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // Targets and call arguments deal with their stars themselves, so a star that gets here is
    // used as a plain value.
    compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("*x must be assignment target"));
}

static void compile_binary_op_list(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // Three rules share this function, and each has a single operator, so the rule number less a
    // fixed distance gives it. Those rules and the operators have to keep the same order. The
    // operands form one flat list: `a | b | c` is three nodes, combined from the left.
    gk_binary_op_t op = gk_binary_op_t(GK_PARSE_NODE_STRUCT_KIND(pns) - 13);
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

static void compile_term(compiler_t *comp, gk_parse_node_struct_t *pns) {
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Operands are at the even indexes and operator tokens at the odd ones: `a - b + c` is five
    // nodes and is combined as (a - b) + c.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        EMIT_ARG(binary_op, gk_binary_op_t(GK_PARSE_NODE_LEAF_ARG(pns->nodes[i]) - 36));
    }
}

static void compile_factor_2(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = GK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    gk_unary_op_t op = tok == GK_TOKEN_OP_PLUS    ? GK_UNARY_OP_POSITIVE
                       : tok == GK_TOKEN_OP_MINUS ? GK_UNARY_OP_NEGATIVE
                                                  : GK_UNARY_OP_INVERT;
    EMIT_ARG(unary_op, op);
}

static void compile_power(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, GK_BINARY_OP_POWER);
}

// OrderedDict({k: v, ...}): the items go into the new object in order.
static bool compile_ordered_dict(compiler_t *comp, gk_parse_node_t pn_atom, gk_parse_node_t pn_trailer) {
    // All the tests come before the first emit. Once something was emitted, returning false would
    // make the caller compile the call a second time on top of it. Empty braces, sets,
    // comprehensions and further arguments return false and are compiled as an ordinary call.
    if (!GK_PARSE_NODE_IS_ID(pn_atom) || GK_PARSE_NODE_LEAF_ARG(pn_atom) != GK_QSTR_OrderedDict
        || !GK_PARSE_NODE_IS_STRUCT_KIND(pn_trailer, GK_RULE_trailer_paren)) {
        return false;
    }
    gk_parse_node_t arg = GK_PARSE_NODE_STRUCT(pn_trailer)->nodes[0];
    if (!GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_atom_brace)) {
        return false;
    }
    gk_parse_node_t inner = GK_PARSE_NODE_STRUCT(arg)->nodes[0];
    gk_parse_node_t first = inner;
    gk_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    if (GK_PARSE_NODE_IS_STRUCT_KIND(inner, GK_RULE_dictorsetmaker)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(inner);
        first = pns->nodes[0];
        if (!GK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], GK_RULE_dictorsetmaker_list)) {
            return false;
        }
        n_rest = list_get(&GK_PARSE_NODE_STRUCT(pns->nodes[1])->nodes[0], GK_RULE_dictorsetmaker_list2, &rest);
    }
    if (!GK_PARSE_NODE_IS_STRUCT_KIND(first, GK_RULE_dictorsetmaker_item)) {
        return false;
    }
    for (size_t i = 0; i < n_rest; ++i) {
        if (!GK_PARSE_NODE_IS_STRUCT_KIND(rest[i], GK_RULE_dictorsetmaker_item)) {
            return false;
        }
    }
    // Creates the object with no arguments, then adds the items one by one. store_map takes key
    // and value and leaves the dictionary on the stack for the next item.
    compile_load_id(comp, GK_QSTR_OrderedDict);
    EMIT_ARG(call_function, 0, 0, 0);
    for (size_t i = 0; i <= n_rest; ++i) {
        gk_parse_node_struct_t *item = GK_PARSE_NODE_STRUCT(i == 0 ? first : rest[i - 1]);
        compile_node(comp, item->nodes[1]);
        compile_node(comp, item->nodes[0]);
        EMIT(store_map);
    }
    return true;
}

// super() inside a function: super, __class__ and the first parameter.
static bool compile_super(compiler_t *comp, gk_parse_node_t pn_atom, size_t n, gk_parse_node_t *trails, size_t *used) {
    if (!GK_PARSE_NODE_IS_ID(pn_atom) || GK_PARSE_NODE_LEAF_ARG(pn_atom) != GK_QSTR_super
        || comp->scope_cur->kind != SCOPE_FUNCTION || n == 0
        || !GK_PARSE_NODE_IS_STRUCT_KIND(trails[0], GK_RULE_trailer_paren)
        || !GK_PARSE_NODE_IS_NULL(GK_PARSE_NODE_STRUCT(trails[0])->nodes[0])) {
        return false;
    }
    // Loading __class__ by name does the real work: in the first pass it enters the name in this
    // function, which then captures the variable of that name that compile_scope declares in a
    // class body. Lambdas and comprehensions don't get this treatment, nor does `super` with
    // arguments.
    compile_load_id(comp, GK_QSTR_super);
    compile_load_id(comp, GK_QSTR___class__);
    id_info_t *self = nullptr;
    // The first parameter need not be called self, so it is found by its flag. It is then loaded
    // by name, since its slot holds a cell if an inner function uses it.
    for (size_t i = 0; i < comp->scope_cur->id_info_len; ++i) {
        if (comp->scope_cur->id_info[i].flags & ID_FLAG_IS_PARAM) {
            self = &comp->scope_cur->id_info[i];
            break;
        }
    }
    if (self == nullptr) {
        compile_syntax_error(comp, trails[0], GK_ERROR_TEXT("super() can't find self"));
        return true;
    }
    compile_load_id(comp, self->qst);
    // `super().m(x)` becomes one method load that takes the three values directly, with no call
    // that would create a super object first. `used` then covers three trailers, the empty call,
    // the name and the argument list; in the other forms just the first.
    if (n >= 3 && GK_PARSE_NODE_IS_STRUCT_KIND(trails[1], GK_RULE_trailer_period)
        && GK_PARSE_NODE_IS_STRUCT_KIND(trails[2], GK_RULE_trailer_paren)) {
        EMIT_ARG(load_method, GK_PARSE_NODE_LEAF_ARG(GK_PARSE_NODE_STRUCT(trails[1])->nodes[0]), true);
        compile_trailer_paren_helper(comp, GK_PARSE_NODE_STRUCT(trails[2])->nodes[0], true, 0);
        *used = 3;
    } else {
        EMIT_ARG(call_function, 2, 0, 0);
        *used = 1;
    }
    return true;
}

static void compile_atom_expr_trailers(compiler_t *comp, gk_parse_node_t pn_atom, size_t n, gk_parse_node_t *trails) {
    size_t i = 0;
    // The two special forms consume the atom together with some trailers, and `i` is where the
    // ordinary ones continue. If neither matches, the atom is compiled by itself and `i` is still
    // 0.
    if (n > 0 && compile_ordered_dict(comp, pn_atom, trails[0])) {
        i = 1;
    } else if (!compile_super(comp, pn_atom, n, trails, &i)) {
        compile_node(comp, pn_atom);
    }
    for (; i < n; ++i) {
        if (i + 1 < n && GK_PARSE_NODE_IS_STRUCT_KIND(trails[i], GK_RULE_trailer_period)
            && GK_PARSE_NODE_IS_STRUCT_KIND(trails[i + 1], GK_RULE_trailer_paren)) {
            // A name directly followed by a call is compiled as a method call, which pushes
            // function and object separately instead of creating a bound method. It uses up two
            // trailers, hence the extra increment.
            EMIT_ARG(load_method, GK_PARSE_NODE_LEAF_ARG(GK_PARSE_NODE_STRUCT(trails[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, GK_PARSE_NODE_STRUCT(trails[i + 1])->nodes[0], true, 0);
            ++i;
        } else {
            compile_node(comp, trails[i]);
        }
    }
}

static void compile_atom_expr_normal(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t *trails;
    size_t n = list_get(&pns->nodes[1], GK_RULE_atom_expr_trailers, &trails);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trails);
}

// An await inside list, set and dict comprehensions makes each of them a
// generator that the scope around it runs to its end with yield from (see
// compile_comprehension), up to the function: pass 1 marks them all, before
// any of them is compiled further. A generator expression with an await would
// be an asynchronous generator, which is not supported.
static bool await_allowed(compiler_t *comp, gk_parse_node_t pn) {
    scope_t *s = comp->scope_cur;
    // The walk ends at the latest at the module, which isn't comprehension-like, so `s` doesn't
    // become null.
    for (; SCOPE_IS_COMP_LIKE(s->kind); s = s->parent) {
        if (s->kind == SCOPE_GEN_EXPR) {
            compile_syntax_error(comp, pn, GK_ERROR_TEXT("'await' inside generator expression"));
            return false;
        }
        if (comp->pass == GK_PASS_SCOPE) {
            s->scope_flags |= GK_SCOPE_FLAG_GENERATOR;
        }
    }
    if (!SCOPE_IS_FUNC_LIKE(s->kind)) {
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("'await' outside function"));
        return false;
    }
    if (comp->pass == GK_PASS_SCOPE) {
        s->scope_flags |= GK_SCOPE_FLAG_GENERATOR;
    }
    return true;
}

static void compile_atom_expr_await(compiler_t *comp, gk_parse_node_struct_t *pns) {
    if (!await_allowed(comp, (gk_parse_node_t)pns)) {
        return;
    }
    gk_parse_node_t *trails;
    size_t n = list_get(&pns->nodes[1], GK_RULE_atom_expr_trailers, &trails);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trails);
    // The awaited object supplies its iterator through __await__, so unlike in
    // compile_await_object_method no get_iter is needed before the delegation.
    EMIT_ARG(load_method, GK_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    EMIT_ARG(yield, 1);
}

// A keyword argument: name=value (not a generator argument or a walrus).
static bool is_keyword_argument(gk_parse_node_t arg) {
    if (!GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_argument)) {
        return false;
    }
    gk_parse_node_t pn2 = GK_PARSE_NODE_STRUCT(arg)->nodes[1];
    return !GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_comp_for) && !GK_PARSE_NODE_IS_STRUCT_KIND(pn2, GK_RULE_argument_3);
}

// The arguments of a call: the positional ones (plain and starred) first, in
// order, then the keyword and ** ones, whatever their order in the source
// (g(k=1, *a) passes a's items as positional arguments), which is the order
// in which the language evaluates them and the call takes them.
static void compile_trailer_paren_helper(compiler_t *comp, gk_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra) {
    bool orig_have_star = comp->have_star;
    gk_parse_node_t *args;
    size_t n_args = list_get(&pn_arglist, GK_RULE_arglist, &args);
    // The order rules, in source order.
    bool seen_keyword = false, seen_double_star = false;
    for (size_t i = 0; i < n_args; ++i) {
        gk_parse_node_t arg = args[i];
        // This order is checked in a loop of its own, because the loops below don't visit the
        // arguments in source order. `f(k=1, *a)` is accepted; `f(k=1, x)`, `f(**d, x)` and
        // `f(**d, *a)` are not.
        if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_arglist_star)) {
            if (seen_double_star) {
                compile_syntax_error(comp, arg, GK_ERROR_TEXT("* arg after **"));
                return;
            }
        } else if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_arglist_dbl_star)) {
            seen_double_star = true;
        } else if (is_keyword_argument(arg)) {
            if (!GK_PARSE_NODE_IS_ID(GK_PARSE_NODE_STRUCT(arg)->nodes[0])) {
                compile_syntax_error(comp, arg, GK_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            seen_keyword = true;
        } else if (seen_double_star) {
            compile_syntax_error(comp, arg, GK_ERROR_TEXT("positional arg after **"));
            return;
        } else if (seen_keyword) {
            compile_syntax_error(comp, arg, GK_ERROR_TEXT("positional arg after keyword arg"));
            return;
        }
    }
    size_t n_positional = n_positional_extra, n_keyword = 0, star_flags = 0;
    gk_uint_t star_mask = 0;
    for (size_t i = 0; i < n_args; ++i) {
        gk_parse_node_t arg = args[i];
        if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_arglist_star)) {
            // The mask is a small int, so a star argument needs an index
            // below 30.
            if (n_positional >= 30) {
                compile_syntax_error(comp, arg, GK_ERROR_TEXT("too many args"));
                return;
            }
            // Bit i of the mask says that positional argument i is to be spread. In `f(x, *y)` y
            // has index 1, so the mask is 2. In a class statement the two arguments pushed
            // beforehand count as well, so a starred first base has index 2 and gives 4.
            star_flags |= GK_EMIT_STAR_FLAG_SINGLE;
            star_mask |= gk_uint_t(1) << n_positional;
            compile_node(comp, GK_PARSE_NODE_STRUCT(arg)->nodes[0]);
        } else if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_arglist_dbl_star) || is_keyword_argument(arg)) {
            continue;
        } else if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_argument)) {
            // A bare generator or a walrus.
            gk_parse_node_struct_t *pns_arg = GK_PARSE_NODE_STRUCT(arg);
            if (GK_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], GK_RULE_comp_for)) {
                compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
            } else {
                compile_namedexpr_helper(comp, pns_arg->nodes[0],
                                         GK_PARSE_NODE_STRUCT(pns_arg->nodes[1])->nodes[0]);
            }
        } else {
            compile_node(comp, arg);
        }
        n_positional += 1;
    }
    for (size_t i = 0; i < n_args; ++i) {
        gk_parse_node_t arg = args[i];
        if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_arglist_dbl_star)) {
            star_flags |= GK_EMIT_STAR_FLAG_DOUBLE;
            // A ** argument occupies a key and a value slot like a keyword argument; the null key
            // is what tells them apart.
            EMIT(load_null);
            compile_node(comp, GK_PARSE_NODE_STRUCT(arg)->nodes[0]);
            n_keyword += 1;
        } else if (is_keyword_argument(arg)) {
            gk_parse_node_struct_t *pns_arg = GK_PARSE_NODE_STRUCT(arg);
            EMIT_ARG(load_const_str, GK_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            n_keyword += 1;
        }
    }
    // Counts are encoded in a byte each.
    if (n_positional > 255 || n_keyword > 255) {
        compile_syntax_error(comp, pn_arglist, GK_ERROR_TEXT("too many args"));
        return;
    }
    // The mask lies on top of the arguments, and star_flags tells the call to expect it. It is
    // also pushed, as 0, when ** is the only kind of star used.
    if (star_flags != 0) {
        EMIT_ARG(load_const_small_int, gk_int_t(star_mask));
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, star_flags);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, star_flags);
    }
    comp->have_star = orig_have_star;
}

static void compile_comprehension(compiler_t *comp, gk_parse_node_struct_t *pns, scope_kind_t kind) {
    gk_parse_node_struct_t *pns_comp_for = GK_PARSE_NODE_STRUCT(pns->nodes[1]);
    if (comp->pass == GK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, (gk_parse_node_t)pns, comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = (gk_parse_node_t)s;
    }
    scope_t *this_scope = (scope_t *)pns_comp_for->nodes[3];
    close_over_variables_etc(comp, this_scope, 0, 0, (gk_parse_node_t)pns);
    // The first iterable is evaluated here, in the enclosing scope, and passed as the one argument
    // of the comprehension's function. For a generator expression its iterator is also made now,
    // so an object that can't be iterated raises here and not at the first item.
    compile_node(comp, pns_comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
    // The flag is set during the comprehension's own first pass, which comes after this scope's.
    // The passes that produce code run later still, so they find it settled.
    if (kind != SCOPE_GEN_EXPR && (this_scope->scope_flags & GK_SCOPE_FLAG_GENERATOR)) {
        // It awaits: the call made a generator, whose return value is the
        // collection.
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        EMIT_ARG(yield, 1);
    }
}

static void compile_atom_paren(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t inner = pns->nodes[0];
    if (GK_PARSE_NODE_IS_NULL(inner)) {
        EMIT_ARG(build, 0, GK_EMIT_BUILD_TUPLE);
        return;
    }
    gk_parse_node_struct_t *pns2 = GK_PARSE_NODE_STRUCT(inner);
    size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns2);
    if (n == 2 && GK_PARSE_NODE_IS_STRUCT_KIND(pns2->nodes[1], GK_RULE_comp_for)) {
        compile_comprehension(comp, pns2, SCOPE_GEN_EXPR);
        return;
    }
    compile_generic_tuple_or_list(comp, n, pns2->nodes, GK_EMIT_BUILD_TUPLE);
}

static void compile_atom_bracket(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t inner = pns->nodes[0];
    if (GK_PARSE_NODE_IS_NULL(inner)) {
        EMIT_ARG(build, 0, GK_EMIT_BUILD_LIST);
        return;
    }
    // Without a list node the brackets hold a single item, which the last line turns into a list
    // of one.
    if (GK_PARSE_NODE_IS_STRUCT_KIND(inner, GK_RULE_testlist_comp)) {
        gk_parse_node_struct_t *pns2 = GK_PARSE_NODE_STRUCT(inner);
        size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns2);
        if (n == 2 && GK_PARSE_NODE_IS_STRUCT_KIND(pns2->nodes[1], GK_RULE_comp_for)) {
            compile_comprehension(comp, pns2, SCOPE_LIST_COMP);
            return;
        }
        compile_generic_tuple_or_list(comp, n, pns2->nodes, GK_EMIT_BUILD_LIST);
        return;
    }
    compile_generic_tuple_or_list(comp, 1, &pns->nodes[0], GK_EMIT_BUILD_LIST);
}

static void compile_atom_brace(compiler_t *comp, gk_parse_node_struct_t *pns) {
    gk_parse_node_t pn = pns->nodes[0];
    if (GK_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, GK_EMIT_BUILD_MAP);
        return;
    }
    gk_parse_node_t first = pn;
    gk_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_dictorsetmaker)) {
        gk_parse_node_struct_t *pns2 = GK_PARSE_NODE_STRUCT(pn);
        first = pns2->nodes[0];
        if (GK_PARSE_NODE_IS_STRUCT_KIND(pns2->nodes[1], GK_RULE_comp_for)) {
            bool is_dict = GK_PARSE_NODE_IS_STRUCT_KIND(first, GK_RULE_dictorsetmaker_item);
            compile_comprehension(comp, pns2, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
        n_rest = list_get(&GK_PARSE_NODE_STRUCT(pns2->nodes[1])->nodes[0], GK_RULE_dictorsetmaker_list2, &rest);
    }
    bool is_dict = GK_PARSE_NODE_IS_STRUCT_KIND(first, GK_RULE_dictorsetmaker_item);
    // A dictionary is created first, with its size as a hint, and filled item by item, so a long
    // literal needs little stack. The items of a set are all pushed and then collected by one
    // instruction, which therefore comes after the loop.
    if (is_dict) {
        EMIT_ARG(build, 1 + n_rest, GK_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i <= n_rest; ++i) {
        gk_parse_node_t item = i == 0 ? first : rest[i - 1];
        bool item_is_dict = GK_PARSE_NODE_IS_STRUCT_KIND(item, GK_RULE_dictorsetmaker_item);
        // The first item decides between dictionary and set, and the others have to agree: `{1: 2,
        // 3}` and `{1, 2: 3}` are both errors.
        if (item_is_dict != is_dict) {
            compile_syntax_error(comp, item, is_dict ? GK_ERROR_TEXT("expecting key:value for dict")
                                                     : GK_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        if (is_dict) {
            gk_parse_node_struct_t *pns_item = GK_PARSE_NODE_STRUCT(item);
            compile_node(comp, pns_item->nodes[1]);
            compile_node(comp, pns_item->nodes[0]);
            EMIT(store_map);
        } else {
            if (GK_PARSE_NODE_IS_STRUCT_KIND(item, GK_RULE_star_expr)) {
                compile_syntax_error(comp, item, GK_ERROR_TEXT("*x must be assignment target"));
                return;
            }
            compile_node(comp, item);
        }
    }
    if (!is_dict) {
        EMIT_ARG(build, 1 + n_rest, GK_EMIT_BUILD_SET);
    }
}

static void compile_trailer_paren(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

static void compile_trailer_bracket(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, 0);
}

static void compile_trailer_period(compiler_t *comp, gk_parse_node_struct_t *pns) {
    EMIT_ARG(attr, GK_PARSE_NODE_LEAF_ARG(pns->nodes[0]), 0);
}

static void compile_subscriptlist(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_generic_tuple_or_list(comp, GK_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes, GK_EMIT_BUILD_TUPLE);
}

// The part of a slice after its first colon; start already on the stack.
static void compile_subscript_3_helper(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // The shapes are nothing more (`a[x:]`), a second colon at once (`a[x::s]`), a stop with a
    // second colon (`a[x:y:s]`) and a stop alone (`a[x:y]`). A missing stop becomes None. A
    // missing step gives the two-value slice, even if its colon was written.
    gk_parse_node_t pn = pns->nodes[0];
    if (GK_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        EMIT_ARG(build, 2, GK_EMIT_BUILD_SLICE);
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_subscript_3c)) {
        // a[x::step]
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        gk_parse_node_t step = GK_PARSE_NODE_STRUCT(pn)->nodes[0];
        if (GK_PARSE_NODE_IS_NULL(step)) {
            EMIT_ARG(build, 2, GK_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            EMIT_ARG(build, 3, GK_EMIT_BUILD_SLICE);
        }
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_subscript_3d)) {
        gk_parse_node_struct_t *pns_d = GK_PARSE_NODE_STRUCT(pn);
        compile_node(comp, pns_d->nodes[0]);
        gk_parse_node_t step = GK_PARSE_NODE_STRUCT(pns_d->nodes[1])->nodes[0];
        if (GK_PARSE_NODE_IS_NULL(step)) {
            EMIT_ARG(build, 2, GK_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            EMIT_ARG(build, 3, GK_EMIT_BUILD_SLICE);
        }
        return;
    }
    compile_node(comp, pn);
    EMIT_ARG(build, 2, GK_EMIT_BUILD_SLICE);
}

static void compile_subscript_2(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_helper(comp, GK_PARSE_NODE_STRUCT(pns->nodes[1]));
}

static void compile_subscript_3(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // `a[:y]` has no start; None takes its place below the rest.
    EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

static void compile_testlist(compiler_t *comp, gk_parse_node_struct_t *pns) {
    compile_generic_tuple_or_list(comp, GK_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes, GK_EMIT_BUILD_TUPLE);
}

static void compile_dictorsetmaker_item(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // Only reachable outside braces, which the grammar does not produce.
    compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("expecting just a value for set"));
}

static void compile_yield_expr(compiler_t *comp, gk_parse_node_struct_t *pns) {
    if (!SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("'yield' outside function"));
        return;
    }
    if (SCOPE_IS_COMP_LIKE(comp->scope_cur->kind)) {
        // It would make the comprehension itself a generator.
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("'yield' inside comprehension"));
        return;
    }
    gk_parse_node_t arg = pns->nodes[0];
    // Asynchronous generators are not supported ('yield from' has its own
    // message below).
    if ((comp->scope_cur->scope_flags & GK_SCOPE_FLAG_ASYNC) && !GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_yield_arg_from)) {
        compile_syntax_error(comp, (gk_parse_node_t)pns, GK_ERROR_TEXT("'yield' inside async function"));
        return;
    }
    if (GK_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        EMIT_ARG(yield, 0);
    } else if (GK_PARSE_NODE_IS_STRUCT_KIND(arg, GK_RULE_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & GK_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, arg, GK_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, GK_PARSE_NODE_STRUCT(arg)->nodes[0]);
        EMIT_ARG(get_iter, false);
        EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        EMIT_ARG(yield, 1);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(yield, 0);
    }
    // Once set in the first pass the flag stays, so the later passes know from the first
    // instruction that the scope is a generator.
    comp->scope_cur->scope_flags |= GK_SCOPE_FLAG_GENERATOR;
}

static void compile_const_object(compiler_t *comp, gk_parse_node_struct_t *pns) {
    // The child is not a node but the object the parser stored there, so it is cast and not
    // walked.
    EMIT_ARG(load_const_obj, (gk_obj_t)pns->nodes[0]);
}

static void compile_simple_stmt_2(compiler_t *comp, gk_parse_node_struct_t *pns) { compile_generic_all_nodes(comp, pns); }

static void compile_file_input(compiler_t *comp, gk_parse_node_struct_t *pns) { compile_generic_all_nodes(comp, pns); }

static const compile_function_t compile_function[] = {
    compile_file_input,            // file_input
    compile_file_input_2,          // file_input_2
    compile_decorated,             // decorated
    compile_funcdef,               // funcdef
    compile_simple_stmt_2,         // simple_stmt_2
    compile_expr_stmt,             // expr_stmt
    compile_testlist_star_expr,    // testlist_star_expr
    compile_del_stmt,              // del_stmt
    compile_pass,                  // pass_stmt
    compile_break_stmt,            // break_stmt
    compile_continue_stmt,         // continue_stmt
    compile_return_stmt,           // return_stmt
    compile_yield_stmt,            // yield_stmt
    compile_raise_stmt,            // raise_stmt
    compile_import_name,           // import_name
    compile_import_from,           // import_from
    compile_global_nonlocal_stmt,  // global_stmt
    compile_global_nonlocal_stmt,  // nonlocal_stmt
    compile_assert_stmt,           // assert_stmt
    compile_async_stmt,            // async_stmt
    compile_if_stmt,               // if_stmt
    compile_while_stmt,            // while_stmt
    compile_for_stmt,              // for_stmt
    compile_try_stmt,              // try_stmt
    compile_with_stmt,             // with_stmt
    compile_suite_block_stmts,     // suite_block_stmts
    compile_namedexpr_test,        // namedexpr_test
    compile_test_if_expr,          // test_if_expr
    compile_lambdef,               // lambdef
    compile_lambdef,               // lambdef_nocond
    compile_or_test,               // or_test
    compile_and_test,              // and_test
    compile_not_test_2,            // not_test_2
    compile_comparison,            // comparison
    compile_star_expr,             // star_expr
    compile_binary_op_list,        // expr
    compile_binary_op_list,        // xor_expr
    compile_binary_op_list,        // and_expr
    compile_term,                  // shift_expr
    compile_term,                  // arith_expr
    compile_term,                  // term
    compile_factor_2,              // factor_2
    compile_power,                 // power
    compile_atom_expr_await,       // atom_expr_await
    compile_atom_expr_normal,      // atom_expr_normal
    compile_atom_paren,            // atom_paren
    compile_atom_bracket,          // atom_bracket
    compile_atom_brace,            // atom_brace
    compile_trailer_paren,         // trailer_paren
    compile_trailer_bracket,       // trailer_bracket
    compile_trailer_period,        // trailer_period
    compile_subscriptlist,         // subscriptlist
    compile_subscript_2,           // subscript_2
    compile_subscript_3,           // subscript_3
    compile_testlist,              // testlist
    compile_dictorsetmaker_item,   // dictorsetmaker_item
    compile_classdef,              // classdef
    compile_yield_expr,            // yield_expr
    compile_const_object,          // const_object
};
// The table is indexed by rule number, so a new rule needs its entry at the very same place. These
// checks catch a wrong count and a shift at three points of the rule list; two entries swapped
// with each other would compile.
static_assert(GK_ARRAY_SIZE(compile_function) == GK_RULE_const_object + 1,
              "one compile function per rule up to const_object");
static_assert(GK_RULE_yield_expr == 57 && GK_RULE_classdef == 56 && GK_RULE_lambdef_nocond == 29);

// Recursive over the tree, which source nests as deeply as it likes
// ("1 if 1 else " repeated): the depth check raises RuntimeError, and the
// tree goes with the jump callback of gk_compile_to_raw_code.
static void compile_node(compiler_t *comp, gk_parse_node_t pn) {
    if (GK_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, GK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (GK_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = GK_PARSE_NODE_LEAF_ARG(pn);
        switch (GK_PARSE_NODE_LEAF_KIND(pn)) {
            case GK_PARSE_NODE_ID: compile_load_id(comp, arg); break;
            case GK_PARSE_NODE_STRING: EMIT_ARG(load_const_str, arg); break;
            default:
                // A lone newline token is an empty statement and gives no code. The other tokens
                // that get this far are loaded as constants.
                if (arg != GK_TOKEN_NEWLINE) {
                    EMIT_ARG(load_const_tok, arg);
                }
                break;
        }
        return;
    }
    // Only rules recurse.
    gk_cstack_check();
    gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
    // Reported before the node's own code, so that instructions emitted from here on are
    // attributed to this line in a traceback.
    EMIT_ARG(set_source_line, pns->source_line);
    size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns);
    if (kind > GK_RULE_const_object) {
        // Rules without a function of their own only reach here through a
        // shape the grammar allows but the compiler has no meaning for.
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function[kind](comp, pns);
    // The error was reported without a line, on a leaf. While the recursion returns, the innermost
    // node that has one supplies it; the nodes further out then find it set.
    if (comp->compile_error != GK_OBJ_NULL && comp->compile_error_line == 0) {
        comp->compile_error_line = pns->source_line;
    }
}

// ---- conditions ----

static void c_if_cond(compiler_t *comp, gk_parse_node_t pn, bool jump_if, int label) {
    gk_cstack_check(); // "not not ... x", nested "and"/"or"
    // Jumps to `label` if the truth of `pn` equals jump_if and falls through otherwise; either way
    // no value is left on the stack. A constant turns into a plain jump or into nothing, with no
    // test at run time.
    if (gk_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (gk_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (GK_PARSE_NODE_IS_STRUCT(pn)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind == GK_RULE_or_test || kind == GK_RULE_and_test) {
            bool is_or = kind == GK_RULE_or_test;
            // Here any one operand can decide for the jump. `if a and b:` jumps to its fail label
            // when the condition is false, so a false a and a false b both go there directly, and
            // no combined truth value is computed.
            if (jump_if == is_or) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // The opposite case needs a label of its own for the way past. `if a or b:`
                // jumping when false sends a true a to label2, lets only b jump to `label`, and
                // places label2 behind both.
                uint16_t label2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, label2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                EMIT_ARG(label_assign, label2);
            }
            return;
        }
        if (kind == GK_RULE_not_test_2) {
            // `not` costs nothing here: it just reverses the sense of the jump.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---- scopes ----

static void compile_scope_func_lambda_param(compiler_t *comp, gk_parse_node_t pn) {
    scope_t *scope = comp->scope_cur;
    qstr name = GK_QSTRnull;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // True if a `*` or `*args` came earlier in the list. For `def f(a, *args, b, **kw)` a counts
    // as positional and b as keyword-only; args and kw are counted in neither number and are known
    // by their flags.
    bool kwonly = comp->have_star;
    // The flag is set by a ** parameter, which has to be the last, so any parameter that finds it
    // set is an error.
    if (scope->scope_flags & GK_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("invalid syntax"));
        return;
    }
    if (GK_PARSE_NODE_IS_ID(pn)) {
        name = GK_PARSE_NODE_LEAF_ARG(pn);
    } else {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == GK_RULE_typedargslist_name || kind == GK_RULE_varargslist_name) {
            name = GK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
        } else if (kind == GK_RULE_typedargslist_star || kind == GK_RULE_varargslist_star) {
            comp->have_star = true;
            gk_parse_node_t p = pns->nodes[0];
            if (GK_PARSE_NODE_IS_NULL(p)) {
                return; // a bare star: keyword-only parameters follow
            }
            if (GK_PARSE_NODE_IS_STRUCT_KIND(p, GK_RULE_tfpdef)) {
                p = GK_PARSE_NODE_STRUCT(p)->nodes[0];
            }
            name = GK_PARSE_NODE_LEAF_ARG(p);
            flags |= ID_FLAG_IS_STAR_PARAM;
            scope->scope_flags |= GK_SCOPE_FLAG_VARARGS;
            kwonly = false;
        } else {
            name = GK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
            flags |= ID_FLAG_IS_DBL_STAR_PARAM;
            scope->scope_flags |= GK_SCOPE_FLAG_VARKEYWORDS;
            kwonly = false;
        }
    }
    if (flags == ID_FLAG_IS_PARAM) {
        if (kwonly) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
    bool added;
    // Parameters enter the scope before the names of the body and in source order, and the slots
    // are numbered from that order later. An entry that exists already can thus only come from an
    // earlier parameter.
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_LOCAL, &added);
    if (!added) {
        compile_syntax_error(comp, pn, GK_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, gk_parse_node_t pn_params, size_t list_kind) {
    comp->have_star = false;
    gk_parse_node_t *params;
    size_t n = list_get(&pn_params, list_kind, &params);
    for (size_t i = 0; i < n; ++i) {
        compile_scope_func_lambda_param(comp, params[i]);
    }
}

static void compile_scope_comp_iter(compiler_t *comp, gk_parse_node_struct_t *pns_comp_for, gk_parse_node_t pn_inner,
                                    size_t for_depth) {
    // Compiles one `for` of the comprehension, whose iterator is already on the stack. The clauses
    // after it are followed in order: an `if` that fails goes back to l_top for the next item,
    // another `for` recurses, and the end of the chain stores or yields the element.
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    gk_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (GK_PARSE_NODE_IS_NULL(pn_iter)) {
            scope_kind_t kind = comp->scope_cur->kind;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner);
                EMIT_ARG(yield, 0);
                EMIT(pop_top);
            } else if (kind == SCOPE_DICT_COMP) {
                gk_parse_node_struct_t *item = GK_PARSE_NODE_STRUCT(pn_inner);
                compile_node(comp, item->nodes[1]);
                compile_node(comp, item->nodes[0]);
                // The number tells store_comp how far down the collection lies under the
                // iterators. It is 5 with a single `for` and 9 inside a second one, as each
                // further iterator on the stack takes four slots.
                EMIT_ARG(store_comp, kind, 4 * for_depth + 5);
            } else {
                compile_node(comp, pn_inner);
                EMIT_ARG(store_comp, kind, 4 * for_depth + 5);
            }
            break;
        }
        if (GK_PARSE_NODE_IS_STRUCT_KIND(pn_iter, GK_RULE_comp_if)) {
            gk_parse_node_struct_t *pns_if = GK_PARSE_NODE_STRUCT(pn_iter);
            c_if_cond(comp, pns_if->nodes[0], false, l_top);
            pn_iter = pns_if->nodes[1];
            continue;
        }
        gk_parse_node_struct_t *pns_for = GK_PARSE_NODE_STRUCT(pn_iter);
        compile_node(comp, pns_for->nodes[1]);
        EMIT_ARG(get_iter, true);
        // When the inner loop has run out, control comes back here and the jump below fetches the
        // next item of this loop.
        compile_scope_comp_iter(comp, pns_for, pn_inner, for_depth + 1);
        break;
    }
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

static void compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    // Numbering restarts with each scope and pass, so the same walk gives the same label numbers
    // again. The emitter relies on that to use label positions found in one pass in the next.
    comp->next_label = 0;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;
    gk_emit_bc_start_pass(comp->emit, pass, scope);
    if (pass == GK_PASS_SCOPE) {
        // These are maxima that grow during the passes, so they are cleared once, before the
        // first.
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    if (scope->kind == SCOPE_MODULE) {
        gk_parse_node_t pn = scope->pn;
        // For an eval input the value of the expression is the result. Other module code, made of
        // statements, returns None.
        if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_eval_input)) {
            compile_node(comp, GK_PARSE_NODE_STRUCT(pn)->nodes[0]);
        } else {
            compile_node(comp, pn);
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (scope->kind == SCOPE_FUNCTION) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(scope->pn);
        if (pass == GK_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[1], GK_RULE_typedargslist);
            // An error on a parameter that is a bare identifier has no line, and the parameters
            // are not walked by compile_node. The line of the definition is used for it.
            if (comp->compile_error != GK_OBJ_NULL && comp->compile_error_line == 0) {
                comp->compile_error_line = pns->source_line;
            }
        }
        compile_node(comp, pns->nodes[3]);
        // Falling off the end returns None. If the body's last instruction is a return already,
        // the extra one is left out.
        if (!EMIT(last_emit_was_return_value)) {
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
            EMIT(return_value);
        }
    } else if (scope->kind == SCOPE_LAMBDA) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(scope->pn);
        if (pass == GK_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[0], GK_RULE_varargslist);
            if (comp->compile_error != GK_OBJ_NULL && comp->compile_error_line == 0) {
                comp->compile_error_line = pns->source_line;
            }
        }
        compile_node(comp, pns->nodes[1]);
        // A lambda that contains a yield is a generator; the value of its expression is dropped
        // and it ends with None.
        if (scope->scope_flags & GK_SCOPE_FLAG_GENERATOR) {
            EMIT(pop_top);
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (SCOPE_IS_COMP_LIKE(scope->kind)) {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(scope->pn);
        gk_parse_node_struct_t *pns_comp_for = GK_PARSE_NODE_STRUCT(pns->nodes[1]);
        qstr param = GK_QSTR_;
        if (pass == GK_PASS_SCOPE) {
            id_info_t *id = scope_find_or_add_id(scope, param, ID_INFO_KIND_LOCAL);
            id->kind = ID_INFO_KIND_LOCAL;
            id->flags = ID_FLAG_IS_PARAM;
            scope->num_pos_args = 1;
        }
        if (scope->kind == SCOPE_GEN_EXPR) {
            // Sets up by hand the four slots that for_iter works on, with the argument in the
            // second and nulls in the rest. The argument is already an iterator, because
            // compile_comprehension applied get_iter before the call.
            EMIT(load_null);
            compile_load_id(comp, param);
            EMIT(load_null);
            EMIT(load_null);
        } else {
            // The collection goes on the stack first and stays under the iterators, where
            // store_comp reaches it. When the loop has removed its iterator the collection is on
            // top and is returned.
            EMIT_ARG(build, 0,
                     scope->kind == SCOPE_LIST_COMP   ? GK_EMIT_BUILD_LIST
                     : scope->kind == SCOPE_DICT_COMP ? GK_EMIT_BUILD_MAP
                                                      : GK_EMIT_BUILD_SET);
            compile_load_id(comp, param);
            EMIT_ARG(get_iter, true);
        }
        compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
        if (scope->kind == SCOPE_GEN_EXPR) {
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else {
        // Class body.
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(scope->pn);
        if (pass == GK_PASS_SCOPE) {
            // Declared in advance, so that a method that uses `super()` or __class__ finds a
            // binding in the class scope and turns it into a cell.
            id_info_t *id = scope_find_or_add_id(scope, GK_QSTR___class__, ID_INFO_KIND_LOCAL);
            id->kind = ID_INFO_KIND_LOCAL;
        }
        // The body starts as if it assigned __module__ and __qualname__ itself, so an assignment
        // to them in the source comes later and wins.
        compile_load_id(comp, GK_QSTR___name__);
        compile_store_id(comp, GK_QSTR___module__);
        EMIT_ARG(load_const_str, scope->simple_name);
        compile_store_id(comp, GK_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        id_info_t *id = scope_find(scope, GK_QSTR___class__);
        // The cell itself is returned and not its content: the class does not exist yet while its
        // body runs, so whoever creates it has to put it into the cell. None says that no method
        // refers to __class__.
        if (id != nullptr && id->kind == ID_INFO_KIND_CELL) {
            EMIT_ARG(load_local, GK_QSTR___class__, id->local_num, GK_EMIT_IDOP_LOCAL_FAST);
        } else {
            EMIT_ARG(load_const_tok, GK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    }
}

// Classifies and numbers the identifiers of a scope after pass 1.
static void scope_compute_things(compiler_t *comp, scope_t *scope) {
    // The star parameter moves behind the keyword-only ones.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        // Keyword-only arguments have to follow the positional ones directly. For `def f(a, *args,
        // b)` the entries a, args, b become a, b, args. With several the star entry trades places
        // with the last, so args, b, c becomes c, b, args. A ** parameter has a further flag and
        // doesn't match the test for a plain one.
        if (scope->id_info[i].flags & ID_FLAG_IS_STAR_PARAM) {
            size_t last = i;
            for (size_t j = i + 1; j < scope->id_info_len; ++j) {
                if (scope->id_info[j].flags == ID_FLAG_IS_PARAM) {
                    last = j;
                }
            }
            if (last != i) {
                id_info_t tmp = scope->id_info[i];
                scope->id_info[i] = scope->id_info[last];
                scope->id_info[last] = tmp;
            }
            break;
        }
    }
    bool func_like = SCOPE_IS_FUNC_LIKE(scope->kind);
    size_t num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        // Left out here because it needs a slot just when a method has made it a cell, and then
        // the next loop gives it one.
        if (scope->kind == SCOPE_CLASS && id->qst == GK_QSTR___class__) {
            continue;
        }
        if (func_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // Parameters get their number here even if they have become cells, since the call puts the
        // arguments into the first slots in this order. Cells that are not parameters are numbered
        // after all the locals.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = uint16_t(num_locals++);
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = uint16_t(num_locals++);
        }
    }
    size_t num_free = 0;
    // Free variables are numbered from 0 in the order of the parent's names, the order in which
    // close_over_variables_etc pushes the cells.
    if (scope->parent != nullptr) {
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->qst == pid->qst && id->kind == ID_INFO_KIND_FREE && !(id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num = uint16_t(num_free++);
                    break;
                }
            }
        }
        // The captured cells arrive as additional leading arguments, so the other slots move up
        // behind them. With two free variables, a parameter x and a local y go from slots 0 and 1
        // to 2 and 3, and the positional count rises from 1 to 3.
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num = uint16_t(id->local_num + num_free);
                }
            }
            scope->num_pos_args = uint16_t(scope->num_pos_args + num_free);
            num_locals += num_free;
        }
    }
    scope->num_locals = uint16_t(num_locals);
    // Cell slots are stored in a byte of the cell list; closures pass at
    // most 255 cells.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].kind == ID_INFO_KIND_CELL && scope->id_info[i].local_num > 255) {
            compile_syntax_error(comp, scope->pn, GK_ERROR_TEXT("too many locals"));
        }
    }
    if (num_free > 255 || scope->num_pos_args > 255 || scope->num_kwonly_args > 255) {
        compile_syntax_error(comp, scope->pn, GK_ERROR_TEXT("too many args"));
    }
}

static void raise_compile_error(compiler_t *comp, qstr source_file, qstr block) {
    gk_obj_t exc = comp->compile_error;
    // The line and the block name are passed as plain values because the parse tree and the scopes
    // have been freed when this runs.
    gk_obj_exception_add_traceback(exc, source_file, comp->compile_error_line, block);
    nlr_raise(exc);
}

// Frees the parse tree when an exception leaves the compiler.
struct compile_tree_callback_t {
    // Has to come first: the unwinder is given its address, and free_tree_callback casts that back
    // to the struct.
    nlr_jump_callback_node_t callback;
    gk_parse_tree_t *tree;
};

static void free_tree_callback(void *ctx) { gk_parse_tree_clear(((compile_tree_callback_t *)ctx)->tree); }

gk_raw_code_t *gk_compile_to_raw_code(gk_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      gk_module_context_t *context) {
    compile_tree_callback_t tree_callback;
    tree_callback.tree = parse_tree;
    // Armed before the first allocation, so that running out of memory or C stack on the way still
    // frees the tree. The tree is used up by this function, whether it returns or raises, and the
    // caller must not use it afterwards.
    nlr_push_jump_callback(&tree_callback.callback, free_tree_callback);
    compiler_t comp_state;
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    gk_map_init(&comp->emit_common.qstr_map, 8);
    gk_emit_common_use_qstr(&comp->emit_common, source_file);

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, GK_EMIT_OPT_BYTECODE);
    comp->emit = emit_bc_new(&comp->emit_common);

    // Pass 1 over every scope, including those it discovers.
    size_t max_num_labels = 0;
    // The step to s->next comes after the pass, so scopes appended during it are visited too. The
    // closure check waits until the scope's own assignments are known and finds the enclosing
    // scopes already walked; a name that none of them binds stays an implicit global.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == GK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, GK_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            id_info_t *id = &s->id_info[i];
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        // The emitter is created once for all scopes, so its label table has to suit the scope
        // that uses the most.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    // Waits until all scopes have had their first pass, because an inner function can still turn a
    // local of an outer one into a cell, and cells are numbered differently from plain locals.
    if (comp->compile_error == GK_OBJ_NULL) {
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            scope_compute_things(comp, s);
        }
    }
    emit_bc_set_max_num_labels(comp->emit, max_num_labels);

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == GK_OBJ_NULL; s = s->next) {
        // A scope goes through its remaining passes before the next one begins. What it needs to
        // know of other scopes, the kinds and slots of their names, was settled by the loops
        // above.
        compile_scope(comp, s, GK_PASS_STACK_SIZE);
        if (comp->compile_error != GK_OBJ_NULL) {
            break;
        }
        gk_emit_bc_end_pass(comp->emit);
        compile_scope(comp, s, GK_PASS_CODE_SIZE);
        if (comp->compile_error != GK_OBJ_NULL) {
            break;
        }
        gk_emit_bc_end_pass(comp->emit);
        // Label positions affect the size of the code that refers to them, and that size moves the
        // labels again. The pass is therefore repeated until gk_emit_bc_end_pass reports true, or
        // an error stops it.
        do {
            compile_scope(comp, s, GK_PASS_EMIT);
        } while (comp->compile_error == GK_OBJ_NULL && !gk_emit_bc_end_pass(comp->emit));
    }

    // Picked up before the scopes are freed; the raw code outlives its scope.
    gk_raw_code_t *rc = module_scope->raw_code;
    if (comp->compile_error == GK_OBJ_NULL) {
        // The qstr table and the constant table share one block.
        gk_emit_common_t *ec = &comp->emit_common;
        size_t n_qstr = ec->qstr_map.used, n_obj = ec->const_obj_len;
        // The names come first and are padded to a whole object word so that the object table
        // behind them is aligned: with 2-byte names and 4-byte objects, 3 names take 6 bytes,
        // rounded up to 8. The extra byte in the request keeps it above zero when both tables are
        // empty.
        size_t qstr_bytes = GK_ALIGN_UP(n_qstr * sizeof(qstr_short_t), sizeof(gk_obj_t));
        uint8_t *block = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(gk_obj_t) + 1);
        context->constants.qstr_table = (qstr_short_t *)block;
        context->constants.obj_table = (gk_obj_t *)(block + qstr_bytes);
        context->constants.n_qstr = uint16_t(n_qstr);
        context->constants.n_obj = uint16_t(n_obj);
        // The map leads from a name to its index, and the code refers to names by that index. This
        // turns it round. The loop meets the entries in the map's internal order, so the place
        // comes from the entry's value and not from `i`.
        for (size_t i = 0; i < ec->qstr_map.alloc; ++i) {
            if (gk_map_slot_is_filled(&ec->qstr_map, i)) {
                gk_map_elem_t *e = &ec->qstr_map.table[i];
                context->constants.qstr_table[GK_OBJ_SMALL_INT_VALUE(e->value)] =
                    qstr_short_t(GK_OBJ_QSTR_VALUE(e->key));
            }
        }
        for (size_t i = 0; i < n_obj; ++i) {
            context->constants.obj_table[i] = ec->const_obj_list[i];
        }
        // The code is bound to the globals in force during compilation, so a caller has to switch
        // to the module's scope before compiling, not just before running.
        context->globals = GK_STATE_THREAD(dict_globals);
    }

    emit_bc_free(comp->emit);
    gk_map_deinit(&comp->emit_common.qstr_map);
    m_free(comp->emit_common.const_obj_list);
    nlr_pop_jump_callback(true); // frees the tree
    // Read while the scopes still exist. scope_cur is the scope compiled last, which after an
    // error in a pass is the one that contains it, and its name goes into the traceback.
    qstr block = comp->scope_cur != nullptr ? comp->scope_cur->simple_name : GK_QSTR__lt_module_gt_;
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    // Raised only now, because the exception leaves by a jump and would skip the cleanup above.
    // The map, the emitter, the tree and the scopes are released on this path as on the normal
    // one.
    if (comp->compile_error != GK_OBJ_NULL) {
        raise_compile_error(comp, source_file, block);
    }
#if GORSK_VERIFY_BYTECODE
    // A failure here is a compiler fault: report it instead of running the code.
    if (const char *why = gk_bytecode_verify(rc, &context->constants)) {
        gk_raise_msg_str(&gk_type_RuntimeError, why);
    }
#endif
#if GORSK_DEBUG_PRINTERS
    if (gk_compile_debug_hook != nullptr) {
        gk_compile_debug_hook(rc, &context->constants);
    }
#endif
    return rc;
}

gk_obj_t gk_compile(gk_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    // Ties the module's functions to their constants and globals. It is on the heap because the
    // functions still point to it long after the compiler has returned.
    gk_module_context_t *context = m_new_obj(gk_module_context_t);
    gk_raw_code_t *rc = gk_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    return gk_make_function_from_proto_fun(rc, context, nullptr);
}
