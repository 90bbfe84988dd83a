// Interpreter tests: programs compiled from source and run on the module's
// own frame; each leaves its answer in the global `r`, compared as its repr.
// The table covers the ways out of try/finally, try/except and loops, whose
// unwinding is the subtle part of the loop; single tests cover the invalid
// opcode, the service points and the traceback line.
#include <string>

#include "py/codestate.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tests/unit/py/container_fixture.h"

namespace {

using ctest::exception_text;
using ctest::raised;
using ctest::to_text;

// run() takes source through lexer, parse tree and raw code, lets a patch touch the bytecode, then
// executes it as a module; whatever the program raised comes back as an object, GK_OBJ_NULL
// meaning it finished. result_of() turns either outcome into one string, so a table row can expect
// a value or an exception in the same way.
class VmTest : public ctest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        gk_init();
    }

    // Compiles `src`; `patch` may change the module's opcodes before the run.
    template <typename Patch>
    gk_obj_t run(const std::string &src, Patch &&patch) {
        // A raise leaves this lambda by a jump that runs no destructors, so the source string is
        // owned by the caller and only raw pointers and core structs are created inside. Errors
        // from lexing, parsing and compiling are returned the same way as those of the running
        // program.
        return raised([&] {
            gk_lexer_t *lex = gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
            gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
            gk_module_context_t *context = m_new_obj(gk_module_context_t);
            gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, GK_QSTR__lt_stdin_gt_, false, context);
            // The patch has to run between compiling and executing. The cast drops the const of
            // bytecode that was just made for this one run, and index 0 of the pointer is the
            // first opcode to be executed.
            patch(const_cast<uint8_t *>(gk_bytecode_code_start(rc->fun_data)));
            gk_execute_module_raw_code(rc, context);
        });
    }
    // Passes a patch that does nothing, so ordinary programs take exactly the same path as patched
    // ones.
    gk_obj_t run(const std::string &src) {
        return run(src, [](uint8_t *) {});
    }

    // repr(r) after running src, or the text of the exception it raised.
    std::string result_of(const std::string &src) {
        // The exception is looked at first, because a program that raised may never have stored
        // `r`. For example `r = missing` yields "raised NameError: name 'missing' isn't defined".
        gk_obj_t exc = run(src);
        if (exc != GK_OBJ_NULL) {
            return "raised " + exception_text(exc);
        }
        // This lookup is outside the protected region of run(), so a program that ends normally
        // must have stored `r`; a raise from here would not be turned into a result string.
        gk_obj_t r = gk_load_global(qstr_from_str("r"));
        return to_text(r);
    }
};

// One table row: `what` is printed when the comparison fails, and `expected` is the exact string
// result_of() must give, either the repr of `r` or "raised " followed by the exception text.
struct program_case {
    const char *what;
    const char *src;
    const char *expected;
};

