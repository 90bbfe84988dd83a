// Exception objects: the hierarchy, printing with tracebacks and chains,
// attributes, and creation when memory is short.
#include <gtest/gtest.h>

#include <string>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/py/objects_fixture.h"

using namespace otest;

namespace {

// Exercises exception objects through the core's own calls and compares printed text, attribute
// values and object identity. The helpers load and store speak the two-slot attribute protocol,
// and report prints an exception with its traceback and chain into a string. Errors that a call
// raises are caught by the fixture's raise_text or raised. The tests on short memory lock or fill
// the heap first, then look at which object comes back and how much of its message is left.
class Exceptions : public ObjectsTest {};

gk_obj_t str(const char *text) {
    return gk_obj_new_str(text, strlen(text));
}

// Both slots start out null, and a null first slot afterwards means the exception has no such
// attribute. The ValueError cases below rely on this to tell a missing attribute from one that is
// None.
gk_obj_t load(gk_obj_t exc, qstr attr) {
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    gk_obj_exception_attr(exc, attr, dest);
    return dest[0];
}

void store(gk_obj_t exc, qstr attr, gk_obj_t value) {
    // The sentinel in the first slot turns the call into a store of the second slot. The handler
    // clears the first slot to say it took the value, so an attribute it doesn't accept fails the
    // check below.
    gk_obj_t dest[2] = {GK_OBJ_SENTINEL, value};
    gk_obj_exception_attr(exc, attr, dest);
    EXPECT_EQ(dest[0], GK_OBJ_NULL);
}

std::string report(gk_obj_t exc, gk_int_t limit = 0) {
    string_sink sink;
    gk_obj_print_exception_with_limit(&sink.print, exc, limit);
    return sink.text;
}

TEST_F(Exceptions, HierarchyMatching) {
    struct {
        const gk_obj_type_t *type;
        const gk_obj_type_t *base;
        bool match;
    } const cases[] = {
        {&gk_type_ZeroDivisionError, &gk_type_ArithmeticError, true},
        {&gk_type_ZeroDivisionError, &gk_type_Exception, true},
        {&gk_type_ZeroDivisionError, &gk_type_BaseException, true},
        {&gk_type_ZeroDivisionError, &gk_type_LookupError, false},
        {&gk_type_KeyError, &gk_type_LookupError, true},
        {&gk_type_BrokenPipeError, &gk_type_OSError, true},
        {&gk_type_NotImplementedError, &gk_type_RuntimeError, true},
        {&gk_type_IndentationError, &gk_type_SyntaxError, true},
        {&gk_type_UnicodeError, &gk_type_ValueError, true},
        {&gk_type_FutureWarning, &gk_type_Warning, true},
        {&gk_type_KeyboardInterrupt, &gk_type_Exception, false},
        {&gk_type_ReloadException, &gk_type_BaseException, true},
        {&gk_type_SystemExit, &gk_type_Exception, false},
        {&gk_type_StopAsyncIteration, &gk_type_StopIteration, false},
    };
    for (const auto &c : cases) {
        // A row is tried twice, with an instance and with the bare type, since both may stand on
        // the left of a match. The false rows matter as much as the true ones: KeyboardInterrupt
        // and SystemExit must slip past a handler for Exception.
        gk_obj_t exc = gk_obj_new_exception(c.type);
        EXPECT_EQ(gk_obj_exception_match(exc, c.base), c.match) << qstr_str(c.type->name);
        EXPECT_EQ(gk_obj_exception_match(GK_OBJ_FROM_PTR(c.type), c.base), c.match);
        EXPECT_TRUE(gk_obj_is_exception_instance(exc));
        EXPECT_TRUE(gk_obj_is_exception_type(GK_OBJ_FROM_PTR(c.type)));
    }
    // A type that isn't an exception and a small integer, which has no object header to look at,
    // must both be turned down without a crash.
    EXPECT_FALSE(gk_obj_is_exception_type(GK_OBJ_FROM_PTR(&gk_type_int)));
    EXPECT_FALSE(gk_obj_is_exception_instance(GK_OBJ_NEW_SMALL_INT(1)));
    // The runtime's except-clause test goes through the same matching.
    gk_obj_t exc = gk_obj_new_exception(&gk_type_KeyError);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EXCEPTION_MATCH, exc, GK_OBJ_FROM_PTR(&gk_type_LookupError)), gk_const_true);
}

