// Argument binding of bytecode functions, closures and bound methods, run
// through compiled functions: a table of signatures and calls, each with the
// bound values (as the function returns them) or the exact TypeError.
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

// Checks how arguments meet parameters when compiled functions, closures and bound methods are
// called. SetUp does the base set-up and then gk_init() before each test body. run() executes
// source text as a module, so its definitions become globals; global() fetches them, and
// call_text() builds an argument array, makes the call and returns the result or the error as
// text. The later tests also hold callables directly, to look at identity, equality, hashing,
// pystack usage after failed calls and the refusal of defaults that don't fit.
class ObjFunTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        gk_init();
    }
};

// Runs `source` as a module in the current globals.
void run(const std::string &source) {
    // The source goes from lexer to parse tree to a callable, which is run with no arguments. No
    // protected region is opened here, so the source is expected to compile and run without
    // raising.
    gk_lexer_t *lex = gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, source.data(), source.size(), 0);
    gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
    gk_call_function_0(gk_compile(&tree, GK_QSTR__lt_stdin_gt_, false));
}

gk_obj_t global(const char *name) {
    return gk_load_global(qstr_from_str(name));
}

// Calls the global `name` with n positional small ints 1..n and keyword
// pairs name=10, 20, ...; the repr of the result or "Type: message".
std::string call_text(const char *name, size_t n_pos, std::initializer_list<const char *> kws) {
    gk_obj_t fun = global(name);
    // Room for 16 words: one per positional and two per keyword, so n_pos + 2 * kws.size() must
    // not pass 16. The fullest calls here take 8, for example `full` with four keywords.
    gk_obj_t args[16];
    size_t n = 0;
    for (size_t k = 0; k < n_pos; k++) {
        args[n++] = i(gk_int_t(k + 1));
    }
    gk_int_t value = 10;
    for (const char *kw : kws) {
        args[n++] = q(kw);
        args[n++] = i(value);
        value += 10;
    }
    std::string result;
    // The keyword count is in pairs, not words. The function was looked up before this region, so
    // what is caught comes from the call or from printing its result. An empty error text means
    // nothing was raised.
    std::string error = raise_text([&] { result = to_text(gk_call_function_n_kw(fun, n_pos, kws.size(), args)); });
    return error.empty() ? result : error;
}

TEST_F(ObjFunTest, BindingTable) {
    run("def full(a, b=2, *args, c, d=4, **kw):\n"
        "    return (a, b, args, c, d, kw)\n"
        "def plain(a, b):\n"
        "    return (a, b)\n"
        "def defaults(a, b=5, c=6):\n"
        "    return (a, b, c)\n"
        "def kwonly(a, *, k):\n"
        "    return (a, k)\n"
        "def star(*args):\n"
        "    return args\n"
        "def dstar(a, **kw):\n"
        "    return (a, kw)\n"
        "def captured(a, b=7):\n"
        "    def inner():\n"
        "        return (a, b)\n"
        "    return inner()\n");
    struct row {
        const char *fun;
        size_t n_pos;
        std::initializer_list<const char *> kws;
        const char *expected;
    };
    // Keyword values follow the order of the call, not of the signature: a, c, d, b get 10, 20,
    // 30, 40, so `full` returns a=10, b=40, c=20, d=30. With no keywords a wrong count is reported
    // as a number, the required count when too few are given (1 for `defaults`) and the maximum
    // when too many (3); with keywords the missing parameter is named by its index.
    const row rows[] = {
        {"full", 1, {"c"}, "(1, 2, (), 10, 4, {})"},
        {"full", 3, {"c", "e"}, "(1, 2, (3,), 10, 4, {'e': 20})"},
        {"full", 1, {"a", "c"}, "TypeError: function got multiple values for argument 'a'"},
        {"full", 1, {}, "TypeError: function missing required keyword argument 'c'"},
        {"full", 0, {"c"}, "TypeError: function missing required positional argument #0"},
        {"full", 0, {"b", "c", "d"}, "TypeError: function missing required positional argument #0"},
        {"full", 0, {"a", "c", "d", "b"}, "(10, 40, (), 20, 30, {})"},
        {"plain", 2, {}, "(1, 2)"},
        {"plain", 0, {}, "TypeError: function takes 2 positional arguments but 0 were given"},
        {"plain", 3, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
        {"plain", 1, {"b"}, "(1, 10)"},
        {"plain", 1, {"x"}, "TypeError: unexpected keyword argument 'x'"},
        {"plain", 0, {"b"}, "TypeError: function missing required positional argument #0"},
        {"plain", 0, {"a"}, "TypeError: function missing required positional argument #1"},
        {"defaults", 1, {}, "(1, 5, 6)"},
        {"defaults", 2, {}, "(1, 2, 6)"},
        {"defaults", 1, {"c"}, "(1, 5, 10)"},
        {"defaults", 0, {}, "TypeError: function takes 1 positional arguments but 0 were given"},
        {"defaults", 4, {}, "TypeError: function takes 3 positional arguments but 4 were given"},
        {"kwonly", 1, {"k"}, "(1, 10)"},
        {"kwonly", 1, {}, "TypeError: function missing keyword-only argument"},
        {"kwonly", 2, {"k"}, "TypeError: function takes 1 positional arguments but 2 were given"},
        {"star", 0, {}, "()"},
        {"star", 3, {}, "(1, 2, 3)"},
        {"star", 0, {"a"}, "TypeError: unexpected keyword argument 'a'"},
        {"dstar", 1, {}, "(1, {})"},
        {"dstar", 0, {"a", "z"}, "(10, {'z': 20})"},
        {"captured", 1, {}, "(1, 7)"},
        {"captured", 0, {"b", "a"}, "(20, 10)"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(call_text(r.fun, r.n_pos, r.kws), r.expected) << r.fun << " with " << r.n_pos << " positional";
    }
}

TEST_F(ObjFunTest, ClosuresBoundMethodsAndAttributes) {
    run("def adder(n):\n"
        "    def add(m, *rest, **kw):\n"
        "        return n + m + len(rest) + len(kw)\n"
        "    return add\n"
        "add3 = adder(3)\n");
    gk_obj_t add3 = global("add3");
    EXPECT_TRUE(gk_obj_is_exact_type(add3, &gk_type_closure));
    // The sum is n + m + len(rest) + len(kw): here 3 + 1 + 0 + 0. The next call gives 3 + 1 + 3 +
    // 2 = 9 from 4 + 2 * 2 = 8 argument words.
    EXPECT_EQ(call_text("add3", 1, {}), "4");
    // More than five argument words: the array comes from the heap.
    EXPECT_EQ(call_text("add3", 4, {"x", "y"}), "9");
    EXPECT_EQ(to_text(gk_load_attr(add3, GK_QSTR___name__), PRINT_STR), "add");

    gk_obj_t list = gk_obj_new_list(0, nullptr);
    gk_obj_t append1 = gk_load_attr(list, qstr_from_str("append"));
    gk_obj_t append2 = gk_load_attr(list, qstr_from_str("append"));
    // Each attribute load makes a new bound method, yet two bound to the same list are equal and
    // hash alike. `other` has the same function but another list, so it must differ.
    EXPECT_NE(append1, append2);
    EXPECT_TRUE(gk_obj_equal(append1, append2));
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, append1), gk_unary_op(GK_UNARY_OP_HASH, append2));
    gk_call_function_1(append1, i(5));
    EXPECT_EQ(to_text(list), "[5]");
    gk_obj_t other = gk_load_attr(gk_obj_new_list(0, nullptr), qstr_from_str("append"));
    EXPECT_FALSE(gk_obj_equal(append1, other));

    gk_obj_t fun = gk_obj_cast<gk_obj_closure_t>(add3)->fun;
    EXPECT_EQ(gk_load_attr(fun, GK_QSTR___globals__), GK_OBJ_FROM_PTR(GK_STATE_THREAD(dict_globals)));
    // Only the start of the repr is compared, since the address after it changes from run to run.
    EXPECT_EQ(to_text(fun).rfind("<function add at 0x", 0), 0u) << to_text(fun);
    EXPECT_EQ(raise_text([&] { gk_store_attr(fun, GK_QSTR___name__, i(1)); }),
              "AttributeError: can't set attribute '__name__'");
}