// Most rows append to a list so that the order of steps shows, not just the outcome. In the
// `break` row, i = 1 logs 1 and then -1 from the finally body; i = 2 breaks before its append, so
// only -2 is logged, and 3 is never reached. In the small-int row, 1073741823 is 2**30 - 1, the
// largest signed 31-bit value, so `big + 1` crosses that edge and must come back equal after `-
// 1`; 7 // -2 rounds down to -4, which makes 7 % -2 equal 7 - 8 = -1.
const program_case programs[] = {
    {"return inside try runs the finally body first",
     "log = []\n"
     "def f():\n"
     "    try:\n"
     "        log.append(1)\n"
     "        return 2\n"
     "    finally:\n"
     "        log.append(3)\n"
     "r = [f(), log]\n",
     "[2, [1, 3]]"},
    {"a return in the finally body overrides the pending one",
     "def f():\n"
     "    try:\n"
     "        return 1\n"
     "    finally:\n"
     "        return 2\n"
     "r = f()\n",
     "2"},
    {"a return passes two finally blocks, innermost first",
     "log = []\n"
     "def f():\n"
     "    try:\n"
     "        try:\n"
     "            return 'v'\n"
     "        finally:\n"
     "            log.append('in')\n"
     "    finally:\n"
     "        log.append('out')\n"
     "r = [f(), log]\n",
     "['v', ['in', 'out']]"},
    {"break out of a for loop inside try/finally runs the body and drops the iterator",
     "log = []\n"
     "for i in [1, 2, 3]:\n"
     "    try:\n"
     "        if i == 2:\n"
     "            break\n"
     "        log.append(i)\n"
     "    finally:\n"
     "        log.append(-i)\n"
     "log.append(len(log) if False else 0)\n"
     "r = log\n",
     "[1, -1, -2, 0]"},
    {"continue through try/finally",
     "log = []\n"
     "for i in [1, 2]:\n"
     "    try:\n"
     "        continue\n"
     "    finally:\n"
     "        log.append(i)\n"
     "r = log\n",
     "[1, 2]"},
    {"break through two finally blocks inside a function keeps the frame's stack balanced",
     "def f():\n"
     "    log = []\n"
     "    for i in [1, 2]:\n"
     "        for j in [3, 4]:\n"
     "            try:\n"
     "                try:\n"
     "                    break\n"
     "                finally:\n"
     "                    log.append(j)\n"
     "            finally:\n"
     "                log.append(-j)\n"
     "        log.append(i)\n"
     "    return log\n"
     "r = f()\n",
     "[3, -3, 1, 3, -3, 2]"},
    {"break out of an except body",
     "log = []\n"
     "for k in [1, 2]:\n"
     "    try:\n"
     "        1 // 0\n"
     "    except ZeroDivisionError as e:\n"
     "        log.append('caught')\n"
     "        break\n"
     "r = log\n",
     "['caught']"},
    {"an exception in an except body escapes that try and reaches the outer one",
     "log = []\n"
     "try:\n"
     "    try:\n"
     "        1 // 0\n"
     "    except ZeroDivisionError:\n"
     "        log.append(1)\n"
     "        [][0]\n"
     "    except IndexError:\n"
     "        log.append('wrong')\n"
     "except IndexError:\n"
     "    log.append(2)\n"
     "r = log\n",
     "[1, 2]"},
    {"else runs without an exception, finally always",
     "log = []\n"
     "for k in [0, 1]:\n"
     "    try:\n"
     "        if k:\n"
     "            1 // 0\n"
     "    except ZeroDivisionError:\n"
     "        log.append('x')\n"
     "    else:\n"
     "        log.append('e')\n"
     "    finally:\n"
     "        log.append('f')\n"
     "r = log\n",
     "['e', 'f', 'x', 'f']"},
    {"a bare raise re-raises the handled exception to the caller",
     "def g():\n"
     "    try:\n"
     "        1 // 0\n"
     "    except ZeroDivisionError:\n"
     "        raise\n"
     "try:\n"
     "    g()\n"
     "except ZeroDivisionError:\n"
     "    r = 'again'\n",
     "'again'"},
    {"an unmatched exception passes through finally and on",
     "log = []\n"
     "def f():\n"
     "    try:\n"
     "        {}['k']\n"
     "    finally:\n"
     "        log.append('f')\n"
     "try:\n"
     "    f()\n"
     "except KeyError:\n"
     "    log.append('k')\n"
     "r = log\n",
     "['f', 'k']"},
    {"raise with no active exception",
     "raise\n",
     "raised RuntimeError: no active exception to reraise"},
    {"an unbound local",
     "def f():\n"
     "    x\n"
     "    x = 1\n"
     "f()\n",
     "raised NameError: local variable referenced before assignment"},
    {"an undefined name",
     "r = missing\n",
     "raised NameError: name 'missing' isn't defined"},
    {"deleting an undefined name raises KeyError",
     "del missing\n",
     "raised KeyError: missing"},
    {"closures see later stores to their cell",
     "def f():\n"
     "    x = 1\n"
     "    def g():\n"
     "        return x\n"
     "    x = 5\n"
     "    return g\n"
     "r = f()()\n",
     "5"},
    {"comprehensions, unpacking and slices",
     "a, *b, c = [1, 2, 3, 4, 5]\n"
     "d = {k: k * k for k in [1, 2]}\n"
     "s = {v % 3 for v in [1, 4, 7]}\n"
     "r = [a, b, c, d[2], s, [0, 1, 2, 3, 4][1:4], (5, 6, 7)[1:]]\n",
     "[1, [2, 3, 4], 5, 4, {1}, [1, 2, 3], (6, 7)]"},
    {"small-int operators at the edges",
     "big = 1073741823\n"
     "r = [big + 1 - 1 == big, -big - 1 < 0, 7 // -2, 7 % -2, big - -1 > big]\n",
     "[True, True, -4, -1, True]"},
    {"keyword, default and star arguments",
     "def f(a, b=10, *rest, c=20, **kw):\n"
     "    return [a, b, rest, c, kw]\n"
     "r = [f(1), f(1, 2, 3, c=4), f(*[1, 2], **{'z': 3})]\n",
     "[[1, 10, (), 20, {}], [1, 2, (3,), 4, {}], [1, 2, (), 20, {'z': 3}]]"},
};

