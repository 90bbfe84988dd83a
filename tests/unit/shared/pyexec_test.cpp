// The runner on source strings: result codes and what the console shows for
// each way a run can end, and the pending-exception word's modes.
#include <gtest/gtest.h>

#include <string>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/scheduler.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "tests/unit/shared/shared_support.h"

#include <cerrno>

// No drive in these tests: every file is missing.
gk_lexer_t *kr_lexer_new_from_file(qstr) { gk_raise_OSError(ENOENT); }

namespace {

constexpr int CHAR_CTRL_C_BYTE = 3;

class PyexecTest : public ConsoleTest {
protected:
    int run(const char *source, unsigned flags = EXEC_FLAG_SOURCE_IS_VSTR,
            gk_parse_input_kind_t kind = GK_PARSE_FILE_INPUT) {
        vstr_t text;
        vstr_init(&text, 16);
        vstr_add_str(&text, source);
        console_output.clear();
        result_ = {};
        return parse_compile_execute(&text, kind, flags, &result_);
    }
    pyexec_result_t result_;
};

TEST_F(PyexecTest, ResultCodes) {
    struct Case {
        const char *source;
        int code;
        const char *ends_with;  // the end of the console output
    } cases[] = {
        {"x = 1", PYEXEC_NORMAL_EXIT, ""},
        {"print(7)", PYEXEC_NORMAL_EXIT, "7\r\n"},
        {"raise SystemExit", PYEXEC_FORCED_EXIT, ""},
        {"raise SystemExit(None)", PYEXEC_FORCED_EXIT, ""},
        {"raise SystemExit(3)", PYEXEC_FORCED_EXIT | 3, ""},
        // A status never reaches the reload or deep-sleep bits.
        {"raise SystemExit(0x800)", PYEXEC_FORCED_EXIT, ""},
        {"raise SystemExit(0x400)", PYEXEC_FORCED_EXIT, ""},
        {"raise SystemExit(-1)", PYEXEC_FORCED_EXIT | 0xFF, ""},
        {"raise SystemExit(2 ** 40 + 5)", PYEXEC_FORCED_EXIT | 5, ""},
        {"raise SystemExit('bye')", PYEXEC_FORCED_EXIT | 1, "bye\r\n"},
        {"raise KeyboardInterrupt", PYEXEC_KEYBOARD_INTERRUPT, "KeyboardInterrupt: \r\n"},
        {"1/0", PYEXEC_UNHANDLED_EXCEPTION, "ZeroDivisionError: division by zero\r\n"},
        {"x = (", PYEXEC_UNHANDLED_EXCEPTION, "SyntaxError: invalid syntax\r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.source), c.code) << c.source;
        EXPECT_EQ(result_.return_code, c.code) << c.source;
        std::string end = c.ends_with;
        EXPECT_TRUE(console_output.size() >= end.size() &&
                    console_output.compare(console_output.size() - end.size(), end.size(), end) == 0)
            << c.source << ": " << console_output;
    }
}

TEST_F(PyexecTest, ReloadIsSilent) {
    EXPECT_EQ(run("raise ReloadException"), PYEXEC_UNHANDLED_EXCEPTION);  // a new instance is an error
    gk_sched_reload_exception();
    EXPECT_EQ(run("x = 1"), PYEXEC_RELOAD);  // the pending reload is taken at the end
    EXPECT_EQ(console_output, "");
}

TEST_F(PyexecTest, ResultRecordsTheInnermostLine) {
    run("def f():\n    1/0\n\nf()\n");
    EXPECT_EQ(result_.exception_line, 2);
    EXPECT_STREQ(result_.exception_filename, "<stdin>");
    EXPECT_TRUE(gk_obj_exception_match(result_.exception, &gk_type_ZeroDivisionError));
    EXPECT_EQ(run("print(1)"), 0);
    EXPECT_EQ(result_.exception, GK_OBJ_NULL);
}

TEST_F(PyexecTest, RawFramingWritesTwoEndMarks) {
    run("print(1)", EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR);
    EXPECT_EQ(console_output, "1\r\n\x04\x04");
    run("1/0", EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR);
    EXPECT_EQ(console_output, "\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
                              "ZeroDivisionError: division by zero\r\n\x04");
}

TEST_F(PyexecTest, ReplInputPrintsExpressionValues) {
    EXPECT_EQ(run("1 + 2", EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR, GK_PARSE_SINGLE_INPUT), 0);
    EXPECT_EQ(console_output, "3\r\n");
}

// The console's receive path: a Ctrl-C arriving after `delay` service points
// is an interrupt only while the character is armed.
int ctrl_c_delay;
void ctrl_c_arrives() {
    if (ctrl_c_delay > 0 && --ctrl_c_delay == 0 && gk_interrupt_char == CHAR_CTRL_C_BYTE) {
        gk_sched_keyboard_interrupt();
    }
}

TEST_F(PyexecTest, CtrlCInterruptsARunningLoop) {
    background_hook = ctrl_c_arrives;
    ctrl_c_delay = 1000;
    EXPECT_EQ(run("while True:\n    pass\n"), PYEXEC_KEYBOARD_INTERRUPT);
    EXPECT_NE(console_output.find("KeyboardInterrupt"), std::string::npos);
    EXPECT_EQ(gk_interrupt_char, -1);
    // Not armed for an at-exit handler's run, nor with NO_INTERRUPT.
    ctrl_c_delay = 1000;
    EXPECT_EQ(run("for i in range(5000):\n    pass\n", EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_NO_INTERRUPT), 0);
    EXPECT_EQ(ctrl_c_delay, 0);
}

TEST_F(PyexecTest, ErrorsWhileReportingAreReportedToo) {
    // str() of the exit value raises: the new error is printed, the run ends.
    const char *source = "class V:\n    def __str__(self):\n        raise ValueError('no text')\n"
                         "raise SystemExit(V())\n";
    EXPECT_EQ(run(source), PYEXEC_FORCED_EXIT | 1);
    EXPECT_NE(console_output.find("ValueError: no text"), std::string::npos) << console_output;
}

TEST_F(PyexecTest, MissingFileIsAnOSError) {
    result_ = {};
    EXPECT_EQ(pyexec_file("nothing.py", &result_), PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_TRUE(gk_obj_exception_match(result_.exception, &gk_type_OSError));
}

TEST_F(PyexecTest, PendingExceptionModes) {
    gk_obj_t kbd = GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception));
    // Two interrupts before one service point raise once.
    gk_sched_keyboard_interrupt();
    gk_sched_keyboard_interrupt();
    gk_obj_t raised = GK_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_handle_pending(true);
        nlr_pop();
    } else {
        raised = nlr.ret_val;
    }
    EXPECT_EQ(raised, kbd);
    EXPECT_FALSE(gk_hal_is_interrupted());
    gk_handle_pending(true);  // nothing pending: returns
    // Behaviour 2 drops it, behaviour 0 leaves it.
    gk_sched_keyboard_interrupt();
    gk_handle_pending_internal(GK_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_TRUE(gk_hal_is_interrupted());
    gk_handle_pending(false);
    EXPECT_FALSE(gk_hal_is_interrupted());
}

}  // namespace