// A failing binding leaves the pystack as it was once the protected region
// that caught the error is left; repeated failures do not exhaust it.
TEST_F(ObjFunTest, FailedBindingsDoNotLeakThePystack) {
    run("def f(a, *, k):\n"
        "    return a\n");
    // f always fails here because k is required and not given. Comparing usage before and after
    // the loop shows a leak of any size, even one too small to exhaust the stack in 1000 rounds.
    size_t before = gk_pystack_usage();
    for (int n = 0; n < 1000; n++) {
        ASSERT_EQ(call_text("f", 1, {}), "TypeError: function missing keyword-only argument");
    }
    EXPECT_EQ(gk_pystack_usage(), before);
}

// Defaults that disagree with the signature (as a damaged compiled file
// could give) are refused when the function is made, before any binding
// could read past them.
TEST_F(ObjFunTest, DefaultsMustMatchTheSignature) {
    run("def f(a, b=1, *, k=2):\n"
        "    return (a, b, k)\n");
    const gk_obj_fun_bc_t *f = gk_obj_cast<gk_obj_fun_bc_t>(global("f"));
    gk_obj_t one = i(1);
    gk_obj_t kw = gk_obj_new_dict(1);
    gk_obj_dict_store(kw, q("k"), i(5));
    // Slot 0 is the tuple of positional defaults, slot 1 the dict of keyword-only ones. The new
    // function takes b=1 from the tuple and k=5 from the dict, not the 2 in the source, hence (0,
    // 1, 5).
    gk_obj_t good[2] = {gk_obj_new_tuple(1, &one), kw};
    gk_obj_t g = gk_obj_new_fun_bc(good, f->bytecode, f->context, f->child_table);
    EXPECT_EQ(to_text(gk_call_function_1(g, i(0))), "(0, 1, 5)");
    const std::string refused = "ValueError: function defaults don't match its signature";
    // Each bad pair spoils one slot and keeps the other good: a tuple with 0 entries where the
    // signature has 1, a null dict, then a wrong type in either slot.
    gk_obj_t no_positional[2] = {gk_const_empty_tuple, kw};
    gk_obj_t no_dict[2] = {gk_obj_new_tuple(1, &one), GK_OBJ_NULL};
    gk_obj_t not_a_tuple[2] = {i(3), kw};
    gk_obj_t not_a_dict[2] = {gk_obj_new_tuple(1, &one), i(3)};
    for (gk_obj_t *bad : {no_positional, no_dict, not_a_tuple, not_a_dict}) {
        EXPECT_EQ(raise_text([&] { gk_obj_new_fun_bc(bad, f->bytecode, f->context, f->child_table); }), refused);
    }
    EXPECT_EQ(raise_text([&] { gk_obj_new_fun_bc(nullptr, f->bytecode, f->context, f->child_table); }), refused);
}

}  // namespace