TEST_F(VmTest, Programs) {
    for (const program_case &c : programs) {
        EXPECT_EQ(result_of(c.src), c.expected) << c.what;
        // Starts the interpreter state over, so that names such as `r`, `log` or `f` from one row
        // cannot satisfy the next.
        gk_init();
    }
}

// A native context manager: __enter__ logs "enter" and gives 5; __exit__
// logs "exit" or the exception's type name and returns the global
// `suppress`.
void log_event(gk_obj_t event) { gk_obj_list_append(gk_load_global(qstr_from_str("log")), event); }

// The result is deliberately not the manager itself: the row with `as v` logs v, and the 5 in its
// expected list shows that the name is bound to what __enter__ returned.
gk_obj_t mgr_enter(gk_obj_t) {
    log_event(GK_OBJ_NEW_QSTR(qstr_from_str("enter")));
    return GK_OBJ_NEW_SMALL_INT(5);
}
// Called with the manager in args[0] and the three exception arguments after it; only the
// exception type in args[1] is used.
gk_obj_t mgr_exit(size_t, const gk_obj_t *args) {
    // None in args[1] means the body was left without an exception, which includes return, break
    // and continue. Otherwise it is a type object, and its name is already a qstr, so it can be
    // logged as a string object directly.
    log_event(args[1] == gk_const_none ? GK_OBJ_NEW_QSTR(qstr_from_str("exit"))
                                       : GK_OBJ_NEW_QSTR(gk_obj_cast<gk_obj_type_t>(args[1])->name));
    // Read at each exit rather than fixed, so a program can assign `suppress = True` itself. A
    // true result ends the exception; a false one lets it travel on.
    return gk_load_global(qstr_from_str("suppress"));
}
GK_DEFINE_CONST_FUN_OBJ_1(mgr_enter_obj, mgr_enter);
// Minimum and maximum are both 4, self plus type, value and traceback, so mgr_exit can index args
// without checking the count.
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mgr_exit_obj, 4, 4, mgr_exit);
const gk_rom_map_elem_t mgr_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&mgr_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&mgr_exit_obj)},
};
GK_DEFINE_CONST_DICT(mgr_locals_dict, mgr_locals_table);
GK_DEFINE_CONST_OBJ_TYPE(mgr_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, locals_dict, &mgr_locals_dict);

// These programs rely on the globals `m`, `log` and `suppress` being set beforehand. In the loop
// row, i = 1 leaves by continue and i = 2 by break, each through __exit__ with None, giving two
// enter/exit pairs and no third. In the suppressing row the KeyError skips the rest of the body,
// and execution resumes at `r = log`.
const program_case with_programs[] = {
    {"a with body that falls through",
     "with m as v:\n"
     "    log.append(v)\n"
     "r = log\n",
     "['enter', 5, 'exit']"},
    {"an exception leaves the body; a false result lets it through",
     "try:\n"
     "    with m:\n"
     "        [][0]\n"
     "except IndexError:\n"
     "    log.append('caught')\n"
     "r = log\n",
     "['enter', 'IndexError', 'caught']"},
    {"a true result suppresses the exception",
     "suppress = True\n"
     "with m:\n"
     "    {}[0]\n"
     "    log.append('not reached')\n"
     "r = log\n",
     "['enter', 'KeyError']"},
    {"return through a with block calls __exit__ and keeps the value",
     "def f():\n"
     "    with m:\n"
     "        return 'value'\n"
     "r = [f(), log]\n",
     "['value', ['enter', 'exit']]"},
    {"break and continue through a with block in a loop",
     "for i in [1, 2, 3]:\n"
     "    with m:\n"
     "        if i == 1:\n"
     "            continue\n"
     "        if i == 2:\n"
     "            break\n"
     "r = log\n",
     "['enter', 'exit', 'enter', 'exit']"},
    {"two managers in one statement exit in reverse order, around a finally",
     "def f():\n"
     "    try:\n"
     "        with m, m:\n"
     "            return 1\n"
     "    finally:\n"
     "        log.append('finally')\n"
     "r = [f(), log]\n",
     "[1, ['enter', 'enter', 'exit', 'exit', 'finally']]"},
};

