// The table-driven parser (see grammar.h for the rules, parse.h for nodes).
//
// One loop walks the grammar with two explicit stacks and no recursion: the
// rule stack holds (rule, next argument, line) of every rule being worked on,
// the result stack the finished nodes. A rule popped from the rule stack is
// either new (argument 0) or being resumed after its sub-rule at argument
// `arg_i - 1` finished; `backtrack` says that sub-rule failed. A failure is
// only allowed before a rule has consumed anything (an alternative that does
// not match at its first token, an optional rule that is absent); a mismatch
// after a sequence has started is a syntax error. So nesting depth costs heap
// (stack entries) but never machine stack.
//
// When a rule is complete its node is built by push_result_rule, which first
// tries the folds: constant and/or/not, numbers combined by the run-time
// operations (a fold that raises is simply not done), tuples of constants,
// const() declarations and errno attributes. Structure nodes are carved from
// the current chunk, which grows in place while it can; a chunk that cannot
// grow is shrunk to its use and retired onto the tree's list.
#include "py/parse.h"

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Stack sizes count entries, while the string limit and the chunk size count bytes. The two INIT
// stack sizes are first wishes: alloc_stack may settle for less when memory is short.
#define GORSK_ALLOC_PARSE_RULE_INIT (64)
#define GORSK_ALLOC_PARSE_RULE_INC (16)
#define GORSK_ALLOC_PARSE_RESULT_INIT (32)
#define GORSK_ALLOC_PARSE_RESULT_INC (16)
#define GORSK_ALLOC_PARSE_INTERN_STRING_LEN (10)
#define GORSK_ALLOC_PARSE_CHUNK_INIT (16)

// The compiler turns tokens and rules into runtime operators by subtraction;
// so do the folds below.
static_assert(GK_TOKEN_OP_LESS - 52 == GK_BINARY_OP_LESS && GK_TOKEN_OP_NOT_EQUAL - 52 == GK_BINARY_OP_NOT_EQUAL);
// fold_numbers computes the operator as an offset from GK_TOKEN_OP_DBL_LESS, so the tokens from <<
// to % must keep the order of the binary operators. Reordering one enumeration without the other
// would make a fold apply the wrong operator.
static_assert(GK_TOKEN_OP_DBL_LESS - 36 == GK_BINARY_OP_LSHIFT && GK_TOKEN_OP_PERCENT - 36 == GK_BINARY_OP_MODULO);
static_assert(GK_TOKEN_OP_SLASH - 36 == GK_BINARY_OP_TRUE_DIVIDE && GK_TOKEN_OP_AT - 36 == GK_BINARY_OP_MAT_MULTIPLY);
static_assert(GK_TOKEN_DEL_PIPE_EQUAL - 62 == GK_BINARY_OP_INPLACE_OR
              && GK_TOKEN_DEL_DBL_STAR_EQUAL - 62 == GK_BINARY_OP_INPLACE_POWER);
// The three rules expr, xor_expr and and_expr must stay adjacent and in this order, because the
// distance from GK_RULE_expr selects |, ^ or &.
static_assert(GK_RULE_expr - 13 == GK_BINARY_OP_OR && GK_RULE_and_expr - 13 == GK_BINARY_OP_AND);

// The errno module is the one name whose attributes fold at compile time.
extern const gk_obj_module_t gk_module_errno;

namespace {

// One suspended rule. The line and the rule number share one size_t, which just fits on a 32-bit
// target. The 8 bits for the rule match the 8 bits that a structure node keeps for its kind.
struct rule_stack_t {
    // Assignment keeps the low 24 bits, so lines up to 16777215 are held exactly.
    size_t src_line : 24;
    size_t rule_id : 8;
    // For a sequence or a choice this is the next argument's index; for a list it is the number of
    // elements read so far. A list can be as long as the source, hence the full width.
    size_t arg_i;
};

// The state of one gk_parse call, held in its stack frame. Retired chunks hang on `tree`; the
// chunk still being filled is reachable only through cur_chunk until it is retired too.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    // Finished nodes in source order. A rule that completes takes its children from the top and
    // puts its own node there, so children are built and folded before their parent.
    size_t result_stack_alloc;
    size_t result_stack_top;
    gk_parse_node_t *result_stack;

    gk_lexer_t *lexer;
    gk_parse_tree_t tree;
    // While a chunk is current its union_ holds `used`; once retired it holds `next`. Reading
    // `used` from a chunk on the tree's list would give a pointer's bits.
    gk_parse_chunk_t *cur_chunk;
    gk_map_t consts;
};

} // namespace

static_assert(sizeof(rule_stack_t) == 2 * sizeof(size_t));