TEST_F(Exceptions, PrintingTheExceptionLine) {
    gk_obj_t ab[2] = {str("a"), str("b")};
    gk_obj_t x = str("x");
    // The rows differ in argument count and print kind. With no argument the colon and space stay,
    // two arguments print as a tuple, and the repr of one argument keeps the tuple's trailing
    // comma. KeyError prints its key without quotes, where CPython would show 'x'.
    struct {
        gk_obj_t exc;
        gk_print_kind_t kind;
        const char *text;
    } const cases[] = {
        {gk_obj_new_exception(&gk_type_ValueError), PRINT_EXC, "ValueError: "},
        {gk_obj_new_exception_args(&gk_type_ValueError, 2, ab), PRINT_EXC, "ValueError: ('a', 'b')"},
        {gk_obj_new_exception_arg1(&gk_type_ValueError, x), PRINT_REPR, "ValueError('x',)"},
        {gk_obj_new_exception(&gk_type_ValueError), PRINT_REPR, "ValueError()"},
        {gk_obj_new_exception_arg1(&gk_type_KeyError, x), PRINT_STR, "x"},
        {gk_obj_new_exception_arg1(&gk_type_KeyError, x), PRINT_EXC, "KeyError: x"},
        {gk_obj_new_exception_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("can't convert %s to int"), "str"),
         PRINT_EXC, "TypeError: can't convert str to int"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(to_text(c.exc, c.kind), c.text);
    }
}

TEST_F(Exceptions, MessagesLongerThanTheFormatGrowTheirBuffer) {
    // Far longer than the format itself, so a buffer sized from the format text can't hold the
    // result.
    std::string long_text(300, 'z');
    gk_obj_t exc = gk_obj_new_exception_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("can't convert %s to int"),
                                                 long_text.c_str());
    EXPECT_EQ(to_text(exc, PRINT_STR), "can't convert " + long_text + " to int");
    gk_obj_t arg = gk_obj_exception_get_value(exc);
    // 14 characters before the argument, 300 from it and 7 after it make 321, so nothing was cut
    // and no terminator was counted.
    EXPECT_EQ(gk_obj_str_get_len(arg), 321u);
}

TEST_F(Exceptions, TracebackEntriesPrintOutermostFirstAndHonourTheLimit) {
    gk_obj_t exc = gk_obj_new_exception_arg1(&gk_type_ValueError, str("bad"));
    // Added as the exception travels outward: innermost first.
    gk_obj_exception_add_traceback(exc, GK_QSTR_main, 30, qstr_from_str("inner"));
    gk_obj_exception_add_traceback(exc, GK_QSTR_main, 20, qstr_from_str("middle"));
    // Block name 0 means there is no name to show: the expected line for this entry has no "in"
    // part and ends in a bare newline, while the named entries end in a carriage return and
    // newline.
    gk_obj_exception_add_traceback(exc, GK_QSTR_main, 10, 0);
    size_t n;
    size_t *values;
    gk_obj_exception_get_traceback(exc, &n, &values);
    // An entry takes three words, for file, line and block, so three entries give 9.
    EXPECT_EQ(n, 9u);
    const std::string header = "Traceback (most recent call last):\r\n";
    const std::string outer = "  File \"main\", line 10\n";
    const std::string middle = "  File \"main\", line 20, in middle\r\n";
    const std::string inner = "  File \"main\", line 30, in inner\r\n";
    const std::string line = "ValueError: bad\n";
    EXPECT_EQ(report(exc), header + outer + middle + inner + line);
    EXPECT_EQ(report(exc, 1), header + outer + line);
    EXPECT_EQ(report(exc, 2), header + outer + middle + line);
    EXPECT_EQ(report(exc, 5), header + outer + middle + inner + line);
    EXPECT_EQ(report(exc, -1), header + inner + line);
    EXPECT_EQ(report(exc, -2), header + inner + middle + line);
    EXPECT_EQ(report(exc, -9), header + inner + middle + outer + line);
    gk_obj_exception_clear_traceback(exc);
    // Once the entries are gone the header goes with them, and just the exception line is left.
    EXPECT_EQ(report(exc), line);
}

