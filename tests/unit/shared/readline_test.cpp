// The line editor on byte streams: bytes go in through the console hook,
// the edited line and the exact terminal console_output come back. Completion and
// the continuation rule run against a started interpreter (the __main__
// scope and the built-ins).
#include <gtest/gtest.h>

#include <string>

#include "py/gkstate.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/console_hooks.h"
#include "tests/unit/shared/shared_support.h"

namespace {

class ReadlineTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        readline_init0();
        vstr_init(&line_, 32);
        // The line's buffer is held by this fixture, which lives off the stack.
        test_root = reinterpret_cast<void *volatile *>(&line_.buf);
        // Auto-indent is switched on by an entry's first (empty) line, as at
        // the prompt; the editor state is static, so every test starts so.
        edit("\r");
    }

    // Edits one line starting from `start`; returns readline's result.
    int edit(const std::string &bytes, const std::string &start = "") {
        vstr_reset(&line_);
        vstr_add_strn(&line_, start.data(), start.size());
        console_input.assign(bytes.begin(), bytes.end());
        console_output.clear();
        int result = readline(&line_, ">>> ");
        EXPECT_TRUE(console_input.empty()) << "bytes left over after the line ended";
        return result;
    }
    std::string line() { return std::string(line_.buf, line_.len); }

    void define(const char *name) {
        gk_obj_dict_store(GK_OBJ_FROM_PTR(GK_STATE_VM(dict_main)), GK_OBJ_NEW_QSTR(qstr_from_str(name)),
                          GK_OBJ_NEW_SMALL_INT(1));
    }

    void TearDown() override {
        test_root = nullptr;
        ConsoleTest::TearDown();
    }

    vstr_t line_;
};