// ---------------------------------------------------------------------------
// Node memory

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    // Carves num_bytes from the current chunk. Nodes refer to one another by address, so a chunk
    // that already holds nodes must not move. That is why growth is tried in place and a new chunk
    // is started when it fails.
    gk_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place if the heap allows, else retire the chunk.
        gk_parse_chunk_t *grown = (gk_parse_chunk_t *)m_realloc_maybe(
            chunk, sizeof(gk_parse_chunk_t) + chunk->alloc + num_bytes, false);
        // The request added num_bytes to alloc, not to used, so slack is left over. With alloc 16,
        // used 8 and a request of 24, the chunk grows to 40 and 8 bytes stay free after the carve.
        if (grown == nullptr) {
            (void)m_realloc_maybe(chunk, sizeof(gk_parse_chunk_t) + chunk->union_.used, false);
            // The used count has to move into alloc before union_.next is written, since both
            // members share the union's storage.
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            chunk = nullptr;
        } else {
            chunk->alloc += num_bytes;
        }
    }
    if (chunk == nullptr) {
        // A request above the default gets a chunk of exactly its size: 40 bytes give 40, while 8
        // bytes give 16.
        size_t alloc = num_bytes > GORSK_ALLOC_PARSE_CHUNK_INIT ? num_bytes : GORSK_ALLOC_PARSE_CHUNK_INIT;
        chunk = (gk_parse_chunk_t *)m_malloc(sizeof(gk_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    // Nothing here clears the bytes, so the caller must fill in the header and all the children it
    // asked for.
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// This must agree with the size make_node_struct asks for. parser_free_struct relies on it to tell
// whether a node ends where the used part of the chunk ends.
static size_t struct_size(const gk_parse_node_struct_t *pns) {
    return sizeof(gk_parse_node_struct_t) + GK_PARSE_NODE_STRUCT_NUM_NODES(pns) * sizeof(gk_parse_node_t);
}

// Gives a node that has just become garbage back to the chunk when it is the
// last thing carved from it.
static void parser_free_struct(parser_t *parser, gk_parse_node_t pn) {
    // Leaves occupy no chunk memory, so they pass through here without effect and callers need not
    // test for them. The children of a structure node are not visited.
    gk_parse_chunk_t *chunk = parser->cur_chunk;
    if (!GK_PARSE_NODE_IS_STRUCT(pn) || chunk == nullptr) {
        return;
    }
    uint8_t *p = (uint8_t *)pn;
    size_t size = struct_size(GK_PARSE_NODE_STRUCT(pn));
    // Only the node at the very end can be returned. With 40 bytes used, a 16-byte node at offset
    // 24 brings `used` back to 24, and the next node overwrites it. Callers therefore read what
    // they need from a node before freeing it, and free the latest node first to recover several.
    if (p >= chunk->data && p + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

// ---------------------------------------------------------------------------
// The two stacks

static void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    // Growth is by a fixed 16 entries. The entry pointer below is taken after this step because
    // renewing the array may move it.
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack = m_renew(rule_stack_t, parser->rule_stack, parser->rule_stack_alloc,
                                     parser->rule_stack_alloc + GORSK_ALLOC_PARSE_RULE_INC);
        parser->rule_stack_alloc += GORSK_ALLOC_PARSE_RULE_INC;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

// Starts a sub-rule at its argument 0, with the line of the token it will look at first. The mask
// removes the bits that say what kind of argument it was.
static void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

// There is no check for an empty stack; the main loop tests rule_stack_top before it calls this.
static void pop_rule(parser_t *parser, size_t *rule_id, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *rule_id = rs->rule_id;
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
}

// While a rule is being completed it is already off the stack, so n = 0 names the rule waiting for
// its result, n = 1 the one outside that, and so on. The caller must first check that the stack is
// deep enough.
static size_t peek_rule(parser_t *parser, size_t n) {
    return parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *parser, gk_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew(gk_parse_node_t, parser->result_stack, parser->result_stack_alloc,
                                       parser->result_stack_alloc + GORSK_ALLOC_PARSE_RESULT_INC);
        parser->result_stack_alloc += GORSK_ALLOC_PARSE_RESULT_INC;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

// The slot keeps its old value, but the next push overwrites it. The caller must know how many
// results its rule owns, as no underflow check is made.
static gk_parse_node_t pop_result(parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

// Position 0 is the newest result, so children are numbered backwards: of num_args children the
// first is at num_args - 1 and the last at 0.
static gk_parse_node_t peek_result(parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---------------------------------------------------------------------------
// Node construction

static gk_parse_node_t make_node_struct(parser_t *parser, size_t src_line, size_t rule_id, size_t num_nodes) {
    // The kind sits in the low 8 bits and the child count above them, so three children add 0x300
    // to the rule number. The children are left for the caller to store.
    gk_parse_node_struct_t *pns = (gk_parse_node_struct_t *)parser_alloc(
        parser, sizeof(gk_parse_node_struct_t) + num_nodes * sizeof(gk_parse_node_t));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = (uint32_t)(rule_id | (num_nodes << 8));
    return (gk_parse_node_t)pns;
}

static gk_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, gk_obj_t obj) {
    // nodes[0] of a const_object is an object reference, not a parse node. Code that walks the
    // tree has to test for this kind before it descends into children.
    gk_parse_node_t pn = make_node_struct(parser, src_line, GK_RULE_const_object, 1);
    GK_PARSE_NODE_STRUCT(pn)->nodes[0] = (gk_parse_node_t)obj;
    return pn;
}

// A small int stays a leaf; anything else becomes a const_object node.
static gk_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, gk_obj_t obj) {
    if (gk_obj_is_small_int(obj)) {
        return gk_parse_node_new_small_int(GK_OBJ_SMALL_INT_VALUE(obj));
    }
    return make_node_const_object(parser, src_line, obj);
}

static void push_result_token(parser_t *parser, size_t rule_id) {
    gk_lexer_t *lex = parser->lexer;
    gk_parse_node_t pn;
    // Pushes one node for the current token and leaves the lexer where it is. Callers advance
    // afterwards, because the token's text is read from the lexer's buffer here.
    switch (lex->tok_kind) {
        case GK_TOKEN_NAME: {
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            gk_map_elem_t *elem;
            // Substitution is limited to the atom rule. A name taken by another rule, such as the
            // attribute after a dot, stays an identifier even when a constant has the same name.
            if (rule_id == GK_RULE_atom
                && (elem = gk_map_lookup(&parser->consts, GK_OBJ_NEW_QSTR(id), GK_MAP_LOOKUP)) != nullptr) {
                // A name declared with const(): its value instead.
                pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
            } else {
                pn = gk_parse_node_new_leaf(GK_PARSE_NODE_ID, id);
            }
            break;
        }
        case GK_TOKEN_INTEGER: {
            gk_obj_t o = gk_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
            pn = make_node_const_object_optimised(parser, lex->tok_line, o);
            break;
        }
        case GK_TOKEN_FLOAT_OR_IMAG: {
            gk_obj_t o = gk_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        case GK_TOKEN_STRING: {
            // Short strings are interned at once; long ones only if they
            // already are.
            qstr qst = GK_QSTRnull;
            // Up to 10 bytes the text becomes a STRING leaf. An 11-byte text becomes one only if
            // its qstr exists already, and a const_object otherwise. Code that looks for string
            // constants has to accept both forms.
            if (lex->vstr.len <= GORSK_ALLOC_PARSE_INTERN_STRING_LEN) {
                qst = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            } else {
                qst = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            }
            if (qst != GK_QSTRnull) {
                pn = gk_parse_node_new_leaf(GK_PARSE_NODE_STRING, qst);
            } else {
                gk_obj_t o = gk_obj_new_str(lex->vstr.buf, lex->vstr.len);
                pn = make_node_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case GK_TOKEN_BYTES: {
            gk_obj_t o = gk_obj_new_bytes((const uint8_t *)lex->vstr.buf, lex->vstr.len);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            // Keywords and operators keep their token kind as the leaf's argument. The folds read
            // it back to choose an operator or to recognise None, True, False and the ellipsis.
            pn = gk_parse_node_new_leaf(GK_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---------------------------------------------------------------------------
// Constant nodes

bool gk_parse_node_is_const(gk_parse_node_t pn) {
    // The accepted forms must match those that gk_parse_node_convert_to_obj can turn into an
    // object, since callers convert whatever passes this test.
    if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return true;
    }
    if (GK_PARSE_NODE_IS_LEAF(pn)) {
        size_t kind = GK_PARSE_NODE_LEAF_KIND(pn);
        if (kind == GK_PARSE_NODE_STRING) {
            return true;
        }
        if (kind == GK_PARSE_NODE_TOKEN) {
            size_t tok = GK_PARSE_NODE_LEAF_ARG(pn);
            return tok == GK_TOKEN_ELLIPSIS || tok == GK_TOKEN_KW_FALSE || tok == GK_TOKEN_KW_NONE
                   || tok == GK_TOKEN_KW_TRUE;
        }
        // An identifier has no value until run time, so it is not a constant.
        return false;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_const_object)) {
        return true;
    }
    // () is the empty tuple.
    return GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_atom_paren)
           && GK_PARSE_NODE_IS_NULL(GK_PARSE_NODE_STRUCT(pn)->nodes[0]);
}

gk_obj_t gk_parse_node_convert_to_obj(gk_parse_node_t pn) {
    // The caller must have checked gk_parse_node_is_const. The last case of each step takes what
    // remains without a test, so an identifier would come out as the ellipsis and another
    // structure node as the empty tuple.
    if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return GK_OBJ_NEW_SMALL_INT(GK_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (GK_PARSE_NODE_IS_LEAF(pn)) {
        if (GK_PARSE_NODE_LEAF_KIND(pn) == GK_PARSE_NODE_STRING) {
            return GK_OBJ_NEW_QSTR(GK_PARSE_NODE_LEAF_ARG(pn));
        }
        switch (GK_PARSE_NODE_LEAF_ARG(pn)) {
            case GK_TOKEN_KW_NONE: return gk_const_none;
            case GK_TOKEN_KW_FALSE: return gk_const_false;
            case GK_TOKEN_KW_TRUE: return gk_const_true;
            default: return gk_const_ellipsis;
        }
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_const_object)) {
        return (gk_obj_t)GK_PARSE_NODE_STRUCT(pn)->nodes[0];
    }
    return gk_const_empty_tuple;
}

// The truth of a constant node: 1 true, 0 false, -1 not a constant.
static int const_truth(gk_parse_node_t pn) {
    if (!gk_parse_node_is_const(pn)) {
        return -1;
    }
    if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return GK_PARSE_NODE_LEAF_SMALL_INT(pn) != 0;
    }
    if (GK_PARSE_NODE_IS_LEAF(pn) && GK_PARSE_NODE_LEAF_KIND(pn) == GK_PARSE_NODE_TOKEN) {
        size_t tok = GK_PARSE_NODE_LEAF_ARG(pn);
        return tok == GK_TOKEN_KW_TRUE || tok == GK_TOKEN_ELLIPSIS;
    }
    if (GK_PARSE_NODE_IS_LEAF(pn)) {
        return GK_PARSE_NODE_LEAF_ARG(pn) != GK_QSTR_; // only "" is false
    }
    // Reached by const_object nodes and by (). The object decides for itself, so 0.0, an empty
    // bytes object and the empty tuple give 0.
    return gk_obj_is_true(gk_parse_node_convert_to_obj(pn)) ? 1 : 0;
}

// A node that is not a constant makes both this and the next function return false, so neither is
// the negation of the other.
bool gk_parse_node_is_const_false(gk_parse_node_t pn) { return const_truth(pn) == 0; }
bool gk_parse_node_is_const_true(gk_parse_node_t pn) { return const_truth(pn) == 1; }

// Writes the output only when it returns true. A float constant and a literal True both give
// false: the first is not an int object, the second is a token leaf.
bool gk_parse_node_get_int_maybe(gk_parse_node_t pn, gk_obj_t *o) {
    if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = GK_OBJ_NEW_SMALL_INT(GK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_const_object)) {
        gk_obj_t obj = (gk_obj_t)GK_PARSE_NODE_STRUCT(pn)->nodes[0];
        if (gk_obj_is_int(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

// Presents an optional, single or multiple child as one array. The parser leaves out the list node
// around a lone element, so a node of another kind counts as a list of one.
size_t gk_parse_node_extract_list(gk_parse_node_t *pn, size_t pn_kind, gk_parse_node_t **nodes) {
    if (GK_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    // For that case the array is the caller's own variable, so the variable must outlive the use
    // of *nodes.
    if (GK_PARSE_NODE_IS_LEAF(*pn) || !GK_PARSE_NODE_IS_STRUCT_KIND(*pn, pn_kind)) {
        *nodes = pn;
        return 1;
    }
    gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(*pn);
    *nodes = pns->nodes;
    return GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

// ---------------------------------------------------------------------------
// Folds

// An int or a float, as a fold operand.
static bool is_number(gk_obj_t o) { return gk_obj_is_int(o) || gk_obj_is_float(o); }

// Like gk_parse_node_get_int_maybe, but floats pass too. A literal True is a token leaf, so True +
// 1 is not folded.
static bool get_number(gk_parse_node_t pn, gk_obj_t *o) {
    if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = GK_OBJ_NEW_SMALL_INT(GK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_const_object)) {
        gk_obj_t obj = (gk_obj_t)GK_PARSE_NODE_STRUCT(pn)->nodes[0];
        if (is_number(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

// Integer powers and left shifts fold only up to this size: their results
// grow without bound from small operands, and a larger constant gains little
// while it costs compile time and room in every compiled file.
constexpr uint64_t FOLD_MAX_BITS = 128;

// One run-time operation in a protected region: false if it raised (for
// example ZeroDivisionError, or a result the big-integer code cannot make),
// if the result is not an int or a float (a complex power), or if it is an
// integer power or shift past FOLD_MAX_BITS (then not even computed).
static bool fold_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs, gk_obj_t *result) {
    // The size is estimated before anything is computed, so 1 << 1000 is turned down without
    // building a 1001-bit number. The limit needs two ints: 2.0 ** 1000 goes on to the operation.
    if ((op == GK_BINARY_OP_POWER || op == GK_BINARY_OP_LSHIFT) && gk_obj_is_int(lhs) && gk_obj_is_int(rhs) &&
        gk_obj_int_result_bits(op, lhs, rhs) > FOLD_MAX_BITS) {
        return false;
    }
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass; a raise comes back here with another value and falls
    // to the return false below, dropping the exception. The raise has removed the buffer by then,
    // so nlr_pop belongs to the normal path alone.
    if (nlr_push(&nlr) == 0) {
        gk_obj_t res = gk_binary_op(op, lhs, rhs);
        nlr_pop();
        *result = res;
        // The output has already been written when this is false, so the caller must not go on
        // using it. fold_numbers passes its accumulator for input and output and gives up at the
        // first false.
        return is_number(res);
    }
    return false;
}

static bool fold_unary_op(gk_unary_op_t op, gk_obj_t arg, gk_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t res = gk_unary_op(op, arg);
        nlr_pop();
        *result = res;
        return is_number(res);
    }
    return false;
}

// Numbers combined by operators: the whole node becomes its value.
static bool fold_numbers(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    // Operands are only peeked at until the whole node has folded. A return of false thus leaves
    // the stack as it was, and push_result_rule builds the ordinary node. Nothing is folded
    // partly: 1 | 2 | x keeps all its operands.
    gk_obj_t acc;
    if (rule_id == GK_RULE_expr || rule_id == GK_RULE_xor_expr || rule_id == GK_RULE_and_expr) {
        // | ^ &: the operator follows from the rule.
        gk_binary_op_t op = (gk_binary_op_t)(GK_BINARY_OP_OR + (rule_id - GK_RULE_expr));
        // The first operand starts the accumulator and the others follow from left to right. For 1
        // | 2 | 4 it holds 1, then 3, then 7.
        if (!get_number(peek_result(parser, num_args - 1), &acc)) {
            return false;
        }
        for (size_t i = num_args - 1; i-- > 0;) {
            gk_obj_t arg;
            if (!get_number(peek_result(parser, i), &arg) || !fold_binary_op(op, acc, arg, &acc)) {
                return false;
            }
        }
    } else if (rule_id == GK_RULE_power) {
        gk_obj_t base, exp;
        // The ** token is not among the children, because a sequence rule keeps no token but
        // names. The base is at position 1 and the exponent at 0.
        if (num_args != 2 || !get_number(peek_result(parser, 1), &base) || !get_number(peek_result(parser, 0), &exp)
            || !fold_binary_op(GK_BINARY_OP_POWER, base, exp, &acc)) {
            return false;
        }
    } else if (rule_id == GK_RULE_shift_expr || rule_id == GK_RULE_arith_expr || rule_id == GK_RULE_term) {
        // Operands and operator tokens alternate.
        if (!get_number(peek_result(parser, num_args - 1), &acc)) {
            return false;
        }
        // The index starts at the accumulator's position, with the operator one below and the
        // operand two below. For 10 - 3 + 2 there are five children: i = 4 gives 10 - 3 = 7, i = 2
        // gives 7 + 2 = 9, and i = 0 ends the loop. The child count is odd, since a list node with
        // operators ends in an operand, so i stays even and does not wrap.
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            gk_parse_node_t tok = peek_result(parser, i - 1);
            gk_obj_t arg;
            if (!GK_PARSE_NODE_IS_TOKEN(tok) || !get_number(peek_result(parser, i - 2), &arg)) {
                return false;
            }
            size_t kind = GK_PARSE_NODE_LEAF_ARG(tok);
            if (kind < GK_TOKEN_OP_DBL_LESS || kind > GK_TOKEN_OP_PERCENT) {
                return false;
            }
            gk_binary_op_t op = (gk_binary_op_t)(GK_BINARY_OP_LSHIFT + (kind - GK_TOKEN_OP_DBL_LESS));
            // A step that raises cancels the fold, so 1 / 0 stays in the tree and raises when it
            // is executed, not when it is compiled.
            if (!fold_binary_op(op, acc, arg, &acc)) {
                return false;
            }
        }
    } else if (rule_id == GK_RULE_factor_2) {
        // The operator token comes first and the operand last: -5 arrives as a minus leaf and the
        // leaf 5, and leaves as the single leaf -5.
        gk_parse_node_t tok = peek_result(parser, 1);
        gk_obj_t arg;
        if (num_args != 2 || !GK_PARSE_NODE_IS_TOKEN(tok) || !get_number(peek_result(parser, 0), &arg)) {
            return false;
        }
        gk_unary_op_t op;
        switch (GK_PARSE_NODE_LEAF_ARG(tok)) {
            case GK_TOKEN_OP_PLUS: op = GK_UNARY_OP_POSITIVE; break;
            case GK_TOKEN_OP_MINUS: op = GK_UNARY_OP_NEGATIVE; break;
            case GK_TOKEN_OP_TILDE:
                if (!gk_obj_is_int(arg)) {
                    return false; // ~ only folds integers
                }
                op = GK_UNARY_OP_INVERT;
                break;
            default: return false;
        }
        if (!fold_unary_op(op, arg, &acc)) {
            return false;
        }
    } else {
        return false;
    }
    // Popping goes from right to left, so the node carved last is freed first and the ones before
    // it can follow. In 1.5 + 2.5 both operand nodes are recovered, and the result can take their
    // place.
    for (size_t i = 0; i < num_args; ++i) {
        parser_free_struct(parser, pop_result(parser));
    }
    push_result_node(parser, make_node_const_object_optimised(parser, src_line, acc));
    return true;
}

// Every child a constant: the node becomes one constant tuple.
static bool fold_constant_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    // All children are checked before the first is popped, so a single non-constant leaves the
    // stack untouched for the ordinary node.
    for (size_t i = 0; i < num_args; ++i) {
        if (!gk_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    gk_obj_t tuple = gk_obj_new_tuple(num_args, nullptr);
    gk_obj_tuple_t *t = gk_obj_cast<gk_obj_tuple_t>(tuple);
    // Results come off in reverse, so the tuple is filled from its end. The object is taken out of
    // the node before the node's memory is given back.
    for (size_t i = num_args; i-- > 0;) {
        gk_parse_node_t pn = pop_result(parser);
        t->items[i] = gk_parse_node_convert_to_obj(pn);
        parser_free_struct(parser, pn);
    }
    // The tuple's node is itself a constant, so an enclosing tuple such as ((1, 2), 3) can fold as
    // well.
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

// and/or with constant operands: `or` stops at a true constant and drops false
// ones (`and` the other way round); the last operand always stays.
static bool fold_and_or(parser_t *parser, size_t rule_id, size_t *num_args) {
    bool is_or = rule_id == GK_RULE_or_test;
    size_t n = *num_args;
    // The operands are compacted in place on the result stack. `kept` does not run ahead of k, so
    // no operand is overwritten before it is read, and the pointer stays valid because nothing is
    // pushed meanwhile.
    gk_parse_node_t *base = &parser->result_stack[parser->result_stack_top - n];
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
        gk_parse_node_t pn = base[k];
        int truth = const_truth(pn);
        // In `0 or x or 5 or y` the 0 is skipped, x is kept as unknown, 5 is kept and stops the
        // loop, and y is cut off, leaving `x or 5`. The last operand is exempt because it can be
        // the result: `x or 0` must still give 0 when x is false.
        if (k + 1 < n && truth == (is_or ? 0 : 1)) {
            continue; // neutral operand
        }
        base[kept++] = pn;
        if (truth == (is_or ? 1 : 0)) {
            break; // decides the result; the rest is never evaluated
        }
    }
    // The shorter count goes back through num_args for the node the caller then builds. With one
    // operand left, as in `1 and 2`, that operand is already the result and no node is needed.
    parser->result_stack_top -= n - kept;
    *num_args = kept;
    return kept == 1;
}

// errno.NAME with a numeric value.
static bool fold_module_constant(parser_t *parser, size_t src_line) {
    gk_parse_node_t pn0 = peek_result(parser, 1);
    gk_parse_node_t pn1 = peek_result(parser, 0);
    if (!GK_PARSE_NODE_IS_ID(pn0) || !GK_PARSE_NODE_IS_STRUCT_KIND(pn1, GK_RULE_trailer_period)) {
        return false;
    }
    if (GK_PARSE_NODE_LEAF_ARG(pn0) != GK_QSTR_errno) {
        return false;
    }
    gk_parse_node_t attr = GK_PARSE_NODE_STRUCT(pn1)->nodes[0];
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    // The name is looked up in the module record itself while parsing. dest[0] stays null when
    // there is no such attribute, and a second value in dest[1] means a bound method, which is no
    // constant.
    gk_load_method_maybe(GK_OBJ_FROM_PTR(&gk_module_errno), GK_PARSE_NODE_LEAF_ARG(attr), dest);
    if (dest[0] == GK_OBJ_NULL || dest[1] != GK_OBJ_NULL || !is_number(dest[0])) {
        return false;
    }
    pop_result(parser);
    pop_result(parser);
    push_result_node(parser, make_node_const_object_optimised(parser, src_line, dest[0]));
    return true;
}

[[noreturn]] static void raise_syntax_error(parser_t *parser, gk_obj_t exc, size_t line) {
    // The traceback entry carries the source name and line, since no code object exists yet that
    // could supply them.
    gk_obj_exception_add_traceback(exc, parser->lexer->source_name, line, GK_QSTRnull);
    nlr_raise(exc);
}

// NAME = const(value): records the value and leaves NAME = value on the
// result stack; "_NAME = const(...)" leaves nothing and returns true (the
// statement becomes pass).
static bool fold_const_declaration(parser_t *parser) {
    gk_parse_node_t pn0 = peek_result(parser, 1);
    gk_parse_node_t pn1 = peek_result(parser, 0);
    // Reads the stack without popping, so any other assignment returns false with its two children
    // in place.
    if (!GK_PARSE_NODE_IS_ID(pn0) || !GK_PARSE_NODE_IS_STRUCT_KIND(pn1, GK_RULE_atom_expr_normal)) {
        return false;
    }
    gk_parse_node_struct_t *call = GK_PARSE_NODE_STRUCT(pn1);
    // The call must have exactly two parts, the name const and one parenthesised trailer. Leaves
    // hold their kind and qstr in the node value itself, so comparing two nodes directly compares
    // the names.
    if (GK_PARSE_NODE_STRUCT_NUM_NODES(call) != 2
        || call->nodes[0] != gk_parse_node_new_leaf(GK_PARSE_NODE_ID, GK_QSTR_const)
        || !GK_PARSE_NODE_IS_STRUCT_KIND(call->nodes[1], GK_RULE_trailer_paren)) {
        return false;
    }
    // The argument was folded before the call was complete, so const(1 << 4) shows up here as the
    // leaf 16.
    gk_parse_node_t value = GK_PARSE_NODE_STRUCT(call->nodes[1])->nodes[0];
    if (!gk_parse_node_is_const(value)) {
        raise_syntax_error(parser, gk_obj_new_exception_msg(&gk_type_SyntaxError, GK_ERROR_TEXT("not a constant")),
                           call->source_line);
    }
    qstr id = GK_PARSE_NODE_LEAF_ARG(pn0);
    // Atoms read after this point are replaced by the value; nodes built earlier keep the name.
    // Declaring the name again overwrites the value.
    gk_map_lookup(&parser->consts, GK_OBJ_NEW_QSTR(id), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        gk_parse_node_convert_to_obj(value);
    pop_result(parser);
    pop_result(parser);
    // For _X = const(3) no assignment is left in the tree, so the name gets no variable at run
    // time and lives only in this parse.
    if (qstr_str(id)[0] == '_') {
        return true;
    }
    // The stack again holds two results, with the plain value in place of the call. Returning
    // false lets the caller build the assignment from them.
    push_result_node(parser, pn0);
    push_result_node(parser, value);
    return false;
}

static void push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    // Replaces the num_args newest results by one. A case returns when a fold has already left the
    // result, and breaks to build the ordinary node, perhaps with a changed num_args. Only
    // testlist_comp_3c leaves two results, as explained at its end.
    switch (rule_id) {
        case GK_RULE_atom_paren:
            // (x) is x; () and (tuple or generator) keep their node.
            if (!GK_PARSE_NODE_IS_NULL(peek_result(parser, 0))
                && !GK_PARSE_NODE_IS_STRUCT_KIND(peek_result(parser, 0), GK_RULE_testlist_comp)) {
                // The inner node stays on the stack as the result. A folded tuple is a
                // const_object by now, so it leaves through here as well.
                return;
            }
            break;
        case GK_RULE_testlist_comp: {
            gk_parse_node_t last = peek_result(parser, 0);
            if (GK_PARSE_NODE_IS_STRUCT_KIND(last, GK_RULE_testlist_comp_3b)) {
                // "x," : one item.
                parser_free_struct(parser, pop_result(parser));
                num_args -= 1;
            } else if (GK_PARSE_NODE_IS_STRUCT_KIND(last, GK_RULE_testlist_comp_3c)) {
                // The 3c node already holds every item; drop its second copy
                // and let it be this node.
                pop_result(parser);
                // Only the low 8 bits change, so the child count above them survives. For (a, b,
                // c) the 3c node already has three children and simply becomes a testlist_comp.
                gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(peek_result(parser, 0));
                pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | GK_RULE_testlist_comp;
                return;
            }
            // The enclosing rule matters because other brackets can hold the same content: [1, 2]
            // is a new list at each evaluation and must not become a constant tuple.
            if (parser->rule_stack_top >= 1 && peek_rule(parser, 0) == GK_RULE_atom_paren
                && fold_constant_tuple(parser, src_line, num_args)) {
                return;
            }
            break;
        }
        case GK_RULE_testlist_comp_3c:
            // Take the enclosing testlist_comp's first item too.
            num_args += 1;
            // The tuple takes the place of everything between the parentheses, so the two rules
            // waiting in between have nothing left to do. Left on the stack, they would look for
            // results that the fold has already consumed. After (1, 2, 3) the parenthesis rule
            // resumes next with one result.
            if (parser->rule_stack_top >= 3 && peek_rule(parser, 0) == GK_RULE_testlist_comp_3b
                && peek_rule(parser, 1) == GK_RULE_testlist_comp && peek_rule(parser, 2) == GK_RULE_atom_paren
                && fold_constant_tuple(parser, src_line, num_args)) {
                // The tuple stands for the whole parenthesis content.
                parser->rule_stack_top -= 2;
                return;
            }
            break;
        case GK_RULE_or_test:
        case GK_RULE_and_test:
            if (fold_and_or(parser, rule_id, &num_args)) {
                return;
            }
            break;
        case GK_RULE_not_test_2: {
            int truth = const_truth(peek_result(parser, 0));
            // A truth of -1 means the operand is no constant and `not` has to run. Otherwise `not
            // 0` becomes the token leaf True, whatever type the operand had.
            if (truth >= 0) {
                parser_free_struct(parser, pop_result(parser));
                push_result_node(parser, gk_parse_node_new_leaf(GK_PARSE_NODE_TOKEN,
                                                                truth ? GK_TOKEN_KW_FALSE : GK_TOKEN_KW_TRUE));
                return;
            }
            break;
        }
        case GK_RULE_expr_stmt:
            // A declaration that vanished has popped both children and pushed nothing, so a pass
            // node must be supplied: the enclosing rule counts on one result.
            if (num_args == 2 && fold_const_declaration(parser)) {
                push_result_node(parser, make_node_struct(parser, src_line, GK_RULE_pass_stmt, 0));
                return;
            }
            break;
        case GK_RULE_testlist:
        case GK_RULE_testlist_star_expr:
        case GK_RULE_subscriptlist:
            if (fold_constant_tuple(parser, src_line, num_args)) {
                return;
            }
            break;
        case GK_RULE_expr:
        case GK_RULE_xor_expr:
        case GK_RULE_and_expr:
        case GK_RULE_shift_expr:
        case GK_RULE_arith_expr:
        case GK_RULE_term:
        case GK_RULE_factor_2:
        case GK_RULE_power:
            if (fold_numbers(parser, src_line, rule_id, num_args)) {
                return;
            }
            break;
        case GK_RULE_atom_expr_normal:
            if (num_args == 2 && fold_module_constant(parser, src_line)) {
                return;
            }
            break;
        default:
            break;
    }

    // The node is carved after its children. Older nodes do not move when that needs more memory,
    // so the child addresses stored below stay valid.
    gk_parse_node_t pn = make_node_struct(parser, src_line, rule_id, num_args);
    gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
    for (size_t i = num_args; i-- > 0;) {
        pns->nodes[i] = pop_result(parser);
    }
    push_result_node(parser, pn);
    // This rule took one result more than its own, the first item of the enclosing testlist_comp.
    // Two results go back so that the outer rule still finds the number it expects.
    if (rule_id == GK_RULE_testlist_comp_3c) {
        // The second copy stands in for the stolen first item.
        push_result_node(parser, pn);
    }
}

// ---------------------------------------------------------------------------
// The parse loop

static void free_lexer_callback(void *ctx) {
    nlr_jump_callback_node_call_function_1_t *node = (nlr_jump_callback_node_call_function_1_t *)ctx;
    node->func(node->arg);
}

static void free_lexer(void *lex) { gk_lexer_free((gk_lexer_t *)lex); }

[[noreturn]] static void syntax_error(parser_t *parser) {
    gk_lexer_t *lex = parser->lexer;
    gk_obj_t exc;
    // The token that failed to match picks the exception and message; its line goes into the
    // traceback.
    switch (lex->tok_kind) {
        case GK_TOKEN_INDENT:
            exc = gk_obj_new_exception_msg(&gk_type_IndentationError, GK_ERROR_TEXT("unexpected indent"));
            break;
        case GK_TOKEN_DEDENT_MISMATCH:
            exc = gk_obj_new_exception_msg(&gk_type_IndentationError,
                                           GK_ERROR_TEXT("unindent doesn't match any outer indent level"));
            break;
        case GK_TOKEN_MALFORMED_FSTRING:
            exc = gk_obj_new_exception_msg(&gk_type_SyntaxError, GK_ERROR_TEXT("malformed f-string"));
            break;
        default:
            exc = gk_obj_new_exception_msg(&gk_type_SyntaxError, GK_ERROR_TEXT("invalid syntax"));
            break;
    }
    raise_syntax_error(parser, exc, lex->tok_line);
}

template <class T>
static T *alloc_stack(size_t *alloc) {
    // Tries n entries and halves the wish on failure: 64, 32, 16 and so on down to 2. The size
    // obtained is reported back, which push_rule and push_result_node need for their growth check.
    // Null comes back only after 2 entries have failed.
    size_t n = *alloc;
    for (;;) {
        T *p = m_new_maybe(T, n);
        if (p != nullptr || n <= 2) {
            *alloc = n;
            return p;
        }
        n /= 2;
    }
}

gk_parse_tree_t gk_parse(gk_lexer_t *lex, gk_parse_input_kind_t input_kind) {
    // The lexer is freed when parsing ends, whichever way it ends.
    nlr_jump_callback_node_call_function_1_t free_ctx;
    // The context is filled before it is pushed, since a raise in any later step may run it.
    free_ctx.func = free_lexer;
    free_ctx.arg = lex;
    nlr_push_jump_callback(&free_ctx.callback, free_lexer_callback);

    parser_t parser;
    parser.rule_stack_alloc = GORSK_ALLOC_PARSE_RULE_INIT;
    parser.rule_stack_top = 0;
    parser.rule_stack = alloc_stack<rule_stack_t>(&parser.rule_stack_alloc);
    parser.result_stack_alloc = GORSK_ALLOC_PARSE_RESULT_INIT;
    parser.result_stack_top = 0;
    parser.result_stack = alloc_stack<gk_parse_node_t>(&parser.result_stack_alloc);
    // The callback is already in place, so this raise frees the lexer too.
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        gk_raise_msg(&gk_type_MemoryError, GK_ERROR_TEXT("Unable to init parser"));
    }
    parser.lexer = lex;
    parser.tree.root = GK_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    gk_map_init(&parser.consts, 0);

    size_t top_level_rule = input_kind == GK_PARSE_SINGLE_INPUT ? GK_RULE_single_input
                            : input_kind == GK_PARSE_EVAL_INPUT ? GK_RULE_eval_input
                                                                : GK_RULE_file_input;
    push_rule(&parser, lex->tok_line, top_level_rule, 0);

    // Carries the outcome of a finished sub-rule to the rule popped next. A rule that succeeds has
    // left its result on the stack; one that fails leaves none and sets this flag.
    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t rule_id, i, rule_src_line;
        pop_rule(&parser, &rule_id, &i, &rule_src_line);
        uint8_t act = gk_rule_act(rule_id);
        const uint16_t *args = gk_rule_args(rule_id);
        size_t n = act & RULE_ACT_ARG_MASK;

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                // The result of the alternative that matched is already on top and serves as the
                // result of this rule; a choice builds no node of its own.
                if (i > 0 && !backtrack) {
                    break; // alternative i - 1 matched
                }
                backtrack = false;
                bool resumed = false;
                for (; i < n; ++i) {
                    uint16_t arg = args[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            // A choice keeps whichever token matched, operators and keywords
                            // included, so that later steps can tell the alternatives apart.
                            push_result_token(&parser, rule_id);
                            gk_lexer_to_next(lex);
                            resumed = true;
                            break;
                        }
                    } else {
                        // The choice goes back on the stack only while alternatives remain. With
                        // rules a, b and c it waits below a and below b, but c runs in its place,
                        // and success or failure of c goes straight to the parent.
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, arg);
                        resumed = true;
                        break;
                    }
                }
                if (!resumed) {
                    backtrack = true; // no alternative matched
                }
                break;
            }

            case RULE_ACT_AND: {
                if (backtrack) {
                    // The rule argument i - 1 did not match.
                    backtrack = false;
                    // An absent optional part leaves a null result, which keeps the number of
                    // results equal to the number of arguments counted further down.
                    if ((args[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(&parser, GK_PARSE_NODE_NULL);
                    } else if (i == 1) {
                        // Failing quietly is possible only at the first argument. Once i is past
                        // 1, even an optional part that was absent commits the sequence, and a
                        // mismatch is an error.
                        backtrack = true; // nothing consumed yet: the sequence fails
                        break;
                    } else {
                        syntax_error(&parser);
                    }
                }
                bool pending = false;
                for (; i < n; ++i) {
                    uint16_t arg = args[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        size_t tok = arg & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind != tok) {
                            if (i == 0) {
                                backtrack = true;
                                // `pending` here means that the rule must not be completed in this
                                // round, although no sub-rule was started.
                                pending = true;
                                break;
                            }
                            syntax_error(&parser);
                        }
                        // Only names carry information. Punctuation and keywords are implied by
                        // the rule and leave no result.
                        if (tok == GK_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        gk_lexer_to_next(lex);
                    } else {
                        // The sequence is pushed first and its sub-rule on top, so the sub-rule
                        // runs next. It is pushed even after its last argument, because it must
                        // come back to build its node.
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        pending = true;
                        break;
                    }
                }
                if (pending) {
                    break;
                }

                // Every argument matched.
                if (input_kind != GK_PARSE_SINGLE_INPUT && rule_id == GK_RULE_expr_stmt
                    && GK_PARSE_NODE_IS_NULL(peek_result(&parser, 0))) {
                    // The null on top shows that nothing follows the expression, so it is neither
                    // assigned nor used. Single input is exempt, as there the value of a lone
                    // constant still matters. A plain name is kept because evaluating it can raise
                    // NameError.
                    gk_parse_node_t p = peek_result(&parser, 1);
                    if ((GK_PARSE_NODE_IS_LEAF(p) && !GK_PARSE_NODE_IS_ID(p))
                        || GK_PARSE_NODE_IS_STRUCT_KIND(p, GK_RULE_const_object)) {
                        // A lonely constant (a doc string): nothing to do.
                        pop_result(&parser);
                        pop_result(&parser);
                        push_result_node(&parser, make_node_struct(&parser, rule_src_line, GK_RULE_pass_stmt, 0));
                        break;
                    }
                }

                // Counts the results that the arguments left: one for each sub-rule, null or not,
                // and one for each name token. This has to mirror what the matching above pushes.
                size_t num_nodes = 0;
                for (size_t x = 0; x < n; ++x) {
                    uint16_t arg = args[x];
                    if ((arg & RULE_ARG_KIND_MASK) != RULE_ARG_TOK || (arg & RULE_ARG_ARG_MASK) == GK_TOKEN_NAME) {
                        num_nodes += 1;
                    }
                }
                size_t num_not_nil = 0;
                for (size_t x = 0; x < num_nodes; ++x) {
                    if (peek_result(&parser, x) != GK_PARSE_NODE_NULL) {
                        num_not_nil += 1;
                    }
                }
                // With one real child such a rule adds nothing, so the child takes its place. A
                // lone x thus climbs through the levels of operator precedence as a bare leaf. All
                // results are popped to clear the nulls around it.
                if ((act & RULE_ACT_ALLOW_IDENT) && num_not_nil == 1) {
                    gk_parse_node_t pn = GK_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_nodes; ++x) {
                        gk_parse_node_t p = pop_result(&parser);
                        if (p != GK_PARSE_NODE_NULL) {
                            pn = p;
                        }
                    }
                    push_result_node(&parser, pn);
                } else {
                    // The extra null child comes last and is counted in num_nodes, so the parsed
                    // children keep their positions.
                    if (act & RULE_ACT_ADD_BLANK) {
                        push_result_node(&parser, GK_PARSE_NODE_NULL);
                        num_nodes += 1;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_nodes);
                }
                break;
            }

            case RULE_ACT_LIST: {
                // i counts the elements read (items and separators); an item
                // is due when i is even, and always in one_or_more.
                bool one_or_more = n == RULE_LIST_ONE_OR_MORE;
                uint16_t item = args[0];
                uint16_t sep = one_or_more ? item : args[1];
                bool ended = false;
                if (backtrack) {
                    backtrack = false;
                    // The count was stored as i + 1 before the element was tried, so the failed
                    // element is taken off again.
                    i -= 1; // the element at i - 1 did not match: the list ends
                    ended = true;
                }
                while (!ended) {
                    uint16_t arg = (one_or_more || (i & 1) == 0) ? item : sep;
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind != (arg & RULE_ARG_ARG_MASK)) {
                            ended = true;
                            break;
                        }
                        if (one_or_more || (i & 1) == 0) {
                            // A separator that is a plain token is consumed without a trace. One
                            // that is a rule goes through the branch below and leaves its own
                            // result, which is how arithmetic lists keep their operators.
                            push_result_token(&parser, rule_id);
                        }
                        gk_lexer_to_next(lex);
                        i += 1;
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        break;
                    }
                }
                if (!ended) {
                    break;
                }

                if (i == 0) {
                    backtrack = true; // nothing read: the list fails
                    break;
                }
                bool trailing_sep = false;
                // An even count means that a separator was read last: `a, b,` gives i = 4. Where
                // the grammar does not allow a trailing separator, the missing item is an error.
                if (!one_or_more && (i & 1) == 0) {
                    if (n != RULE_LIST_WITH_END) {
                        syntax_error(&parser);
                    }
                    trailing_sep = true;
                }
                // Turns elements into results. With a comma token, `a, b, c` has i = 5 and gives
                // 3, and with a trailing comma i = 6 also gives 3. When the separator is a rule,
                // as in 1 + 2 + 3, all 5 elements are results.
                size_t num = (one_or_more || (sep & RULE_ARG_KIND_MASK) != RULE_ARG_TOK) ? i : (i + 1) / 2;
                // A trailing separator keeps the list node, so that `1,` can become a one-item
                // tuple. testlist_comp_3c always goes on, because in (a, b) it has read only b and
                // must still take in a.
                if (num == 1 && !trailing_sep && rule_id != GK_RULE_testlist_comp_3c) {
                    break; // a single element stands for the list
                }
                push_result_rule(&parser, rule_src_line, rule_id, num);
                break;
            }

            default:
                GK_ASSERT(false);
                break;
        }
    }

    gk_map_deinit(&parser.consts);
    if (parser.cur_chunk != nullptr) {
        gk_parse_chunk_t *chunk = parser.cur_chunk;
        (void)m_realloc_maybe(chunk, sizeof(gk_parse_chunk_t) + chunk->union_.used, false);
        // The same order as in parser_alloc: `used` is saved in alloc before `next` replaces it.
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser.tree.chunk;
        parser.tree.chunk = chunk;
        parser.cur_chunk = nullptr;
    }

    // The loop also ends when the top rule failed without consuming anything, which leaves no
    // result. Both that case and input remaining after a complete rule are reported here.
    if (lex->tok_kind != GK_TOKEN_END || parser.result_stack_top != 1) {
        syntax_error(&parser);
    }
    parser.tree.root = parser.result_stack[0];

    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    // Frees the lexer.
    nlr_pop_jump_callback(true);
    // The caller now owns the chunks, which hold all structure nodes, and releases them with
    // gk_parse_tree_clear.
    return parser.tree;
}

void gk_parse_tree_clear(gk_parse_tree_t *tree) {
    gk_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link is read before its chunk is freed. Afterwards all node addresses from this tree
        // are invalid; the emptied tree can be cleared again without effect.
        gk_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
    tree->root = GK_PARSE_NODE_NULL;
}

// ---------------------------------------------------------------------------
// Debug printing

#if GORSK_DEBUG_PRINTERS

static const char *const rule_names[] = {
#define GK_GRAMMAR_NAME(name, kind, ...) #name,
    GK_GRAMMAR(GK_GRAMMAR_NAME)
#undef GK_GRAMMAR_NAME
};
// The table is indexed by rule number, so it needs one name for each rule in the order of the
// grammar.
static_assert(GK_ARRAY_SIZE(rule_names) == GK_RULE_NUMBER_OF);

const char *gk_rule_name(size_t rule_id) { return rule_id < GK_RULE_NUMBER_OF ? rule_names[rule_id] : "?"; }

static void print_quoted(const gk_print_t *print, const char *str, size_t len) {
    gk_print_str(print, "'");
    for (size_t i = 0; i < len; ++i) {
        // The unsigned type keeps bytes from 0x80 up positive, so they print as two hex digits:
        // the UTF-8 bytes of é come out as \xc3\xa9. The length is explicit, so a zero byte prints
        // as \x00 and does not end the text.
        uint8_t c = (uint8_t)str[i];
        if (c == '\'' || c == '\\') {
            gk_printf(print, "\\%c", c);
        } else if (c >= 0x20 && c < 0x7f) {
            gk_printf(print, "%c", c);
        } else {
            gk_printf(print, "\\x%02x", c);
        }
    }
    gk_print_str(print, "'");
}

// Unlike the parser this recurses, so its machine stack use follows the depth of the tree.
void gk_parse_node_print(const gk_print_t *print, gk_parse_node_t pn, bool show_lines) {
    if (GK_PARSE_NODE_IS_NULL(pn)) {
        gk_print_str(print, "-");
    } else if (GK_PARSE_NODE_IS_SMALL_INT(pn)) {
        gk_printf(print, "%d", (int)GK_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (GK_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = GK_PARSE_NODE_LEAF_ARG(pn);
        switch (GK_PARSE_NODE_LEAF_KIND(pn)) {
            case GK_PARSE_NODE_ID: gk_printf(print, "%q", (qstr)arg); break;
            case GK_PARSE_NODE_STRING: {
                size_t len;
                const uint8_t *data = qstr_data(arg, &len);
                print_quoted(print, (const char *)data, len);
                break;
            }
            case GK_PARSE_NODE_TOKEN: gk_printf(print, "<%s>", gk_token_kind_name((gk_token_kind_t)arg)); break;
            default: gk_printf(print, "?%x", (unsigned)pn); break;
        }
    } else {
        gk_parse_node_struct_t *pns = GK_PARSE_NODE_STRUCT(pn);
        size_t kind = GK_PARSE_NODE_STRUCT_KIND(pns);
        // This test must come before the children are printed, since the single entry here is an
        // object and would be misread as a node.
        if (kind == GK_RULE_const_object) {
            gk_print_str(print, "#");
            gk_obj_print_helper(print, (gk_obj_t)pns->nodes[0], PRINT_REPR);
            return;
        }
        gk_printf(print, "(%s", gk_rule_name(kind));
        if (show_lines) {
            gk_printf(print, "@%u", (unsigned)pns->source_line);
        }
        size_t n = GK_PARSE_NODE_STRUCT_NUM_NODES(pns);
        for (size_t i = 0; i < n; ++i) {
            gk_print_str(print, " ");
            gk_parse_node_print(print, pns->nodes[i], show_lines);
        }
        gk_print_str(print, ")");
    }
}

#endif