// The globals are stored anew for each row, since the gk_init() that closes a row starts the state
// over.
TEST_F(VmTest, WithStatements) {
    for (const program_case &c : with_programs) {
        // The manager needs no fields of its own: its behaviour is in the type, and what it
        // records goes to the global list.
        gk_obj_base_t *m = gk_obj_malloc(gk_obj_base_t, &mgr_type);
        gk_store_global(qstr_from_str("m"), GK_OBJ_FROM_PTR(m));
        gk_store_global(qstr_from_str("log"), gk_obj_new_list(0, nullptr));
        // False is the default, so an exception passes through the with block unless the row
        // itself sets `suppress`.
        gk_store_global(qstr_from_str("suppress"), gk_const_false);
        EXPECT_EQ(result_of(c.src), c.expected) << c.what;
        gk_init();
    }
}

// Overwrites the module's first opcode with a byte the loop does not accept, so the error comes
// from dispatch itself before any statement has run.
TEST_F(VmTest, InvalidOpcodeRaisesNotImplementedErrorWithoutTraceback) {
    gk_obj_t exc = run("x = 1\n", [](uint8_t *code) { code[0] = 0x01; });
    EXPECT_EQ(exception_text(exc), "NotImplementedError: opcode");
    // Counts words, not frames: a frame adds three, so zero means that no frame was recorded.
    size_t n;
    size_t *values;
    gk_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
}

TEST_F(VmTest, TracebackNamesLineAndBlock) {
    gk_obj_t exc = run("def f():\n"
                       "    return 1 // 0\n"
                       "x = 1\n"
                       "f()\n");
    size_t n;
    size_t *values;
    gk_obj_exception_get_traceback(exc, &n, &values);
    // (file, line, block) per frame, innermost first.
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(values[1], 2u);
    EXPECT_STREQ(qstr_str(qstr(values[2])), "f");
    EXPECT_EQ(values[4], 4u);
    EXPECT_STREQ(qstr_str(qstr(values[5])), "<module>");

    // A bare raise and the end of a finally re-raise without a new entry.
    exc = run("def f():\n"
              "    try:\n"
              "        try:\n"
              "            1 // 0\n"
              "        except ZeroDivisionError:\n"
              "            raise\n"
              "    finally:\n"
              "        pass\n"
              "f()\n");
    gk_obj_exception_get_traceback(exc, &n, &values);
    // Still two frames of three words, although the exception was raised again twice on its way
    // out of f. An added entry would make n larger than 6.
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(values[1], 4u);
    EXPECT_EQ(values[4], 9u);
}

