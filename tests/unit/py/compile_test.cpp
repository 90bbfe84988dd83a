// Compiler tests: the encodings where their bytes are the point, a few
// disassembly goldens, the table of compile errors with their lines, and the
// verifier over a corpus holding every statement and expression form. Every
// compile in these tests also runs the verifier through the debug hook.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/bcverify.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "tests/unit/py/frontend_fixture.h"

namespace {

// Carries the verifier's verdict from the hook to TearDown. It is a global because the hook is a
// plain function with no argument for the fixture.
std::string verify_failure;

void verify_hook(const gk_raw_code_t *rc, const gk_module_constants_t *constants) {
    size_t offset = 0;
    const char *error = gk_bytecode_verify(rc, constants, &offset);
    // Keeps the first failure only, so that later ones cannot hide where the trouble began.
    if (error != nullptr && verify_failure.empty()) {
        verify_failure = std::string(error) + " at " + std::to_string(offset);
    }
}

class CompileTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        // Cleared before the hook goes in, so that a failure in one test does not count against
        // the next.
        verify_failure.clear();
        gk_compile_debug_hook = verify_hook;
    }
    void TearDown() override {
        gk_compile_debug_hook = nullptr;
        // This check makes a test fail on bytecode the verifier refused, even when the test itself
        // looks only at the disassembly.
        EXPECT_EQ(verify_failure, "");
        FrontendTest::TearDown();
    }

    // The disassembly, or "SyntaxError: <message> @<line>" for what was raised.
    static std::string compile(const std::string &src, bool is_repl = false) {
        string_sink_t sink;
        gk_obj_t exc = raised([&] {
            gk_lexer_t *lex = gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
            gk_parse_tree_t tree = gk_parse(lex, is_repl ? GK_PARSE_SINGLE_INPUT : GK_PARSE_FILE_INPUT);
            // Holds the constants that the code refers to by index, so it has to live until the
            // printing is done.
            gk_module_context_t context;
            gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, GK_QSTR__lt_stdin_gt_, is_repl, &context);
            gk_bytecode_print(&sink.print, rc, &context.constants);
        });
        if (exc == GK_OBJ_NULL) {
            return sink.text;
        }
        string_sink_t msg;
        gk_obj_print_helper(&msg.print, exc, PRINT_STR);
        size_t n = 0, *values = nullptr;
        gk_obj_exception_get_traceback(exc, &n, &values);
        // The first traceback entry is three values with the line in the middle. An exception
        // without one gives "?", as the bytecode overflow row below expects.
        std::string line = n >= 3 ? std::to_string(values[1]) : "?";
        return std::string(gk_obj_get_type_str(exc)) + ": " + msg.text + " @" + line;
    }

    // The opcode lines of the first code block whose header starts with name.
    static std::string ops_of(const std::string &dis, const std::string &name) {
        std::istringstream in(dis);
        std::string l, out;
        bool on = false;
        size_t indent = 0;
        while (std::getline(in, l)) {
            // On a blank line this is npos, which matches neither test below; compare() is reached
            // only for headers, where the position is valid.
            size_t ind = l.find_first_not_of(' ');
            if (l.find(" n_state=") != std::string::npos) {
                // The next header ends the block, whether it belongs to a nested function or to a
                // sibling.
                if (on) {
                    break;
                }
                // The space after the name is part of the match, so that "f" does not find a block
                // called "foo".
                if (l.compare(ind, name.size() + 1, name + " ") == 0) {
                    on = true;
                    indent = ind;
                }
                continue;
            }
            if (on && ind == indent + 2) {
                std::string body = l.substr(ind);
                out += body.substr(body.find(' ') + 1) + "; ";
            }
        }
        return out;
    }
};

