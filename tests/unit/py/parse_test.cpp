// The parser: sources against tree dumps (folding included), malformed
// sources against the error and its line, and nesting far deeper than the
// machine stack would allow a recursive parser.
#include <gtest/gtest.h>

#include <pthread.h>

#include "py/parse.h"
#include "py/stackctrl.h"
#include "tests/unit/py/frontend_fixture.h"

namespace {

// Feeds source text to the parser and compares the result: a printed tree for good input, an error
// with its line for bad. Tables of pairs drive the structure, folding and error tests through the
// fixture's helpers. The other tests include ones that call gk_parse themselves, to see that the
// reader is closed, that a tree outlives a collection and that nesting costs no machine stack.
// Those direct calls build a lexer, parse, read the tree and then clear it, because its nodes live
// in chunks that the tree holds.
struct tree_case {
    const char *src;
    const char *tree;
};

class ParseTest : public FrontendTest {};

// In a dump a dash is an empty child, angle brackets hold a token, and a hash marks a constant
// kept as an object. So "x" becomes (expr_stmt x -), a statement with no right-hand side. A rule
// that matched a single child mostly leaves no node of its own, which is why x isn't wrapped in
// the layers of the expression grammar.
const tree_case structure_cases[] = {
    {"", "(file_input -)"},
    // Blank lines leave a NEWLINE token (which compiles to nothing).
    {"\n\n# only a comment\n", "<NEWLINE>"},
    {"x", "(expr_stmt x -)"},
    {"x = y", "(expr_stmt x y)"},
    {"x = y = z", "(expr_stmt x (expr_stmt_assign_list y z))"},
    {"x += 1", "(expr_stmt x (expr_stmt_augassign <DEL_PLUS_EQUAL> 1))"},
    {"x: int = 1", "(expr_stmt x (annassign int 1))"},
    {"a; b\nc", "(file_input_2 (simple_stmt_2 (expr_stmt a -) (expr_stmt b -)) (expr_stmt c -))"},
    {"del a, b", "(del_stmt (exprlist a b))"},
    {"f(a, *b, k=1, **c)",
     "(expr_stmt (atom_expr_normal f (trailer_paren (arglist a (arglist_star b) (argument k 1) "
     "(arglist_dbl_star c)))) -)"},
    {"x.y[1:2, ::3]",
     "(expr_stmt (atom_expr_normal x (atom_expr_trailers (trailer_period y) (trailer_bracket (subscriptlist "
     "(subscript_2 1 (subscript_3 2)) (subscript_3 (subscript_3c 3)))))) -)"},
    {"a < b <= c is not d not in e",
     "(expr_stmt (comparison a <OP_LESS> b <OP_LESS_EQUAL> c (comp_op_is (comp_op_is_not)) d (comp_op_not_in) e) -)"},
    {"x = y if c else lambda: 0", "(expr_stmt x (test_if_expr y (test_if_else c (lambdef - 0 -))))"},
    {"x = [i for i in r if i]", "(expr_stmt x (atom_bracket (testlist_comp i (comp_for i r (comp_if i -) -))))"},
    {"x = (i for i in r)", "(expr_stmt x (atom_paren (testlist_comp i (comp_for i r - -))))"},
    {"x = {1: a, 2: b}", "(expr_stmt x (atom_brace (dictorsetmaker (dictorsetmaker_item 1 a) (dictorsetmaker_list "
     "(dictorsetmaker_item 2 b)))))"},
    {"x = {a, b,}", "(expr_stmt x (atom_brace (dictorsetmaker a (dictorsetmaker_list (dictorsetmaker_list2 b)))))"},
    {"def f(a, b=1, *c, d, **e) -> int:\n    return a\n",
     "(funcdef f (typedargslist a (typedargslist_name b - 1) (typedargslist_star (tfpdef c -)) d (typedargslist_dbl_star e -)) "
     "int (return_stmt a) -)"},
    {"@d\nclass C(B):\n    pass\n", "(decorated (decorator d -) (classdef C B (pass_stmt) -))"},
    {"if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
     "(if_stmt a (expr_stmt b -) (if_stmt_elif c (expr_stmt d -)) (expr_stmt e -))"},
    {"while x:\n    break\n    continue\n", "(while_stmt x (suite_block_stmts (break_stmt) (continue_stmt)) -)"},
    {"for a, b in c:\n    pass\n", "(for_stmt (exprlist a b) c (pass_stmt) -)"},
    {"try:\n    a\nexcept E as e:\n    b\nfinally:\n    c\n",
     "(try_stmt (expr_stmt a -) (try_stmt_except_and_more (try_stmt_except (try_stmt_as_name E e) (expr_stmt b -)) - "
     "(try_stmt_finally (expr_stmt c -))))"},
    {"with a as b, c:\n    pass\n", "(with_stmt (with_stmt_list (with_item a b) c) (pass_stmt))"},
    {"from . import (a as b, c)", "(import_from <DEL_PERIOD> (import_as_names (import_as_name a b) (import_as_name c -)))"},
    {"import a.b as c, d", "(import_name (dotted_as_names (dotted_as_name (dotted_name a b) c) d))"},
    {"global a, b", "(global_stmt (name_list a b))"},
    {"async def f():\n    await x\n", "(async_stmt (funcdef f - - (expr_stmt (atom_expr_await x -) -) -))"},
    {"y = yield from x", "(expr_stmt y (yield_expr (yield_arg_from x)))"},
    {"raise E from e", "(raise_stmt (raise_stmt_arg E e))"},
    {"assert x, 'm'", "(assert_stmt x 'm')"},
    {"x = (y := 5)", "(expr_stmt x (namedexpr_test y 5))"},
    {"x = 'a long string literal'", "(expr_stmt x #'a long string literal')"},
    {"x = 'short'", "(expr_stmt x 'short')"},
    {"x = b'ab'", "(expr_stmt x #b'ab')"},
    {"x = None, ..., True", "(expr_stmt x #(None, Ellipsis, True))"},
};

TEST_F(ParseTest, TreeStructure) {
    for (const auto &c : structure_cases) {
        // The source goes into the failure message because the rows share this one check and would
        // otherwise look alike.
        EXPECT_EQ(tree(c.src), c.tree) << "source: " << c.src;
    }
}

// The value must be exactly what running the code would give. For (1 << 4 | 3) & ~1 ^ -2 that is
// 16 | 3 = 19, then 19 & -2 = 18, then 18 ^ -2 = -20. When a result is too big or an operation
// would fail, as in 1 / 0, the operator stays in the tree and is left to run time. In 7 ** 2 ** 40
// the right-hand power folds to 1099511627776 and the outer one stays.
const tree_case folding_cases[] = {
    {"x = 1 + 2 * 3", "(expr_stmt x 7)"},
    {"x = (1 << 4 | 3) & ~1 ^ -2", "(expr_stmt x -20)"},
    {"x = 7 // 2 % 3 - +4", "(expr_stmt x -4)"},
    {"x = 2 ** 10", "(expr_stmt x 1024)"},
    // Integer powers and left shifts fold up to 128 bits.
    {"x = 2 ** 100", "(expr_stmt x #1267650600228229401496703205376)"},
    {"x = 2 ** 128", "(expr_stmt x (power 2 128))"},
    {"x = 7 ** 2 ** 40", "(expr_stmt x (power 7 #1099511627776))"},
    {"x = 1 << 127", "(expr_stmt x #170141183460469231731687303715884105728)"},
    {"x = 1 << 128", "(expr_stmt x (shift_expr 1 <OP_DBL_LESS> 128))"},
    {"x = (-1) ** 10 ** 9, 0 ** 10 ** 9, 2 ** -1", "(expr_stmt x #(1, 0, 0.5))"},
    {"x = 1 / 0", "(expr_stmt x (term 1 <OP_SLASH> 0))"},
    {"x = 1 + y * 2", "(expr_stmt x (arith_expr 1 <OP_PLUS> (term y <OP_STAR> 2)))"},
    // ~ folds integers only; the operators leave strings alone.
    {"x = 'a' + 'b'", "(expr_stmt x (arith_expr 'a' <OP_PLUS> 'b'))"},
    {"x = (1)", "(expr_stmt x 1)"},
    {"x = ()", "(expr_stmt x (atom_paren -))"},
    {"x = (1,)", "(expr_stmt x #(1,))"},
    {"x = (1, 2, (3, 4))", "(expr_stmt x #(1, 2, (3, 4)))"},
    {"x = 1, 2", "(expr_stmt x #(1, 2))"},
    {"x = (1, y)", "(expr_stmt x (atom_paren (testlist_comp 1 y)))"},
    {"x = (y, 1, 2)", "(expr_stmt x (atom_paren (testlist_comp y 1 2)))"},
    {"x = [1, 2]", "(expr_stmt x (atom_bracket (testlist_comp 1 2)))"},
    {"x = [1]", "(expr_stmt x (atom_bracket 1))"},
    {"a[1, 2]", "(expr_stmt (atom_expr_normal a (trailer_bracket #(1, 2))) -)"},
    {"x = ((), 'a')", "(expr_stmt x #((), 'a'))"},
    {"x = not True", "(expr_stmt x <KW_FALSE>)"},
    {"x = not 0", "(expr_stmt x <KW_TRUE>)"},
    {"x = not y", "(expr_stmt x (not_test_2 y))"},
    {"x = a or False or b", "(expr_stmt x (or_test a b))"},
    {"x = True or f()", "(expr_stmt x <KW_TRUE>)"},
    {"x = a or 1 or b", "(expr_stmt x (or_test a 1))"},
    {"x = False or False", "(expr_stmt x <KW_FALSE>)"},
    {"x = a and True and b", "(expr_stmt x (and_test a b))"},
    {"x = 0 and f()", "(expr_stmt x 0)"},
    {"x = '' or y", "(expr_stmt x y)"},
    // Lonely constants (doc strings) leave nothing in files.
    {"'''doc'''", "(pass_stmt)"},
    {"'''doc'''\nx = 1", "(file_input_2 (pass_stmt) (expr_stmt x 1))"},
    {"def f():\n    'doc'\n    return 1\n", "(funcdef f - - (suite_block_stmts (pass_stmt) (return_stmt 1)) -)"},
    {"1 + 2", "(pass_stmt)"},
    // const(): _-names leave no assignment; uses become the value.
    {"_X = const(5)\ny = _X + 1", "(file_input_2 (pass_stmt) (expr_stmt y 6))"},
    {"Y = const(2 * 3)\ny = Y", "(file_input_2 (expr_stmt Y 6) (expr_stmt y 6))"},
    {"S = const('a long string value')\ny = S", "(file_input_2 (expr_stmt S #'a long string value') (expr_stmt y #'a long string value'))"},
    {"T = const((1, 2))\ny = T", "(file_input_2 (expr_stmt T #(1, 2)) (expr_stmt y #(1, 2)))"},
    {"y = Z.a\nZ = const(1)\nz = Z.a", "(file_input_2 (expr_stmt y (atom_expr_normal Z (trailer_period a))) "
                                       "(expr_stmt Z 1) (expr_stmt z (atom_expr_normal 1 (trailer_period a))))"},
};

// The rows for "or" and "and" also pin which operands may vanish. A false constant inside "or" is
// dropped, and a true one ends it: "a or 1 or b" keeps a and 1, and b is gone. The operand a must
// stay, since its value isn't known until the code runs. Names set with const() are replaced from
// their definition onward, so Z before its assignment is still a plain name.
TEST_F(ParseTest, ConstantFolding) {
    for (const auto &c : folding_cases) {
        EXPECT_EQ(tree(c.src), c.tree) << "source: " << c.src;
    }
}

TEST_F(ParseTest, EvalAndSingleInput) {
    // Folding works here as well, so 1 + 2 arrives as 3. The second child stands for the end of
    // the input.
    EXPECT_EQ(tree("1 + 2", GK_PARSE_EVAL_INPUT), "(eval_input 3 (eval_input_2))");
    EXPECT_EQ(tree("a, b\n", GK_PARSE_EVAL_INPUT), "(eval_input (testlist a b) (eval_input_2))");
    EXPECT_EQ(tree("", GK_PARSE_EVAL_INPUT), "raised SyntaxError: invalid syntax @1");
    EXPECT_EQ(tree("x = 1", GK_PARSE_EVAL_INPUT), "raised SyntaxError: invalid syntax @1");
    // The prompt keeps a lonely constant so that it can print it.
    EXPECT_EQ(tree("'doc'\n", GK_PARSE_SINGLE_INPUT), "(expr_stmt 'doc' -)");
    EXPECT_EQ(tree("if x:\n  y\n\n", GK_PARSE_SINGLE_INPUT), "(if_stmt x (expr_stmt y -) - -)");
    EXPECT_EQ(tree("\n", GK_PARSE_SINGLE_INPUT), "<NEWLINE>");
}

TEST_F(ParseTest, NodeLines) {
    std::string out;
    // The last argument asks for line numbers in the dump. Asserting first that nothing was raised
    // keeps a parse error from showing up as a confusing text mismatch.
    ASSERT_EQ(raised([&] { out = frontend_dump_tree("x = 1\n\nif a:\n    f(\n      b)\n", GK_PARSE_FILE_INPUT, true); }),
              GK_OBJ_NULL);
    EXPECT_EQ(out, "(file_input_2@1 (expr_stmt@1 x 1) (if_stmt@3 a (expr_stmt@4 (atom_expr_normal@4 f "
                   "(trailer_paren@4 b)) -) - -))");
}

struct error_case {
    const char *src;
    const char *error;
};

const error_case error_cases[] = {
    {"  x = 1", "IndentationError: unexpected indent @1"},
    {"x = 1\n  y = 2\n", "IndentationError: unexpected indent @2"},
    {"if x:\n    y\n  z\n", "IndentationError: unindent doesn't match any outer indent level @3"},
    {"if x:\n    y\n\n  # c\n\n  z\n", "IndentationError: unindent doesn't match any outer indent level @6"},
    {"if x:\ny\n", "SyntaxError: invalid syntax @2"},
    {"x = )", "SyntaxError: invalid syntax @1"},
    {"x = (1,\n     2\n", "SyntaxError: invalid syntax @3"},
    {"a\nb c\n", "SyntaxError: invalid syntax @2"},
    {"x = 'abc\n", "SyntaxError: invalid syntax @1"},
    {"x = '\\x4'", "SyntaxError: invalid syntax @1"},
    {"x = $", "SyntaxError: invalid syntax @1"},
    {"x = 1\ny = '\xff'", "SyntaxError: invalid syntax @2"},
    {"x = a !b", "SyntaxError: invalid syntax @1"},
    {"import a.", "SyntaxError: invalid syntax @1"},
    {"def f(:\n", "SyntaxError: invalid syntax @1"},
    {"x = 012", "SyntaxError: invalid syntax for integer with base 0 @1"},
    {"\n\nx = 0b2", "SyntaxError: invalid syntax for integer with base 2 @3"},
    {"x = 0x", "SyntaxError: invalid syntax for integer with base 16 @1"},
    {"x = 1e", "SyntaxError: invalid syntax for number @1"},
    {"x = 1.2.3", "SyntaxError: invalid syntax for number @1"},
    {"x = f'{f\"{y}\"}'\n", "SyntaxError: malformed f-string @1"},
    {"x = 1\nZ = const(f())\n", "SyntaxError: not a constant @2"},
    {"Z = const(\n  a)\n", "SyntaxError: not a constant @1"},
};

TEST_F(ParseTest, SyntaxErrorsAndLines) {
    for (const auto &c : error_cases) {
        EXPECT_EQ(frontend_parse_error(c.src), c.error) << "source: " << c.src;
    }
}

// The lexer is freed on every exit from the parser: the reader's close runs.
TEST_F(ParseTest, LexerFreedOnError) {
    // Static because the replacement close function below is a plain function pointer, and a
    // lambda can convert to one only if it captures nothing.
    static int closes;
    // A static keeps its value if the test is run again in the same process, so the count is
    // cleared by hand.
    closes = 0;
    // Five characters, like the good source "x = 1", so both passes can give the reader the same
    // length.
    static const char src[] = "x = )";
    for (int fail = 0; fail < 2; ++fail) {
        gk_obj_t exc = raised([&] {
            gk_reader_t reader;
            gk_reader_new_mem(&reader, (const uint8_t *)(fail ? src : "x = 1"), 5, 0);
            static void (*mem_close)(void *);
            // The reader's own close is kept and called from the replacement, so its normal work
            // still happens while the calls are counted.
            mem_close = reader.close;
            reader.close = [](void *data) {
                closes += 1;
                mem_close(data);
            };
            // The reader goes to the lexer and the lexer to the parser, and the test doesn't free
            // either. On a syntax error control leaves by a jump, so the clear below is skipped
            // and there is no tree to clear.
            gk_parse_tree_t t = gk_parse(gk_lexer_new(GK_QSTR_, reader), GK_PARSE_FILE_INPUT);
            gk_parse_tree_clear(&t);
        });
        EXPECT_EQ(exc != GK_OBJ_NULL, fail == 1);
    }
    // One close for the good source and one for the bad. A leak would give less than 2 and a
    // double close more.
    EXPECT_EQ(closes, 2);
}

// Long strings are objects allocated between the parser's nodes, so the
// current chunk cannot keep growing in place: the tree ends up in several
// chunks, all of them on the tree's list and all of their nodes intact.
TEST_F(ParseTest, NodesSpreadOverChunks) {
    std::string src = "x = [";
    std::string expected = "(expr_stmt x (atom_bracket (testlist_comp";
    for (int i = 0; i < 60; ++i) {
        std::string text = "string number " + std::to_string(i);
        // Source and expected tree are built side by side. Even "string number 0" is long enough
        // to be kept as a constant object, so another allocation comes between the parser's nodes.
        // The comma after the last item is legal in a list and adds no node.
        src += "f('" + text + "'), ";
        expected += " (atom_expr_normal f (trailer_paren #'" + text + "'))";
    }
    src += "]";
    expected += ")))";
    size_t chunks = 0;
    std::string out;
    gk_obj_t exc = raised([&] {
        gk_parse_tree_t t = gk_parse(gk_lexer_new_from_str_len(GK_QSTR_, src.data(), src.size(), 0),
                                     GK_PARSE_FILE_INPUT);
        // The tree must keep its chunks and constants alive: collect, then
        // allocate over anything that was wrongly freed.
        gc_collect();
        // About 19 KB of 0xee bytes go over whatever the collection released, so a chunk or string
        // that was freed too early prints as garbage instead of passing by luck.
        for (int i = 0; i < 400; ++i) {
            memset(m_malloc(48), 0xee, 48);
        }
        // Follows the list from the tree's chunk to the null link.
        for (gk_parse_chunk_t *c = t.chunk; c != nullptr; c = c->union_.next) {
            chunks += 1;
        }
        string_sink_t sink;
        gk_parse_node_print(&sink.print, t.root, false);
        // Copied out before the tree is cleared and the sink goes out of scope.
        out = sink.text;
        gk_parse_tree_clear(&t);
    });
    ASSERT_EQ(exc, GK_OBJ_NULL);
    EXPECT_EQ(out, expected);
    // Shows that the tree really was split. With one chunk the checks above would pass without
    // testing the links.
    EXPECT_GT(chunks, 1u);
}

// Nesting: a thread with a small, painted stack parses 10 and 600 levels of
// brackets; the deep source must not reach further down the stack.
struct nest_run {
    int depth;
    // Levels counted in the tree, or -1 if the parser raised and -2 if the innermost brackets
    // weren't empty.
    int found_depth;
};

constexpr size_t NEST_STACK_SIZE = 256 * 1024;
// Bytes that still hold this value after a run count as stack the thread didn't reach.
constexpr uint8_t PAINT = 0xa5;

// Runs one nested parse on the painted stack. It builds depth pairs of "([" followed by the
// matching "])", so a depth of 2 gives ([([])]), and leaves the result in the nest_run it was
// passed.
void *nest_thread(void *arg) {
    nest_run *run = static_cast<nest_run *>(arg);
    char here;
    // SetUp set the bounds for the thread that called it. This thread has its own stack, so a
    // local near its start serves as the new top, and the limit of 224 KiB leaves 32 KiB spare.
    gk_stack_set_top(&here);
    gk_stack_set_limit(NEST_STACK_SIZE - 32 * 1024);
    // Static, so that the 8 KiB don't sit on the stack being measured. Four characters a level
    // make 2400 for a depth of 600.
    static char src[8192];
    int n = 0;
    for (int i = 0; i < run->depth; ++i) {
        src[n++] = '(';
        src[n++] = '[';
    }
    for (int i = 0; i < run->depth; ++i) {
        src[n++] = ']';
        src[n++] = ')';
    }
    // Stays in place if the parse raises, because the jump skips the assignment inside the region.
    // That is why the result of raised can be ignored.
    run->found_depth = -1;
    raised([&] {
        gk_parse_tree_t t = gk_parse(gk_lexer_new_from_str_len(GK_QSTR_, src, n, 0), GK_PARSE_EVAL_INPUT);
        // ([x]) is [x]: walk the chain of list displays without recursion.
        int depth = 0;
        gk_parse_node_t pn = GK_PARSE_NODE_STRUCT(t.root)->nodes[0]; // eval_input
        while (GK_PARSE_NODE_IS_STRUCT_KIND(pn, GK_RULE_atom_bracket)) {
            depth += 1;
            pn = GK_PARSE_NODE_STRUCT(pn)->nodes[0];
        }
        // The innermost brackets hold nothing, so the walk must end on a null node. Any other node
        // means the tree isn't the expected chain, and the count is then not to be trusted.
        run->found_depth = GK_PARSE_NODE_IS_NULL(pn) ? depth : -2;
        gk_parse_tree_clear(&t);
    });
    return nullptr;
}

// Returns how many bytes of the stack were touched, counted from its top down to the deepest byte
// that changed.
size_t run_nested(nest_run &run) {
    // One buffer serves both runs, so they start from the same addresses and their figures can be
    // compared. It is aligned to a 4096-byte page because pthread_attr_setstack may refuse a stack
    // that isn't.
    static uint8_t *stack = static_cast<uint8_t *>(aligned_alloc(4096, NEST_STACK_SIZE));
    // Painted afresh before each run, or the marks of the earlier one would be counted again.
    memset(stack, PAINT, NEST_STACK_SIZE);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, NEST_STACK_SIZE);
    pthread_t t;
    pthread_create(&t, &attr, nest_thread, &run);
    // The thread must have ended before its stack and its result are read.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    // The stack grows downward, so what was not reached lies at the low end. With 250000 painted
    // bytes left there, 262144 - 250000 = 12144 were used.
    while (untouched < NEST_STACK_SIZE && stack[untouched] == PAINT) {
        ++untouched;
    }
    return NEST_STACK_SIZE - untouched;
}

TEST_F(ParseTest, DeepNestingUsesNoMachineStack) {
    // The 0 matches neither expected depth, so a thread that didn't run can't pass for a good
    // parse.
    nest_run shallow{10, 0};
    nest_run deep{600, 0};
    size_t shallow_used = run_nested(shallow);
    // The 590 extra levels may cost at most 1024 bytes together, less than two bytes a level,
    // which no parser that recurses on brackets could keep to.
    size_t deep_used = run_nested(deep);
    EXPECT_EQ(shallow.found_depth, 10);
    EXPECT_EQ(deep.found_depth, 600);
    // The same frames whatever the depth (a little slack for the collector,
    // which runs at different moments).
    EXPECT_LE(deep_used, shallow_used + 1024) << "shallow " << shallow_used << " deep " << deep_used;
    // The measured figures go into the test report, so a slow rise in stack use can be seen while
    // the check still passes.
    RecordProperty("stack_bytes_depth_10", (int)shallow_used);
    RecordProperty("stack_bytes_depth_600", (int)deep_used);
}

} // namespace