TEST_F(ReadlineTest, EditingKeysGiveTheLine) {
    struct Case {
        const char *bytes;
        const char *line;
    } cases[] = {
        {"abc\r", "abc"},
        {"ac\x1b[DB\r", "aBc"},                      // left, insert
        {"ab\x1b[D\x1b[D\x1b[C_\r", "a_b"},         // right
        {"bc\x01" "a\x05" "d\r", "abcd"},           // Ctrl-A home, Ctrl-E end
        {"bc\x1b[Ha\x1b[Fd\r", "abcd"},
        {"bc\x1b[1~a\x1b[4~d\r", "abcd"},
        {"bc\x1b[7~a\x1b[8~d\r", "abcd"},
        {"bc\x1bOHa\x1bOFd\r", "abcd"},
        {"abc\x7f\r", "ab"},
        {"abc\b\b\r", "a"},
        {"abc\x1b[D\x1b[D\x1b[3~\r", "ac"},        // delete under the cursor
        {"abc\x1b[3~\r", "abc"},                    // nothing under the cursor
        {"a\x02\x04\n\x10z\r", "az"},               // other control bytes ignored
        {"a\x1b[Zb\x1bxc\r", "abc"},                // unknown sequences dropped
        // Whole UTF-8 characters: left steps over both bytes of "é".
        {"a\xc3\xa9" "b\x1b[D\x1b[DX\r", "aX\xc3\xa9" "b"},
        {"a\xe2\x82\xac\x7f\r", "a"},               // backspace removes "€" whole
        {"\xe2\x82\xac" "b\x01\x1b[3~\r", "b"},     // delete removes "€" whole
        {"a\xa9" "b\r", "ab"},                      // stray continuation byte dropped
        {"a\xc3" "b\r", "ab"},                      // incomplete character dropped
        // A cursor key breaks the character off before it moves: the late
        // continuation byte is then a stray one.
        {"ab\xc3\x1b[D\xa9\r", "ab"},
        {"      \x7f\r", "  "},                     // leading spaces go four at a time
        {"  x\x7f\x7f\r", " "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(edit(c.bytes), 0) << c.bytes;
        EXPECT_EQ(line(), c.line) << c.bytes;
    }
}

TEST_F(ReadlineTest, ControlBytesEndTheLine) {
    for (int c = 1; c <= 5; c++) {
        EXPECT_EQ(edit(std::string(1, char(c))), c);
    }
    // With text typed, only Ctrl-C ends the line; it comes back with the text.
    EXPECT_EQ(edit("ab\x03"), 3);
    EXPECT_EQ(line(), "ab");
    // A continuation line counts from where it began.
    EXPECT_EQ(edit("\x04", "x = (\n"), 4);
}

TEST_F(ReadlineTest, TerminalOutputFollowsTheBuffer) {
    edit("ab\x1b[DX\r");
    EXPECT_EQ(console_output, ">>> ab\bXb\b\r\n");
    edit("abc\x1b[D\x1b[D\x7f\r");
    EXPECT_EQ(console_output, ">>> abc\b\b\b\x1b[Kbc\b\b\r\n");
    // Columns, not bytes: stepping back over "é€" is two columns.
    edit("\xc3\xa9\xe2\x82\xac\x01\r");
    EXPECT_EQ(console_output, ">>> \xc3\xa9\xe2\x82\xac\b\b\r\n");
    edit("\x0c\r", "");
    EXPECT_EQ(console_output, ">>> \x1b[;H\x1b[2J>>> \r\n");
}

TEST_F(ReadlineTest, CursorBackUsesAnyNumberOfDigits) {
    std::string text(1234, 'a');
    edit(text + "\x01" "b\r");
    EXPECT_EQ(line(), "b" + text);
    EXPECT_NE(console_output.find("\x1b[1234D"), std::string::npos);
    gk_hal_move_cursor_back(0);
    console_output.clear();
    gk_hal_move_cursor_back(4);
    gk_hal_move_cursor_back(5);
    EXPECT_EQ(console_output, "\b\b\b\b\x1b[5D");
}

TEST_F(ReadlineTest, HistoryRecallsNewestFirst) {
    for (const char *entry : {"one", "two", "two", "", "three"}) {
        edit(std::string(entry) + "\r");
    }
    const char *up = "\x1b[A", *down = "\x1b[B";
    struct Case {
        std::string keys;
        const char *line;
    } cases[] = {
        {std::string(up), "three"},
        {std::string(up) + up, "two"},  // the repeated "two" was kept once
        {std::string(up) + up + up + up + up, "one"},
        {std::string(up) + up + down, "three"},
        {std::string(up) + down, ""},
        {std::string(down), ""},
        {"xyz" + std::string(up), "three"},
    };
    for (const Case &c : cases) {
        edit(c.keys + "\x03");  // Ctrl-C: the recalled text is not pushed again
        EXPECT_EQ(line(), c.line) << c.keys;
    }
    // Recalling a shorter entry erases the rest of the terminal line.
    edit("a longer line" + std::string(up) + "\r");
    EXPECT_EQ(console_output, ">>> a longer line\x1b[13D\x1b[Kthree\r\n");
    // So does one of as many bytes but fewer characters.
    edit("\xc3\xa9\xc3\xa9\r");
    edit("abcd" + std::string(up) + "\r");
    EXPECT_EQ(console_output, ">>> abcd\b\b\b\b\x1b[K\xc3\xa9\xc3\xa9\r\n");
}

TEST_F(ReadlineTest, HistoryKeepsTheEightNewest) {
    for (int i = 0; i < 10; i++) {
        edit("e" + std::to_string(i) + "\r");
    }
    edit("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\r");
    EXPECT_EQ(line(), "e2");
    readline_init0();
    edit("\x1b[A\r");
    EXPECT_EQ(line(), "");
}

TEST_F(ReadlineTest, AutoIndentAfterAColonAndUntilTwoBlankLines) {
    struct Case {
        const char *start;
        size_t added;
    } cases[] = {
        {"if 1:\n", 4},
        {"def f():\n    if x:\n", 8},
        {"if 1:\n    x = 1\n", 4},
        {"if 1:\n    x = 1\n    \n", 4},
        {"if 1:\n    x = 1\n    \n    \n", 0},  // two blank lines end it
        {"x = 1\n", 0},
        {"\n", 0},
    };
    for (const Case &c : cases) {
        edit("\r", c.start);
        EXPECT_EQ(line(), std::string(c.start) + std::string(c.added, ' ')) << c.start;
        EXPECT_EQ(console_output, ">>> " + std::string(c.added, ' ') + "\r\n") << c.start;
    }
}

TEST_F(ReadlineTest, PastedIndentationIsKeptAfterAutoIndent) {
    // The first pasted space takes back three of the four inserted ones.
    edit("    x = 1\r", "if 1:\n");
    EXPECT_EQ(line(), "if 1:\n    x = 1");
    edit("\tx\r", "if 1:\n");  // a Tab right after the indent adds nothing
    EXPECT_EQ(line(), "if 1:\n    x");
}

TEST_F(ReadlineTest, TabAfterWhiteSpaceIndents) {
    edit("a \tb\r");
    EXPECT_EQ(line(), "a     b");
}

TEST_F(ReadlineTest, TabCompletesNames) {
    edit("pri\t(1)\r");
    EXPECT_EQ(line(), "print(1)");
    define("zq_alpha");
    define("zq_beta");
    define("zq_gamma_long_name_here");
    define("zq_delta");
    define("zq_epsilon");
    edit("zq_al\t\r");
    EXPECT_EQ(line(), "zq_alpha");
    edit("zq_\t\r");
    EXPECT_EQ(line(), "zq_");
    // Each name after the first is padded to the next 16-column slot; one that
    // would pass column 64 starts a new line.
    EXPECT_EQ(console_output, ">>> zq_\r\n"
                      "zq_alpha        zq_beta         zq_gamma_long_name_here\r\n"
                      "zq_delta        zq_epsilon\r\n"
                      ">>> zq_\r\n");
    define("zq_eps2");
    edit("zq_e\t\r");
    EXPECT_EQ(line(), "zq_eps");  // the shared part of the two candidates
    edit("imp\t\r");
    EXPECT_EQ(line(), "import ");
    // After "import " the candidates are the built-in modules, not names in scope.
    edit("import sy\t\r");
    EXPECT_EQ(line(), "import sys");
    edit("import pri\t\r");
    EXPECT_EQ(line(), "import pri");
    edit("no_such_thing.x\t\r");
    EXPECT_EQ(line(), "no_such_thing.x");
}

TEST_F(ReadlineTest, EmptyPrefixListsNoPrivateNames) {
    define("_zq_hidden");
    edit("\t\r");
    size_t listing_end = console_output.rfind(">>> ");
    std::string listing = console_output.substr(4, listing_end - 4);
    EXPECT_EQ(listing.find("_zq_hidden"), std::string::npos);
    EXPECT_NE(listing.find("print"), std::string::npos);
    size_t start = 0;
    while (start < listing.size()) {
        size_t stop = listing.find("\r\n", start);
        EXPECT_LE(stop - start, 64u) << listing.substr(start, stop - start);
        start = stop + 2;
    }
}

TEST(ContinuationRule, Table) {
    struct Case {
        const char *input;
        bool more;
    } cases[] = {
        {"", false},
        {"x = 1", false},
        {"if 1:", true},
        {"if 1:\n    x\n", false},
        {"iffy = 1", false},
        {"for", true},
        {"async def f():", true},
        {"@deco", true},
        {"class A: pass", true},
        {"x = (1,", true},
        {"x = [1, {2: (3)}]", false},
        {"x = ')'", false},
        {"x = \"(\"", false},
        {"x = '''a", true},
        {"x = '''a'''", false},
        {"x = \"\"\"a'''", true},
        {"x = 'a\\'(", false},
        {"x = 'a\\\\' + (", true},
        {"x = 1 + \\", true},
        {"x = ((1)))", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gk_repl_continue_with_input(c.input), c.more) << c.input;
    }
}

}  // namespace