TEST_F(CompileTest, VuintAndSmallIntEncodings) {
    uint8_t buf[8];
    // Seven bits go in a byte, highest group first, and the top bit means that more follow: 300 =
    // 2 * 128 + 44 gives 0x82, 0x2c.
    ASSERT_EQ(gk_encode_uint(buf, 300), 2u);
    EXPECT_EQ(buf[0], 0x82);
    EXPECT_EQ(buf[1], 0x2c);
    const uint8_t *p = buf;
    EXPECT_EQ(gk_decode_uint(&p), 300u);

    // In the signed form bit 6 of the first byte is the sign. 64 therefore needs two bytes, since
    // 0x40 alone reads as -64, and -65 is -1 * 128 + 63, or 0xff, 0x3f. The two small int limits,
    // 2^30 - 1 and -2^30, take five bytes.
    struct {
        gk_int_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {{48, {0x30}}, {-17, {0x6f}}, {64, {0x80, 0x40}}, {-65, {0xff, 0x3f}}, {-64, {0x40}},
                 {GK_SMALL_INT_MAX, {0x83, 0xff, 0xff, 0xff, 0x7f}}, {GK_SMALL_INT_MIN, {0xfc, 0x80, 0x80, 0x80, 0x00}}};
    for (auto &c : cases) {
        size_t n = gk_encode_sint(buf, c.value);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.value;
        p = buf;
        EXPECT_EQ(gk_decode_sint(&p), c.value);
        // The decoder must stop where the encoder stopped, or whatever is decoded next would start
        // at the wrong byte.
        EXPECT_EQ(p, buf + n);
    }
}

TEST_F(CompileTest, PreludeAndLineTableRoundTrip) {
    // Field values that reach into several signature bytes.
    size_t fields[][6] = {{1, 0, 0, 0, 0, 0}, {17, 1, 0x1f, 3, 2, 1}, {300, 5, 0x0a, 40, 9, 7}, {16, 2, 0, 4, 0, 0}};
    for (auto &f : fields) {
        uint8_t buf[32];
        size_t n = gk_encode_signature(buf, f[0], f[1], f[2], f[3], f[4], f[5]);
        // The size part follows the signature directly, and one decode call reads both.
        n += gk_encode_size(buf + n, 200, 3);
        const uint8_t *p = buf;
        gk_bytecode_prelude_t pre;
        gk_decode_prelude(&p, &pre);
        EXPECT_EQ(size_t(p - buf), n);
        size_t got[6] = {pre.n_state, pre.n_exc_stack, pre.scope_flags, pre.n_pos_args, pre.n_kwonly_args,
                         pre.n_def_pos_args};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(got[i], f[i]) << "field " << i << " of n_state " << f[0];
        }
        EXPECT_EQ(pre.n_info, 200u);
        EXPECT_EQ(pre.n_cell, 3u);
    }
    // Every shape around the inline decoder's limits (two signature bytes,
    // two size bytes) decodes to its fields, inline or not.
    for (size_t n_state : {1, 2, 16, 17, 64, 65}) {
        for (size_t n_exc : {0, 1, 3, 4}) {
            for (size_t flags : {0, 1, 4}) {
                for (size_t n_pos : {0, 3, 4, 7, 8}) {
                    for (size_t n_kwonly : {0, 1, 2}) {
                        for (size_t n_def : {0, 1, 2}) {
                            for (size_t n_info : {0, 63, 64, 4095, 4096}) {
                                for (size_t n_cell : {0, 1, 2, 3, 4}) {
                                    uint8_t buf[32] = {};
                                    size_t n_sig =
                                        gk_encode_signature(buf, n_state, n_exc, flags, n_pos, n_kwonly, n_def);
                                    size_t n = n_sig + gk_encode_size(buf + n_sig, n_info, n_cell);
                                    const uint8_t *p = buf;
                                    gk_bytecode_prelude_t pre;
                                    gk_decode_prelude(&p, &pre);
                                    size_t got[8] = {pre.n_state, pre.n_exc_stack, pre.scope_flags, pre.n_pos_args,
                                                     pre.n_kwonly_args, pre.n_def_pos_args, pre.n_info, pre.n_cell};
                                    // Compared as whole vectors, so a failure prints all eight
                                    // fields side by side.
                                    size_t want[8] = {n_state, n_exc, flags, n_pos, n_kwonly, n_def, n_info, n_cell};
                                    ASSERT_EQ(std::vector<size_t>(got, got + 8), std::vector<size_t>(want, want + 8))
                                        << "encoded in " << n << " bytes";
                                    ASSERT_EQ(size_t(p - buf), n);
                                    p = buf;
                                    bool short_form = gk_decode_prelude_short(&p, &pre);
                                    // The short decoder must refuse as soon as either part takes
                                    // more than two bytes; signature and size are judged
                                    // separately, not by their sum.
                                    ASSERT_EQ(short_form, n_sig <= 2 && n - n_sig <= 2);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // 40 bytes and 1 line: 31/0, then 9/1.
    uint8_t buf[4];
    size_t bytes = 40, lines = 1;
    // Each call writes one step and takes what it covered off both counters, so a caller repeats
    // it until they are zero. The one-byte form has the byte count in the low five bits, at most
    // 31, and the line count above them.
    EXPECT_EQ(gk_encode_line_step(buf, &bytes, &lines), 1u);
    EXPECT_EQ(buf[0], 31);
    // The line is counted in the last step, so the bytes before it still belong to the old line: 1
    // << 5 | 9 means nine more bytes, then one line on.
    EXPECT_EQ(gk_encode_line_step(buf, &bytes, &lines), 1u);
    EXPECT_EQ(buf[0], 1 << 5 | 9);
    EXPECT_EQ(bytes + lines, 0u);
    // 3 bytes and 1000 lines: the two-byte form.
    bytes = 3;
    lines = 1000;
    EXPECT_EQ(gk_encode_line_step(buf, &bytes, &lines), 2u);
    const uint8_t *p = buf;
    size_t b, l;
    gk_decode_line_step(&p, &b, &l);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(l, 1000u);
}

TEST_F(CompileTest, NameAndLocalOperations) {
    std::string dis = compile("x = 1\ndef f(a):\n    y = a\n    return x\n");
    EXPECT_EQ(ops_of(dis, "<module>"),
              "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x; MAKE_FUNCTION 0; STORE_NAME f; LOAD_CONST_NONE; "
              "RETURN_VALUE; ");
    // Parameter a has slot 0 and the new local y slot 1. Since f only reads x, it is looked up as
    // a global.
    EXPECT_EQ(ops_of(dis, "f"), "LOAD_FAST_MULTI 0; STORE_FAST_MULTI 1; LOAD_GLOBAL x; RETURN_VALUE; ");
    // A function with 17 locals reaches the 17th with LOAD_FAST_N; constants
    // 47, 48, -17 and 64.
    std::string src = "def g():\n";
    // Slots 0 to 15 have opcodes of their own; slot 16 is the first to need an operand.
    for (int i = 0; i < 17; ++i) {
        src += "    v" + std::to_string(i) + " = 47\n";
    }
    src += "    return v16, 48, -17, 64\n";
    // Starts at the last STORE_FAST_N, leaving out the sixteen assignments before it. v16 in the
    // returned tuple keeps the whole from being folded into one constant.
    EXPECT_EQ(ops_of(compile(src), "g").substr(ops_of(compile(src), "g").rfind("STORE_FAST_N")),
              "STORE_FAST_N 16; LOAD_FAST_N 16; LOAD_CONST_SMALL_INT 48; LOAD_CONST_SMALL_INT -17; "
              "LOAD_CONST_SMALL_INT 64; BUILD_TUPLE 4; RETURN_VALUE; ");
}

TEST_F(CompileTest, ClosureCellsAndParameterOrder) {
    std::string dis = compile("def f(a, *args, b, **kw):\n    def g():\n        return b\n    return g\n");
    // a, b, args, kw: b is a parameter cell (slot 1); g gets it as slot 0.
    EXPECT_NE(dis.find("f n_state=6 n_exc=0 flags=0x06 args=1 kwonly=1 defaults=0 cells=[1]"), std::string::npos)
        << dis;
    EXPECT_EQ(ops_of(dis, "f"), "LOAD_FAST_MULTI 1; MAKE_CLOSURE 0/1; STORE_FAST_MULTI 4; LOAD_FAST_MULTI 4; "
                                "RETURN_VALUE; ");
    EXPECT_EQ(ops_of(dis, "g"), "LOAD_DEREF 0; RETURN_VALUE; ");
    // g declares no parameters but has args=1, because the cell that MAKE_CLOSURE hands over
    // arrives as its first argument. With one stack slot that makes n_state 2.
    EXPECT_NE(dis.find("g n_state=2 n_exc=0 flags=0x00 args=1"), std::string::npos) << dis;
}

TEST_F(CompileTest, SwapStarMaskUnpackAndIsNot) {
    // The swap builds no tuple. After b and a are pushed, ROT_TWO puts b on top, so the first
    // store gives it to a.
    EXPECT_EQ(ops_of(compile("a, b = b, a\n"), "<module>"),
              "LOAD_NAME b; LOAD_NAME a; ROT_TWO; STORE_NAME a; STORE_NAME b; LOAD_CONST_NONE; RETURN_VALUE; ");
    // The operand is 256 + 2: one keyword item and two positional ones. LOAD_NULL takes the place
    // of a key and marks k as a ** mapping. The 3 is a mask with bits 0 and 1 set, as both
    // positional arguments are starred.
    EXPECT_EQ(ops_of(compile("f(*a, *b, **k)\n"), "<module>"),
              "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_NULL; LOAD_NAME k; LOAD_CONST_SMALL_INT_MULTI 3; "
              "CALL_FUNCTION_VAR_KW 258; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE; ");
    // 257 is 1 + (1 << 8): one target before the starred one and one after it.
    EXPECT_EQ(ops_of(compile("a, *b, c = s\n"), "<module>"),
              "LOAD_NAME s; UNPACK_EX 257; STORE_NAME a; STORE_NAME b; STORE_NAME c; LOAD_CONST_NONE; "
              "RETURN_VALUE; ");
    // There is no single operator for "is not": the result of "is" is inverted by a separate not.
    EXPECT_EQ(ops_of(compile("a is not b\n"), "<module>"),
              "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI 7; UNARY_OP_MULTI 3; POP_TOP; LOAD_CONST_NONE; "
              "RETURN_VALUE; ");
}

TEST_F(CompileTest, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    // Equal tuples share an entry; 0.0 and -0.0 do not; 1 and 1.0 do not.
    EXPECT_EQ(ops_of(compile("a = (1, 2)\nb = (1, 2)\nc = 0.0\nd = -0.0\ne = 0.0\nf = (1.0, 2)\n"), "<module>"),
              "LOAD_CONST_OBJ 0; STORE_NAME a; LOAD_CONST_OBJ 0; STORE_NAME b; LOAD_CONST_OBJ 1; STORE_NAME c; "
              "LOAD_CONST_OBJ 2; STORE_NAME d; LOAD_CONST_OBJ 1; STORE_NAME e; LOAD_CONST_OBJ 3; STORE_NAME f; "
              "LOAD_CONST_NONE; RETURN_VALUE; ");
}

TEST_F(CompileTest, LoopsAndUnwindJump) {
    // A range loop keeps no iterator; break from a for inside a try unwinds
    // one block and drops the iterator (0x80).
    std::string range = ops_of(compile("for i in range(10):\n    pass\n"), "<module>");
    // The shorter name also matches GET_ITER_STACK, so both ways of making an iterator are ruled
    // out.
    EXPECT_EQ(range.find("GET_ITER"), std::string::npos) << range;
    EXPECT_NE(range.find("BINARY_OP_MULTI 0; POP_JUMP_IF_TRUE"), std::string::npos) << range;
    // A literal step of 0 does not get the counting loop; it goes through the general iterator
    // path.
    EXPECT_NE(ops_of(compile("for i in range(0, 10, 0):\n    pass\n"), "<module>").find("GET_ITER_STACK"),
              std::string::npos);
    std::string dis = ops_of(compile("for x in y:\n    try:\n        break\n    finally:\n        pass\n"), "<module>");
    EXPECT_NE(dis.find("UNWIND_JUMP"), std::string::npos) << dis;
    // 129 is 0x80 | 1, the iterator flag together with one block to unwind.
    EXPECT_NE(dis.find("/129;"), std::string::npos) << dis;
    // A constant-true while tests nothing; a constant-false if emits nothing.
    EXPECT_EQ(ops_of(compile("while True:\n    f()\n"), "<module>"),
              "LOAD_NAME f; CALL_FUNCTION 0; POP_TOP; JUMP 0; LOAD_CONST_NONE; RETURN_VALUE; ");
    EXPECT_EQ(ops_of(compile("if False:\n    f()\n"), "<module>"), "LOAD_CONST_NONE; RETURN_VALUE; ");
    // Dead code after return produces nothing.
    EXPECT_EQ(ops_of(compile("def f():\n    return 1\n    g()\n"), "f"), "LOAD_CONST_SMALL_INT_MULTI 1; RETURN_VALUE; ");
}

TEST_F(CompileTest, LongLoopBodyGetsLongBackwardJump) {
    // The body is long enough that the backward jump needs two bytes; the
    // emit pass settles and the verifier accepts the result.
    std::string src = "while x:\n";
    // One statement is a two-byte load and a two-byte store, so the body has 30 * 4 = 120 bytes.
    // After the three-byte JUMP it runs from 3 to 123, where the loop test begins.
    for (int i = 0; i < 30; ++i) {
        src += "    a = b\n";
    }
    std::string dis = ops_of(compile(src), "<module>");
    // The forward jump to the test is long too: the body starts at 3.
    EXPECT_EQ(dis.substr(0, 10), "JUMP 123; ") << dis;
    EXPECT_NE(dis.find("POP_JUMP_IF_TRUE 3;"), std::string::npos) << dis;
}

TEST_F(CompileTest, LineTableMapsOpcodesToSourceLines) {
    // Lines 1, 2 and 40 (a step past the one-byte form), and a statement
    // long enough in bytes to need several entries.
    std::string src = "a = 1\nb = 2\n" + std::string(37, '\n') + "c = 3\n";
    std::string dis;
    std::vector<std::pair<size_t, size_t>> table; // (first offset, line)
    gk_obj_t exc = raised([&] {
        gk_parse_tree_t tree = gk_parse(gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, src.data(), src.size(), 0),
                                        GK_PARSE_FILE_INPUT);
        gk_module_context_t context;
        gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, GK_QSTR__lt_stdin_gt_, false, &context);
        const uint8_t *ip = rc->fun_data;
        gk_bytecode_prelude_t pre;
        gk_decode_prelude(&ip, &pre);
        // The info section holds the name index and then line steps up to its end, so n_info is
        // the only thing that bounds the loop below.
        const uint8_t *end = ip + pre.n_info;
        ip = gk_decode_uint_skip(ip); // the name
        size_t offset = 0, line = 1;
        table.push_back({0, 1});
        while (ip < end) {
            size_t b, l;
            gk_decode_line_step(&ip, &b, &l);
            offset += b;
            line += l;
            table.push_back({offset, line});
        }
    });
    ASSERT_EQ(exc, GK_OBJ_NULL);
    // Opcodes: 0 one, 1 STORE_NAME a (2 bytes), 3 two, 4 STORE_NAME b, 6 three.
    auto line_of = [&](size_t off) {
        size_t line = 1;
        for (auto &e : table) {
            if (e.first <= off) {
                line = e.second;
            }
        }
        return line;
    };
    EXPECT_EQ(line_of(0), 1u);
    EXPECT_EQ(line_of(3), 2u);
    EXPECT_EQ(line_of(6), 40u);
    EXPECT_EQ(line_of(7), 40u);
}

TEST_F(CompileTest, ReplPrintsExpressions) {
    // The sum is folded to 2 before printing is wrapped around it. In file mode the unused
    // constant leaves no code at all.
    EXPECT_EQ(ops_of(compile("1+1\n", true), "<module>"),
              "LOAD_NAME __repl_print__; LOAD_CONST_SMALL_INT_MULTI 2; CALL_FUNCTION 1; POP_TOP; LOAD_CONST_NONE; "
              "RETURN_VALUE; ");
    EXPECT_EQ(ops_of(compile("1+1\n"), "<module>"), "LOAD_CONST_NONE; RETURN_VALUE; ");
}

TEST_F(CompileTest, CompileErrorsWithLines) {
    std::string many_args = "f(" + std::string(256 * 2, ' ') + ")\n";
    many_args = "f(";
    // 256 arguments are one more than the low byte of the call operand can count.
    for (int i = 0; i < 256; ++i) {
        many_args += "a,";
    }
    many_args += ")\n";
    std::string many_targets;
    // As with calls, the targets before the star are counted in one byte, and 256 do not fit.
    for (int i = 0; i < 256; ++i) {
        many_targets += "a" + std::to_string(i) + ",";
    }
    many_targets += "*z = s\n";
    std::string star30 = "f(";
    // The star mask is loaded as a small int. With 30 plain arguments first, the starred one needs
    // bit 30, and 2^30 is just above the largest small int, 2^30 - 1.
    for (int i = 0; i < 30; ++i) {
        star30 += "a,";
    }
    star30 += "*b)\n";
    std::string many_locals = "def f():\n";
    for (int i = 0; i < 300; ++i) {
        many_locals += "    v" + std::to_string(i) + " = 0\n";
    }
    // Closing over v299 puts its slot in the cell list, which has one byte per cell, and slot 299
    // does not fit.
    many_locals += "    def g():\n        return v299\n";
    std::string deep_try = "for x in y:\n";
    std::string indent = "    ";
    for (int i = 0; i < 128; ++i) {
        deep_try += indent + "try:\n";
        indent += " ";
    }
    deep_try += indent + "break\n";
    for (int i = 127; i >= 0; --i) {
        // Shortened before use, so that the innermost finally lines up with its own try.
        indent.pop_back();
        deep_try += indent + "finally:\n" + indent + " pass\n";
    }
    // A forward signed jump over more than 16 K of code.
    std::string long_if = "if x:\n";
    // At four bytes a statement this comes to 18000 bytes, past the limit of 16384.
    for (int i = 0; i < 4500; ++i) {
        long_if += "    a = b\n";
    }
    // Labels run out (their top bit marks a break from a for loop).
    std::string many_loops;
    for (int i = 0; i < 11000; ++i) {
        many_loops += "for x in y: pass\n";
    }
    // The expected text has the form that compile() returns. "ok" stands for any result without an
    // error, for rows where the listing itself does not matter.
    struct {
        std::string src, expected;
    } cases[] = {
        {long_if, "RuntimeError: bytecode overflow @?"},
        {many_loops, "SyntaxError: code too complex @10923"},
        {"@gorsk\ndef f():\n    pass\n@gorsk.bytecode\ndef g():\n    pass\n", "ok"},
        {"def f(a, a):\n    pass\n", "SyntaxError: argument name reused @1"},
        {"def f(a=1, b):\n    pass\n", "SyntaxError: non-default argument follows default argument @1"},
        {"def f(a):\n    global a\n", "SyntaxError: identifier redefined as global @2"},
        {"def f():\n    x = 1\n    nonlocal x\n", "SyntaxError: identifier redefined as nonlocal @3"},
        {"nonlocal x\n", "SyntaxError: can't declare nonlocal in outer code @1"},
        {"def f():\n    nonlocal x\n", "SyntaxError: no binding for nonlocal found @2"},
        {"x = 1\nreturn x\n", "SyntaxError: 'return' outside function @2"},
        {"\nbreak\n", "SyntaxError: 'break'/'continue' outside loop @2"},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "SyntaxError: default 'except' must be last @3"},
        {"def f():\n    from m import *\n", "SyntaxError: import * not at module level @2"},
        {"@gorsk.other\ndef f():\n    pass\n", "SyntaxError: invalid gorsk decorator @1"},
        {"def f():\n    async for x in y:\n        pass\n", "SyntaxError: async for/with outside async function @2"},
        {"f() = 1\n", "SyntaxError: can't assign to expression @1"},
        {"del f()\n", "SyntaxError: can't delete expression @1"},
        {"a, *b, *c = d\n", "SyntaxError: multiple *x in assignment @1"},
        {"x = *a\n", "SyntaxError: *x must be assignment target @1"},
        // Starred items are targets only; dict displays take key: value items.
        {"x = [*a, *b]\n", "SyntaxError: *x must be assignment target @1"},
        {"x = (*a,)\n", "SyntaxError: *x must be assignment target @1"},
        {"x = {**d, 'k': 1}\n", "SyntaxError: invalid syntax @1"},
        {"{1: 2, 3}\n", "SyntaxError: expecting key:value for dict @1"},
        {"{1, 2: 3}\n", "SyntaxError: expecting just a value for set @1"},
        {"f(a=1, b)\n", "SyntaxError: positional arg after keyword arg @1"},
        {"f(**a, b)\n", "SyntaxError: positional arg after ** @1"},
        {"f(**a, *b)\n", "SyntaxError: * arg after ** @1"},
        {"f(1=2)\n", "SyntaxError: LHS of keyword arg must be an id @1"},
        {"class A:\n    def f():\n        super().g()\n", "SyntaxError: super() can't find self @3"},
        {"yield 1\n", "SyntaxError: 'yield' outside function @1"},
        {"async def f():\n    yield from g\n", "SyntaxError: 'yield from' inside async function @2"},
        {"await x\n", "SyntaxError: 'await' outside function @1"},
        {"[await x for x in y]\n", "SyntaxError: 'await' outside function @1"},
        {"async def f():\n    class C:\n        a = {await x for x in y}\n", "SyntaxError: 'await' outside function @3"},
        {"async def f():\n    return (await x for x in y)\n", "SyntaxError: 'await' inside generator expression @2"},
        {"async def f():\n    return [(await x for x in y) for z in w]\n",
         "SyntaxError: 'await' inside generator expression @2"},
        {"def f():\n    return [(yield x) for x in y]\n", "SyntaxError: 'yield' inside comprehension @2"},
        {"def f():\n    return ((yield) for x in y)\n", "SyntaxError: 'yield' inside comprehension @2"},
        {"x = 1\nreturn x\nbreak\n", "SyntaxError: 'return' outside function @2"},
        {many_args, "SyntaxError: too many args @1"},
        {many_targets, "SyntaxError: too many args @1"},
        {star30, "SyntaxError: too many args @1"},
        {many_locals, "SyntaxError: too many locals @1"},
        {deep_try, "SyntaxError: too many nested blocks @130"},
    };
    for (auto &c : cases) {
        std::string got = compile(c.src);
        // Only a clean listing is replaced by "ok"; an error text is left as it is and shows up in
        // the failure message.
        if (c.expected == "ok" && got.find("Error") == std::string::npos) {
            got = "ok";
        }
        // Some sources here are thousands of lines long, so just their beginning is printed.
        EXPECT_EQ(got, c.expected) << c.src.substr(0, 200);
    }
}

TEST_F(CompileTest, VerifierAcceptsTheCorpus) {
    std::ifstream in(KORVANE_SOURCE_DIR "/tests/unit/py/compile_corpus/every_construct.py");
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    // The verifier has its say through the hook: a refusal does not appear in this text but fails
    // the test in TearDown.
    std::string dis = compile(ss.str());
    // The colon matters: exception names may stand in the listing as operands, but only a raised
    // error is followed by one.
    EXPECT_EQ(dis.find("Error:"), std::string::npos) << dis;
    EXPECT_NE(dis.find("<listcomp>"), std::string::npos);
}

TEST_F(CompileTest, VerifierAcceptsTheProjectsPythonSources) {
    // Real programs of this tree (tools and host-side tests), as a corpus of
    // code nobody wrote for the compiler. (tools/gen_tables.py waits for big
    // integer literals.)
    const char *files[] = {"tests/board/board.py", "tests/board/test_drive.py",
                           "tests/board/test_run_loop.py", "tests/fuzz/fat_corpus.py"};
    for (const char *f : files) {
        std::ifstream in(std::string(KORVANE_SOURCE_DIR "/") + f);
        // A source that cannot be opened is skipped and does not fail the test.
        if (!in.good()) {
            continue;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::string dis = compile(ss.str());
        EXPECT_EQ(dis.find("Error:"), std::string::npos) << f << ": " << dis.substr(0, 200);
        // The failure text is not cleared between files, so once one is refused the later ones
        // report it too; the first file named is the culprit.
        EXPECT_EQ(verify_failure, "") << f;
    }
}

TEST_F(CompileTest, VerifierRejectsBrokenCode) {
    // A hand-made block: signature (n_state from bits 3-6, plus one; one
    // exception block with bit 2), size (n_info 1), name index 0, then
    // opcodes. Each variant breaks one rule.
    qstr_short_t qstrs[] = {qstr_short_t(GK_QSTR__lt_module_gt_)};
    // One name and no constant objects, so even constant index 0 is outside its table, and 0 is
    // the only valid name index.
    gk_module_constants_t constants = {qstrs, nullptr, 1, 0};
    const uint8_t add = GK_BC_BINARY_OP_MULTI + GK_BINARY_OP_ADD;
    struct {
        // By the rule above, 0x00 allows one slot, 0x08 two, 0x10 three and 0x20 five; 0x0c allows
        // two slots and one exception block.
        uint8_t signature;
        std::vector<uint8_t> code;
        // Null means that the block must be accepted. Such rows stand next to broken ones that
        // differ little, to show that the rule does not refuse too much.
        const char *error;
    } cases[] = {
        {0x00, {0x51, 0x63}, nullptr},
        {0x00, {0x59, 0x63}, "stack underflow"},
        {0x00, {0x51}, "code falls off the end"},
        {0x00, {0x42, 0x45, 0x51, 0x63}, "jump target is not an instruction"},
        {0x00, {0x23, 0x00, 0x63}, "constant index outside the table"},
        {0x00, {0x11, 0x05, 0x63}, "qstr index outside the table"},
        {0x00, {0x51, 0x51, 0x63}, "stack and locals exceed n_state"},
        {0x08, {0x51, 0x43, 0x41, 0x51, 0x63}, "stack depth differs where paths meet"},
        // What each opcode trusts: null into an operator, a cell, an
        // iterator, a comprehension's collection, an exception or unwind
        // marker, a generator.
        {0x08, {0x53, 0x51, add, 0x63}, "operand is not an object"},
        {0x08, {0x51, 0x51, add, 0x63}, nullptr},
        {0x08, {0x25, 0x00, 0x63}, "local is not a cell"},
        {0x20, {0x51, 0x51, 0x51, 0x51, 0x4b, 0x00, 0x59, 0x51, 0x63}, "not an iterator"},
        {0x10, {0x51, 0x51, 0x2f, 0x04, 0x63}, "comprehension target of the wrong kind"},
        {0x10, {0x2b, 0x00, 0x51, 0x2f, 0x04, 0x63}, nullptr},
        {0x0c, {0x48, 0x03, 0x71, 0x5d, 0x51, 0x63}, "not an exception or unwind marker"},
        {0x0c, {0x48, 0x02, 0x4a, 0x00, 0x51, 0x63}, nullptr},
        // The reason slot a finally handler finds may hide a return value
        // below it: it may not be dropped.
        {0x0c, {0x49, 0x02, 0x11, 0x00, 0x59, 0x51, 0x63}, "drops an unwind marker"},
        {0x00, {0x51, 0x67, 0x63}, "yield outside a generator"},
    };
    for (auto &c : cases) {
        // The single info byte is the name index, so the block has neither line steps nor cells,
        // and the opcodes start right after it.
        std::vector<uint8_t> block = {c.signature, 0x02, 0x00};
        block.insert(block.end(), c.code.begin(), c.code.end());
        gk_raw_code_t rc{};
        rc.kind = GK_CODE_BYTECODE;
        // The code object only points into the vector, which therefore has to outlive the verify
        // call.
        rc.fun_data = block.data();
        rc.fun_data_len = block.size();
        const char *error = gk_bytecode_verify(&rc, &constants);
        // EXPECT_STREQ takes null on either side and treats two nulls as equal, so accepted and
        // refused rows share one check.
        EXPECT_STREQ(error, c.error) << testing::PrintToString(c.code);
    }
}

// The raw code named `name` in the tree below rc.
const gk_raw_code_t *find_block(const gk_raw_code_t *rc, const gk_module_constants_t *constants, const char *name) {
    const uint8_t *ip = rc->fun_data;
    gk_bytecode_prelude_t pre;
    gk_decode_prelude(&ip, &pre);
    if (strcmp(qstr_str(constants->qstr_table[gk_decode_uint(&ip)]), name) == 0) {
        return rc;
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        if (const gk_raw_code_t *found = find_block(rc->children[i], constants, name)) {
            return found;
        }
    }
    return nullptr;
}

TEST_F(CompileTest, VerifierRejectsDamagedCompiledCode) {
    // Compiled blocks with one byte changed, each of which passed the
    // stack-depth checks alone and crashed the interpreter once loaded from
    // a file: the first instruction with that opcode (or the first
    // cell-list byte) and the bytes after it become `to`.
    struct {
        const char *src;
        const char *block;
        // For an opcode the patch goes over its first occurrence in the block; -1 selects the
        // first byte of the cell list instead.
        int opcode; // -1: the cell list
        std::vector<uint8_t> to;
        const char *error;
    } cases[] = {
        // The dict a comprehension fills, one slot off: STORE_COMP 0x19 -> 0x11.
        {"d = {i: i for i in range(3)}", "<dictcomp>", GK_BC_STORE_COMP, {0x2f, 0x11}, "comprehension target of the wrong kind"},
        // The cell of a closed-over argument marks another slot.
        {"def f(x):\n    def g(): return x\n    return g()\nf(1)", "f", -1, {1}, "local is not a cell"},
        // Exception matching on null instead of the exception.
        {"try:\n    raise ValueError\nexcept ValueError:\n    pass", "<module>", GK_BC_DUP_TOP, {GK_BC_LOAD_NULL},
         "operand is not an object"},
        // The item taken for a word of the for loop's iterator: STORE_NAME i
        // becomes ROT_TWO, POP_TOP.
        {"for i in \"ab\":\n    pass", "<module>", GK_BC_STORE_NAME, {GK_BC_ROT_TWO, GK_BC_POP_TOP},
         "moves what is not a value"},
    };
    for (const auto &c : cases) {
        // An ASSERT in here leaves only the lambda, so a row that fails does not keep the rows
        // after it from running.
        gk_obj_t exc = raised([&] {
            gk_lexer_t *lex = gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, c.src, strlen(c.src), 0);
            gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
            gk_module_context_t context;
            gk_raw_code_t *module = gk_compile_to_raw_code(&tree, GK_QSTR__lt_stdin_gt_, false, &context);
            const gk_raw_code_t *rc = find_block(module, &context.constants, c.block);
            ASSERT_NE(rc, nullptr) << c.block;
            // The patch is made in a copy, which leaves the compiled block intact for the check
            // that it was valid before.
            std::vector<uint8_t> data(rc->fun_data, rc->fun_data + rc->fun_data_len);
            const uint8_t *ip = data.data();
            gk_bytecode_prelude_t pre;
            gk_decode_prelude(&ip, &pre);
            // The block is laid out as prelude, info section, one byte per cell, then opcodes.
            size_t cells = size_t(ip - data.data()) + pre.n_info;
            size_t at = cells;
            if (c.opcode >= 0) {
                // Steps by whole instructions, since an operand byte may have the same value as
                // the opcode sought.
                for (at = cells + pre.n_cell; at < data.size() && data[at] != c.opcode;) {
                    at += gk_bc_opcode_len(&data[at]);
                }
                ASSERT_LT(at, data.size()) << c.src;
            }
            gk_raw_code_t damaged = *rc;
            // The struct copy still points to the original bytes here. Accepting them first shows
            // that the error found later comes from the patch alone.
            ASSERT_EQ(gk_bytecode_verify(&damaged, &context.constants), nullptr) << c.src;
            // The patch overwrites in place and must not run past the end: the length copied from
            // the original block stays in use.
            ASSERT_LE(at + c.to.size(), data.size());
            std::copy(c.to.begin(), c.to.end(), data.begin() + long(at));
            damaged.fun_data = data.data();
            EXPECT_STREQ(gk_bytecode_verify(&damaged, &context.constants), c.error) << c.src;
        });
        // Source that fails to compile would raise before either verify call, and the row would
        // otherwise pass without having tested anything.
        EXPECT_EQ(exc, GK_OBJ_NULL) << c.src;
    }
}

} // namespace