TEST_F(Exceptions, ChainsPrintTheEarlierExceptionFirst) {
    gk_obj_t first = gk_obj_new_exception_arg1(&gk_type_KeyError, str("first"));
    gk_obj_t second = gk_obj_new_exception_arg1(&gk_type_ValueError, str("second"));
    store(second, GK_QSTR___context__, first);
    EXPECT_EQ(report(second),
              "KeyError: first\n\nDuring handling of the above exception, another exception occurred:\n\n"
              "ValueError: second\n");
    // A cause replaces the context and suppresses it.
    gk_obj_t cause = gk_obj_new_exception_arg1(&gk_type_OSError, str("cause"));
    store(second, GK_QSTR___cause__, cause);
    // Nothing stored this flag directly: setting the cause turned it on.
    EXPECT_EQ(load(second, GK_QSTR___suppress_context__), gk_const_true);
    EXPECT_EQ(report(second),
              "OSError: cause\n\nThe above exception was the direct cause of the following exception:\n\n"
              "ValueError: second\n");
    // raise ... from None: suppressed context, no cause, no chain.
    store(second, GK_QSTR___cause__, gk_const_none);
    EXPECT_EQ(report(second), "ValueError: second\n");
    EXPECT_EQ(load(second, GK_QSTR___cause__), gk_const_none);
    // Storing None as the cause hides the context from the report but doesn't erase it, so it can
    // still be loaded and shown again later.
    EXPECT_EQ(load(second, GK_QSTR___context__), first);
    // A cycle of contexts ends: the chained exception is printed once (the
    // outermost is not marked, so it appears again as the context's context).
    store(second, GK_QSTR___suppress_context__, gk_const_false);
    // Closes the loop: second has first as its context, and first now has second.
    store(first, GK_QSTR___context__, second);
    std::string text = report(second);
    // The first and last positions are equal only if the name doesn't occur a second time, which
    // shows that the walk round the loop stopped.
    EXPECT_EQ(text.find("KeyError"), text.rfind("KeyError")) << text;
    // The last 19 characters are exactly the line for the outermost exception, newline included,
    // so it still comes last.
    EXPECT_EQ(text.substr(text.size() - 19), "ValueError: second\n");
}

TEST_F(Exceptions, AttributeLoadsAndChecks) {
    gk_obj_t two_x[2] = {GK_OBJ_NEW_SMALL_INT(2), str("x")};
    // With two arguments the first serves as errno and the second as strerror. No file name was
    // given, so that attribute reads as None instead of missing.
    gk_obj_t os2x = gk_obj_new_exception_args(&gk_type_OSError, 2, two_x);
    EXPECT_EQ(to_text(load(os2x, GK_QSTR_strerror), PRINT_STR), "x");
    EXPECT_EQ(load(os2x, GK_QSTR_errno), GK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(load(os2x, GK_QSTR_filename), gk_const_none);
    EXPECT_EQ(load(gk_obj_new_exception(&gk_type_OSError), GK_QSTR_errno), gk_const_none);
    EXPECT_EQ(load(gk_obj_new_exception(&gk_type_TimeoutError), GK_QSTR_strerror), gk_const_none);
    gk_obj_t five = GK_OBJ_NEW_SMALL_INT(5);
    EXPECT_EQ(load(gk_obj_new_exception_arg1(&gk_type_StopIteration, five), GK_QSTR_value), five);
    EXPECT_EQ(load(gk_obj_new_exception(&gk_type_StopIteration), GK_QSTR_value), gk_const_none);
    // The value attribute belongs to StopIteration and errno to OSError. On a ValueError both are
    // missing, even though it holds an argument that could have been returned.
    EXPECT_EQ(load(gk_obj_new_exception_arg1(&gk_type_ValueError, five), GK_QSTR_value), GK_OBJ_NULL);
    EXPECT_EQ(load(gk_obj_new_exception_arg1(&gk_type_ValueError, five), GK_QSTR_errno), GK_OBJ_NULL);
    gk_obj_t exc = gk_obj_new_exception_arg1(&gk_type_ValueError, five);
    EXPECT_EQ(to_text(load(exc, GK_QSTR_args)), "(5,)");
    // An exception without entries hands out one shared empty traceback, which is why comparing
    // the pointer is enough.
    EXPECT_EQ(load(exc, GK_QSTR___traceback__), GK_OBJ_FROM_PTR(&gk_const_empty_traceback_obj));
    EXPECT_EQ(raise_text([&] { store(exc, GK_QSTR___cause__, five); }),
              "TypeError: __cause__ must be of type BaseException or None, not int");
    EXPECT_EQ(raise_text([&] { store(exc, GK_QSTR___traceback__, five); }),
              "TypeError: __traceback__ must be of type traceback or None, not int");
    // Zero positional arguments and one keyword pair, taken from two_x. The pair is 2 and "x", so
    // the error has to come from a keyword being passed at all and not from its name.
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_type_ValueError), 0, 1, two_x); }),
              "TypeError: function doesn't take keyword arguments");
}