namespace {

TEST_F(PyexecTest, CompletionThatReadsALineKeepsTheEditedOne) {
    // Completing "a." loads a.x, whose getter reads a line with the same
    // editor; the line being completed must survive it and be shown again.
    ASSERT_EQ(run("class A:\n    @property\n    def x(self):\n        return input()\na = A()\n"), 0);
    readline_init0();
    vstr_t line;
    vstr_init(&line, 16);
    test_root = reinterpret_cast<void *volatile *>(&line.buf);
    console_input.assign({'a', '.', '\t', 'z', 'z', '\r', '\r'});
    console_output.clear();
    EXPECT_EQ(readline(&line, ">>> "), 0);
    test_root = nullptr;
    EXPECT_EQ(std::string(line.buf, line.len), "a.x");
    EXPECT_EQ(console_output, ">>> a.zz\r\n>>> a.x\r\n");
    EXPECT_TRUE(console_input.empty());
}

}  // namespace

namespace {

TEST_F(PyexecTest, EntryThatCannotGoOnForWantOfMemoryIsAbandoned) {
    // y keeps the heap full; then a line too long for the memory left fails
    // while it is typed, and going on with it fails at once again: the entry
    // is dropped and the prompt reads on (Ctrl-D then soft-reboots).
    std::string input = "y = []\rwhile True:\r    y.append('x' * 60)\r\x7f\r";
    input += std::string(20000, 'a') + "\r\x03\x04";
    console_input.assign(input.begin(), input.end());
    console_output.clear();
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_FORCED_EXIT);
    EXPECT_TRUE(console_input.empty());
    EXPECT_NE(console_output.find("MemoryError"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PyexecTest, PromptThatCannotHaveItsLineGivesWayToASoftReboot) {
    // The first allocation of a prompt fails (here the heap is locked, as a
    // full heap would make it fail): the MemoryError is reported and the
    // prompt asks for a soft reboot (a fresh heap) without reading the
    // console, instead of the error escaping with no handler.
    for (int raw = 0; raw < 2; ++raw) {
        console_input.assign({'1', '\r', '\x04'});
        console_output.clear();
        gc_lock();
        int code = raw ? pyexec_raw_repl() : pyexec_friendly_repl();
        gc_unlock();
        EXPECT_EQ(code, PYEXEC_FORCED_EXIT) << raw;
        EXPECT_NE(console_output.find("MemoryError"), std::string::npos) << console_output;
        EXPECT_EQ(console_input.size(), 3u) << raw;
    }
}

}  // namespace