// The pending exception is a word in the thread state that the loop looks at when it jumps
// backwards. The test sets it by hand and checks both when it is taken and when it is left alone.
TEST_F(VmTest, PendingExceptionIsRaisedAtABackwardJumpOnly) {
    gk_obj_t kbd = gk_obj_new_exception(&gk_type_KeyboardInterrupt);
    // Straight-line code and plain calls are not service points.
    GK_STATE_THREAD(gk_pending_exception) = kbd;
    // Two calls and no loop, so nothing jumps backwards: the run completes and the exception must
    // still be waiting afterwards.
    EXPECT_EQ(run("def f():\n"
                  "    return 1\n"
                  "f()\n"
                  "f()\n"
                  "x = 2\n"),
              GK_OBJ_NULL);
    EXPECT_EQ(GK_STATE_THREAD(gk_pending_exception), kbd);
    // An endless empty loop stops at its jump, and the word is cleared.
    EXPECT_EQ(run("while True:\n"
                  "    pass\n"),
              kbd);
    // If the word stayed set, the next program with a loop would be interrupted by the same
    // exception again.
    EXPECT_EQ(GK_STATE_THREAD(gk_pending_exception), GK_OBJ_NULL);
    // The pre-built interrupt carries only the traceback of its last raise.
    gk_obj_t pre_built = GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception));
    // Raises the same object twice. One module frame gives three traceback words, so the count of
    // 3 checked below shows that the second raise replaced the first one's entry; adding to it
    // would give 6.
    for (int round = 0; round < 2; ++round) {
        GK_STATE_THREAD(gk_pending_exception) = pre_built;
        EXPECT_EQ(run("while True:\n"
                      "    pass\n"),
                  pre_built);
    }
    size_t n;
    size_t *values;
    gk_obj_exception_get_traceback(pre_built, &n, &values);
    EXPECT_EQ(n, 3u);
}

// The same dict serves as globals and locals. The scopes in force beforehand must be back both
// after a normal end and after a raise, which leave the function by different paths.
TEST_F(VmTest, ParseCompileExecuteRunsInGivenScopesAndRestoresThem) {
    gk_obj_dict_t *before = GK_STATE_THREAD(dict_globals);
    gk_obj_t scope = gk_obj_new_dict(1);
    gk_obj_dict_t *dict = gk_obj_cast<gk_obj_dict_t>(scope);
    // Both sources live outside the lambdas, so they outlast the lexers that read them and a raise
    // does not jump over their destructors.
    std::string ok = "v = 6 * 7\n", bad = "w = 1\nw.missing\n";
    gk_obj_t exc = raised([&] {
        gk_parse_compile_execute(gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, ok.data(), ok.size(), 0),
                                 GK_PARSE_FILE_INPUT, dict, dict);
    });
    EXPECT_EQ(exc, GK_OBJ_NULL);
    // The value is looked up in the given dict, not through the current globals, which shows that
    // the assignment landed in the scope passed in.
    EXPECT_EQ(to_text(gk_obj_dict_get(scope, GK_OBJ_NEW_QSTR(qstr_from_str("v")))), "42");
    EXPECT_EQ(GK_STATE_THREAD(dict_globals), before);
    // The first statement succeeds and the attribute lookup then fails, so the raise happens while
    // the given scopes are in force.
    exc = raised([&] {
        gk_parse_compile_execute(gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, bad.data(), bad.size(), 0),
                                 GK_PARSE_FILE_INPUT, dict, dict);
    });
    EXPECT_EQ(exception_text(exc), "AttributeError: 'int' object has no attribute 'missing'");
    EXPECT_EQ(GK_STATE_THREAD(dict_globals), before);
    // Compared with the saved globals because outside any function the locals and globals are the
    // same dict.
    EXPECT_EQ(GK_STATE_THREAD(dict_locals), before);
}

} // namespace

// Class-body wrappers on a native type. The wrapper types are defined here
// weakly, so the real ones take their place once they are linked.
__attribute__((weak)) extern const gk_obj_type_t gk_type_staticmethod = {{&gk_type_type}, 0, GK_QSTR_staticmethod};
// In C++ a const object at namespace scope has internal linkage unless it is declared extern;
// without that, and outside the unnamed namespace, these could not give way to definitions in
// other objects.
__attribute__((weak)) extern const gk_obj_type_t gk_type_classmethod = {{&gk_type_type}, 0, GK_QSTR_classmethod};
__attribute__((weak)) extern const gk_obj_type_t gk_type_property = {{&gk_type_type}, 0, GK_QSTR_object};