TEST_F(Exceptions, RaiseHelpersAndRaiseOperands) {
    EXPECT_EQ(raise_text([] { gk_raise_ZeroDivisionError(); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raise_text([] { gk_raise_recursion_depth(); }), "RuntimeError: maximum recursion depth exceeded");
    // A null message gives an exception with no arguments, which prints just like one made from
    // the bare type.
    EXPECT_EQ(raise_text([] { gk_raise_msg(&gk_type_ValueError, nullptr); }), "ValueError: ");
    EXPECT_EQ(raise_text([] { gk_raise_msg_str(&gk_type_ValueError, "plain"); }), "ValueError: plain");
    EXPECT_EQ(raise_text([] { gk_raise_OSError(5); }), "OSError: [Errno 5] Input/output error");
    EXPECT_EQ(raise_text([] { gk_raise_StopIteration(GK_OBJ_NULL); }), "StopIteration: ");
    EXPECT_EQ(raise_text([] { gk_raise_TypeError_int_conversion(gk_const_none); }),
              "TypeError: can't convert NoneType to int");
    // Raising a class makes a fresh instance, while an instance comes back as the same object. For
    // an operand that is neither, the TypeError is returned and not raised, so it is printed here
    // without a protected region.
    gk_obj_t from_class = gk_make_raise_obj(GK_OBJ_FROM_PTR(&gk_type_KeyError));
    EXPECT_TRUE(gk_obj_is_exact_type(from_class, &gk_type_KeyError));
    EXPECT_EQ(gk_make_raise_obj(from_class), from_class);
    EXPECT_EQ(to_text(gk_make_raise_obj(GK_OBJ_NEW_SMALL_INT(1)), PRINT_EXC),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(Exceptions, CreationNeverFailsWhenMemoryIsShort) {
    // While the heap is locked an allocation fails, which forces the constructor onto the
    // exception object reserved in the VM state.
    gc_lock();
    gk_obj_t exc = gk_obj_new_exception_msg(&gk_type_ValueError, GK_ERROR_TEXT("division by zero"));
    EXPECT_EQ(exc, GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_emergency_exception_obj)));
    EXPECT_EQ(to_text(exc, PRINT_EXC), "ValueError: ");  // the message is dropped
    gk_obj_exception_add_traceback(exc, GK_QSTR_main, 1, 0);  // dropped silently
    size_t n;
    size_t *values;
    gk_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
    gc_unlock();
    // With memory, a traceback grows three words at a time.
    gk_obj_t fresh = gk_obj_new_exception(&gk_type_ValueError);
    for (int i = 0; i < 10; ++i) {
        gk_obj_exception_add_traceback(fresh, GK_QSTR_main, size_t(i), 0);
    }
    gk_obj_exception_get_traceback(fresh, &n, &values);
    ASSERT_EQ(n, 30u);
    // The tenth entry starts at word 27 and its line is the second word, so word 28 holds 9, the
    // last loop index.
    EXPECT_EQ(values[27 + 1], 9u);
}

// With the heap full but for a gap of k blocks, the message of a MemoryError
// is either complete or missing, never cut short, whatever k is.
TEST_F(Exceptions, MessagesAreWholeOrMissingWhenMemoryIsShort) {
    // Keeps the heap from growing, since a new area would end the shortage the test sets up.
    board.max_new_split = 0;
    gc_set_stress_interval(0);
    const std::string whole = "memory allocation failed, allocating 116 bytes";
    bool seen_whole = false;
    for (size_t k = 0; k <= 16; ++k) {
        int slot = 0;
        // Taken before the heap is filled and freed afterwards, so the hole left is a single run
        // of k blocks of 16 bytes.
        void *gap = k != 0 ? gc_alloc(16 * k, 0) : nullptr;
        // Halving the request from 4096 down to 16 bytes packs the space: big pieces go in first
        // and the later sizes fill what they couldn't.
        for (size_t bytes = 4096; bytes >= 16; bytes /= 2) {
            // Pieces are stored in the root array so that a collection started by a failing
            // allocation can't reclaim them. The failed attempt leaves null in its slot, and that
            // slot is used again for the next size.
            while (slot < 255 && (board.roots[slot] = gc_alloc(bytes, 0)) != nullptr) {
                ++slot;
            }
        }
        ASSERT_LT(slot, 255);
        gc_free(gap);
        gk_obj_t exc = raised([] { m_malloc_fail(116); });
        ASSERT_TRUE(gk_obj_is_exception_instance(exc));
        std::string message = to_text(exc, PRINT_STR);
        // The full message has 46 characters. A shorter piece of it, such as one cut to fit the
        // gap, fails here.
        EXPECT_TRUE(message.empty() || message == whole) << k << " blocks free: '" << message << "'";
        seen_whole |= message == whole;
        // Gives the filling back, so the next k starts from an empty heap and not from what this
        // round left.
        for (int i = 0; i < slot; ++i) {
            gc_free(board.roots[i]);
            board.roots[i] = nullptr;
        }
    }
    // Without this the test would also pass if the message were dropped for every k.
    EXPECT_TRUE(seen_whole);
}

TEST_F(Exceptions, KeyboardInterruptIsPendingNotRaised) {
    gk_sched_keyboard_interrupt();
    gk_obj_t pending = GK_STATE_THREAD(gk_pending_exception);
    EXPECT_EQ(pending, GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception)));
    // Taken out of the pending slot before printing, so that code run by the printer can't find it
    // there and raise it.
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    EXPECT_EQ(to_text(pending, PRINT_EXC), "KeyboardInterrupt: ");
}

}  // namespace
