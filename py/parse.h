// The parse tree: one word per node, structure nodes in chunked storage.
//
// A parse node is a word classified by its low bits:
//   0                       null node
//   xxxx...xxx1             small integer, value = word >> 1 (arithmetic)
//   xxxx...0010 (0x2)       identifier, qstr = word >> 4
//   xxxx...0110 (0x6)       string, qstr = word >> 4
//   xxxx...1010 (0xA)       token, token kind = word >> 4
//   xxxx...xx00 (not 0)     pointer to a structure node
// A structure node is the source line, `rule | children << 8` and the children.
// A constant object made by the parser (a folded number, a tuple of constants,
// a long string, bytes) is a structure node of rule `const_object` whose one
// child word is the object itself.
//
// All structure nodes of a tree live in a few chunks (gk_parse_chunk_t); the
// tree owns the list of chunks and gk_parse_tree_clear frees them all. The
// chunks are ordinary heap blocks, so the collector keeps the constant
// objects in them alive for as long as the tree is reachable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"

// Tree and token printers for debugging and tests (host builds).
#ifndef GORSK_DEBUG_PRINTERS
#if defined(KORVANE_HOST)
#define GORSK_DEBUG_PRINTERS (1)
#else
#define GORSK_DEBUG_PRINTERS (0)
#endif
#endif

typedef uintptr_t gk_parse_node_t;

#define GK_PARSE_NODE_NULL (0)
#define GK_PARSE_NODE_SMALL_INT (0x1)
#define GK_PARSE_NODE_ID (0x02)
#define GK_PARSE_NODE_STRING (0x06)
#define GK_PARSE_NODE_TOKEN (0x0a)

struct gk_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes; // rule in the low 8 bits, number of children above
    gk_parse_node_t nodes[];
};

inline bool GK_PARSE_NODE_IS_NULL(gk_parse_node_t pn) { return pn == GK_PARSE_NODE_NULL; }
inline bool GK_PARSE_NODE_IS_LEAF(gk_parse_node_t pn) { return (pn & 3) != 0; }
inline bool GK_PARSE_NODE_IS_STRUCT(gk_parse_node_t pn) { return pn != GK_PARSE_NODE_NULL && (pn & 3) == 0; }
inline bool GK_PARSE_NODE_IS_SMALL_INT(gk_parse_node_t pn) { return (pn & 1) != 0; }
inline size_t GK_PARSE_NODE_LEAF_KIND(gk_parse_node_t pn) { return pn & 0x0f; }
inline size_t GK_PARSE_NODE_LEAF_ARG(gk_parse_node_t pn) { return pn >> 4; }
inline gk_int_t GK_PARSE_NODE_LEAF_SMALL_INT(gk_parse_node_t pn) { return (gk_int_t)(intptr_t)pn >> 1; }
inline bool GK_PARSE_NODE_IS_ID(gk_parse_node_t pn) { return (pn & 0x0f) == GK_PARSE_NODE_ID; }
inline bool GK_PARSE_NODE_IS_TOKEN(gk_parse_node_t pn) { return (pn & 0x0f) == GK_PARSE_NODE_TOKEN; }
inline bool GK_PARSE_NODE_IS_TOKEN_KIND(gk_parse_node_t pn, size_t kind) {
    return pn == (GK_PARSE_NODE_TOKEN | (kind << 4));
}

inline gk_parse_node_struct_t *GK_PARSE_NODE_STRUCT(gk_parse_node_t pn) { return (gk_parse_node_struct_t *)pn; }
inline size_t GK_PARSE_NODE_STRUCT_KIND(const gk_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xff; }
inline size_t GK_PARSE_NODE_STRUCT_NUM_NODES(const gk_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool GK_PARSE_NODE_IS_STRUCT_KIND(gk_parse_node_t pn, size_t kind) {
    return GK_PARSE_NODE_IS_STRUCT(pn) && GK_PARSE_NODE_STRUCT_KIND(GK_PARSE_NODE_STRUCT(pn)) == kind;
}

inline gk_parse_node_t gk_parse_node_new_small_int(gk_int_t value) {
    return (gk_parse_node_t)(((uintptr_t)value << 1) | GK_PARSE_NODE_SMALL_INT);
}
inline gk_parse_node_t gk_parse_node_new_leaf(size_t kind, size_t arg) {
    return (gk_parse_node_t)(kind | (arg << 4));
}

// A constant node: small int, string leaf, the tokens ... False None True, a
// const_object node, or an empty atom_paren (the empty tuple).
bool gk_parse_node_is_const(gk_parse_node_t pn);
// A constant whose truth value is False / True.
bool gk_parse_node_is_const_false(gk_parse_node_t pn);
bool gk_parse_node_is_const_true(gk_parse_node_t pn);
// The integer of a small-int leaf or of a const_object node holding an int.
bool gk_parse_node_get_int_maybe(gk_parse_node_t pn, gk_obj_t *o);
// The children of `*pn` if it is a structure node of rule `pn_kind`, else
// `*pn` itself as a list of one (none for a null node).
size_t gk_parse_node_extract_list(gk_parse_node_t *pn, size_t pn_kind, gk_parse_node_t **nodes);
// The object a constant node stands for.
gk_obj_t gk_parse_node_convert_to_obj(gk_parse_node_t pn);

enum gk_parse_input_kind_t : uint8_t {
    GK_PARSE_SINGLE_INPUT = 0, // one interactive statement
    GK_PARSE_FILE_INPUT = 1,   // a module
    GK_PARSE_EVAL_INPUT = 2,   // an expression
};

// A chunk of node storage: `alloc` data bytes; `used` while it is the
// parser's current chunk, `next` once retired onto the tree's list.
struct gk_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        gk_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};

struct gk_parse_tree_t {
    gk_parse_node_t root;
    gk_parse_chunk_t *chunk;
};

// Parses the whole input. Takes ownership of the lexer and frees it when
// parsing ends, also when an exception leaves the parser. Raises SyntaxError
// (IndentationError for indentation) located at the offending token.
gk_parse_tree_t gk_parse(gk_lexer_t *lex, gk_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void gk_parse_tree_clear(gk_parse_tree_t *tree);

#if GORSK_DEBUG_PRINTERS
// Prints a tree on one line: null "-", small ints in decimal, identifiers as
// they are, strings in single quotes, tokens as <KIND>, constant objects as
// #repr, structure nodes as (rule children...); with `show_lines` each
// structure node's rule is followed by @line.
void gk_parse_node_print(const gk_print_t *print, gk_parse_node_t pn, bool show_lines);
#endif