namespace {

// Lets a wrapped function be built as constant data. The header comes first so that a pointer to
// the struct is a valid object pointer, and the function must lie where the core's own wrapper
// struct has it.
struct wrapper_t {
    gk_obj_base_t base;
    gk_obj_t fun;
};
// Slot 0 holds the getter and slot 1 the setter; None in a slot means that the operation is not
// provided. The layout has to agree with what the core reads.
struct property_t {
    gk_obj_base_t base;
    gk_obj_t proxy[3];
};

// Returns whatever arrives first, which reveals what the binding put there: the caller's own
// argument for a static method, the type for a class method.
gk_obj_t first_arg(gk_obj_t a) { return a; }
// A constant unrelated to anything stored, so reading 42 after assigning 7 proves that the getter
// ran.
gk_obj_t getter_fun(gk_obj_t) { return GK_OBJ_NEW_SMALL_INT(42); }
// Leaves the value in the global `stored`, where the test program can read it back and show that
// the assignment reached the setter.
gk_obj_t setter_fun(gk_obj_t, gk_obj_t v) {
    gk_store_global(qstr_from_str("stored"), v);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(first_arg_obj, first_arg);
GK_DEFINE_CONST_FUN_OBJ_1(getter_obj, getter_fun);
GK_DEFINE_CONST_FUN_OBJ_2(setter_obj, setter_fun);
const wrapper_t static_wrapper = {{&gk_type_staticmethod}, GK_OBJ_FROM_PTR(&first_arg_obj)};
// Wraps the same function as static_wrapper, so any difference in the results comes from the
// wrapper type alone.
const wrapper_t class_wrapper = {{&gk_type_classmethod}, GK_OBJ_FROM_PTR(&first_arg_obj)};
const property_t prop = {{&gk_type_property}, {GK_OBJ_FROM_PTR(&getter_obj), GK_OBJ_FROM_PTR(&setter_obj), gk_const_none}};
const property_t prop_no_getter = {{&gk_type_property}, {gk_const_none, gk_const_none, gk_const_none}};
// The attribute names are borrowed from qstrs that are already built in, because a constant table
// cannot intern new ones; `args` and `errno` have no meaning of their own here.
const gk_rom_map_elem_t wrapped_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_staticmethod), GK_ROM_PTR(&static_wrapper)},
    {GK_ROM_QSTR(GK_QSTR_classmethod), GK_ROM_PTR(&class_wrapper)},
    {GK_ROM_QSTR(GK_QSTR_args), GK_ROM_PTR(&prop)},
    {GK_ROM_QSTR(GK_QSTR_errno), GK_ROM_PTR(&prop_no_getter)},
};
GK_DEFINE_CONST_DICT(wrapped_locals_dict, wrapped_locals_table);
// The accessor flag is what makes the core treat a property found in the locals dict as something
// to call instead of a plain member.
GK_DEFINE_CONST_OBJ_TYPE(wrapped_type, GK_QSTR_object, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &wrapped_locals_dict);
// Shares the locals dict with wrapped_type, so the missing flag is the only difference between the
// two. Its name is the qstr for `object`, hence the wording of the last expected message.
GK_DEFINE_CONST_OBJ_TYPE(plain_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, locals_dict, &wrapped_locals_dict);

TEST_F(VmTest, MemberConversionOfStaticClassMethodsAndProperties) {
    gk_obj_base_t *t = gk_obj_malloc(gk_obj_base_t, &wrapped_type);
    gk_obj_base_t *plain = gk_obj_malloc(gk_obj_base_t, &plain_type);
    gk_store_global(qstr_from_str("t"), GK_OBJ_FROM_PTR(t));
    gk_store_global(qstr_from_str("plain"), GK_OBJ_FROM_PTR(plain));
    // The type is stored under its own name as well, since lookups on the type and on an instance
    // must both bind correctly: T.staticmethod(2) gives 2, and T.classmethod() gives T just as
    // t.classmethod() does.
    gk_store_global(qstr_from_str("T"), GK_OBJ_FROM_PTR(&wrapped_type));
    // `args` is the property, `errno` one without a getter.
    EXPECT_EQ(result_of("t.args = 7\n"
                        "r = [t.staticmethod(1), T.staticmethod(2), t.classmethod() is T, T.classmethod() is T,\n"
                        "     t.args, stored]\n"),
              "[1, 2, True, True, 42, 7]");
    // The property is found but its getter slot is None, so the error differs from the one for a
    // name that does not exist.
    EXPECT_EQ(result_of("t.errno\n"), "raised AttributeError: unreadable attribute");
    // Without special accessors a property is not an attribute at all.
    EXPECT_EQ(result_of("plain.args\n"), "raised AttributeError: 'object' object has no attribute 'args'");
}

} // namespace
