// The opcode set of the bytecode, as one list.
//
// Every single opcode is one X(name, code, format, stack) entry. The format
// says what follows the opcode byte: a qstr index, an unsigned vuint, a signed
// small-int vuint, a signed or a forward-only jump offset, or nothing. The
// stack column is the fixed number of items pushed minus popped, or
// GK_BC_STACK_VARIES when it depends on the operand (gk_bc_stack_effect in
// py/bc.h computes those). The high nibble of a code fixes its operand kind
// (0x1_ qstr, 0x2_/0x3_ vuint, 0x4_ jump, 0x5_/0x6_ none), and the opcodes
// with (code & 0x9E) == 0 carry one extra byte after the operand; the
// static_asserts below keep the list and those rules in step. The five
// multi-opcode ranges (small ints, fast loads and stores, unary and binary
// operators) hold their value in the opcode and are listed apart.
#pragma once

#include <cstddef>
#include <cstdint>

enum gk_bc_format_t : uint8_t {
    GK_BC_FMT_NONE,
    GK_BC_FMT_QSTR,
    GK_BC_FMT_VUINT,
    GK_BC_FMT_SINT,   // signed small integer
    GK_BC_FMT_JUMP_S, // signed jump offset
    GK_BC_FMT_JUMP_F, // forward jump offset
};

constexpr int GK_BC_STACK_VARIES = 100;

#define GK_BC_OPCODES(X) \
    X(LOAD_CONST_STRING, 0x10, QSTR, 1) \
    X(LOAD_NAME, 0x11, QSTR, 1) \
    X(LOAD_GLOBAL, 0x12, QSTR, 1) \
    X(LOAD_ATTR, 0x13, QSTR, 0) \
    X(LOAD_METHOD, 0x14, QSTR, 1) \
    X(LOAD_SUPER_METHOD, 0x15, QSTR, -1) \
    X(STORE_NAME, 0x16, QSTR, -1) \
    X(STORE_GLOBAL, 0x17, QSTR, -1) \
    X(STORE_ATTR, 0x18, QSTR, -2) \
    X(DELETE_NAME, 0x19, QSTR, 0) \
    X(DELETE_GLOBAL, 0x1A, QSTR, 0) \
    X(IMPORT_NAME, 0x1B, QSTR, -1) \
    X(IMPORT_FROM, 0x1C, QSTR, 1) \
    X(MAKE_CLOSURE, 0x20, VUINT, GK_BC_STACK_VARIES) \
    X(MAKE_CLOSURE_DEFARGS, 0x21, VUINT, GK_BC_STACK_VARIES) \
    X(LOAD_CONST_SMALL_INT, 0x22, SINT, 1) \
    X(LOAD_CONST_OBJ, 0x23, VUINT, 1) \
    X(LOAD_FAST_N, 0x24, VUINT, 1) \
    X(LOAD_DEREF, 0x25, VUINT, 1) \
    X(STORE_FAST_N, 0x26, VUINT, -1) \
    X(STORE_DEREF, 0x27, VUINT, -1) \
    X(DELETE_FAST, 0x28, VUINT, 0) \
    X(DELETE_DEREF, 0x29, VUINT, 0) \
    X(BUILD_TUPLE, 0x2A, VUINT, GK_BC_STACK_VARIES) \
    X(BUILD_LIST, 0x2B, VUINT, GK_BC_STACK_VARIES) \
    X(BUILD_MAP, 0x2C, VUINT, 1) \
    X(BUILD_SET, 0x2D, VUINT, GK_BC_STACK_VARIES) \
    X(BUILD_SLICE, 0x2E, VUINT, GK_BC_STACK_VARIES) \
    X(STORE_COMP, 0x2F, VUINT, GK_BC_STACK_VARIES) \
    X(UNPACK_SEQUENCE, 0x30, VUINT, GK_BC_STACK_VARIES) \
    X(UNPACK_EX, 0x31, VUINT, GK_BC_STACK_VARIES) \
    X(MAKE_FUNCTION, 0x32, VUINT, 1) \
    X(MAKE_FUNCTION_DEFARGS, 0x33, VUINT, -1) \
    X(CALL_FUNCTION, 0x34, VUINT, GK_BC_STACK_VARIES) \
    X(CALL_FUNCTION_VAR_KW, 0x35, VUINT, GK_BC_STACK_VARIES) \
    X(CALL_METHOD, 0x36, VUINT, GK_BC_STACK_VARIES) \
    X(CALL_METHOD_VAR_KW, 0x37, VUINT, GK_BC_STACK_VARIES) \
    X(UNWIND_JUMP, 0x40, JUMP_S, 0) \
    X(JUMP, 0x42, JUMP_S, 0) \
    X(POP_JUMP_IF_TRUE, 0x43, JUMP_S, -1) \
    X(POP_JUMP_IF_FALSE, 0x44, JUMP_S, -1) \
    X(JUMP_IF_TRUE_OR_POP, 0x45, JUMP_F, -1) \
    X(JUMP_IF_FALSE_OR_POP, 0x46, JUMP_F, -1) \
    X(SETUP_WITH, 0x47, JUMP_F, 2) \
    X(SETUP_EXCEPT, 0x48, JUMP_F, 0) \
    X(SETUP_FINALLY, 0x49, JUMP_F, 0) \
    X(POP_EXCEPT_JUMP, 0x4A, JUMP_F, 0) \
    X(FOR_ITER, 0x4B, JUMP_F, 1) \
    X(LOAD_CONST_FALSE, 0x50, NONE, 1) \
    X(LOAD_CONST_NONE, 0x51, NONE, 1) \
    X(LOAD_CONST_TRUE, 0x52, NONE, 1) \
    X(LOAD_NULL, 0x53, NONE, 1) \
    X(LOAD_BUILD_CLASS, 0x54, NONE, 1) \
    X(LOAD_SUBSCR, 0x55, NONE, -1) \
    X(STORE_SUBSCR, 0x56, NONE, -3) \
    X(DUP_TOP, 0x57, NONE, 1) \
    X(DUP_TOP_TWO, 0x58, NONE, 2) \
    X(POP_TOP, 0x59, NONE, -1) \
    X(ROT_TWO, 0x5A, NONE, 0) \
    X(ROT_THREE, 0x5B, NONE, 0) \
    X(WITH_CLEANUP, 0x5C, NONE, -2) \
    X(END_FINALLY, 0x5D, NONE, -1) \
    X(GET_ITER, 0x5E, NONE, 0) \
    X(GET_ITER_STACK, 0x5F, NONE, 3) \
    X(STORE_MAP, 0x62, NONE, -2) \
    X(RETURN_VALUE, 0x63, NONE, -1) \
    X(RAISE_LAST, 0x64, NONE, 0) \
    X(RAISE_OBJ, 0x65, NONE, -1) \
    X(RAISE_FROM, 0x66, NONE, -2) \
    X(YIELD_VALUE, 0x67, NONE, 0) \
    X(YIELD_FROM, 0x68, NONE, -1) \
    X(IMPORT_STAR, 0x69, NONE, -1)

enum gk_bc_opcode_t : uint8_t {
#define GK_BC_ENUM(name, code, format, stack) GK_BC_##name = code,
    GK_BC_OPCODES(GK_BC_ENUM)
#undef GK_BC_ENUM
};

// Bases of the operand groups.
constexpr uint8_t GK_BC_BASE_RESERVED = 0x00;
constexpr uint8_t GK_BC_BASE_QSTR_O = 0x10;
constexpr uint8_t GK_BC_BASE_VINT_E = 0x20;
constexpr uint8_t GK_BC_BASE_VINT_O = 0x30;
constexpr uint8_t GK_BC_BASE_JUMP_E = 0x40;
constexpr uint8_t GK_BC_BASE_BYTE_O = 0x50;
constexpr uint8_t GK_BC_BASE_BYTE_E = 0x60;

// Multi-opcodes: the value is the opcode minus the base.
constexpr uint8_t GK_BC_LOAD_CONST_SMALL_INT_MULTI = 0x70; // 64 values, -16 to 47
constexpr int GK_BC_LOAD_CONST_SMALL_INT_MULTI_NUM = 64;
constexpr int GK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 16;
constexpr uint8_t GK_BC_LOAD_FAST_MULTI = 0xB0; // 16 slots
constexpr uint8_t GK_BC_STORE_FAST_MULTI = 0xC0; // 16 slots
constexpr int GK_BC_FAST_MULTI_NUM = 16;
constexpr uint8_t GK_BC_UNARY_OP_MULTI = 0xD0; // 4 operators
constexpr int GK_BC_UNARY_OP_MULTI_NUM = 4;
constexpr uint8_t GK_BC_BINARY_OP_MULTI = 0xD7; // 35 operators
constexpr int GK_BC_BINARY_OP_MULTI_NUM = 35;

// Facts about a single opcode, for the emitter, disassembler and verifier.
struct gk_bc_opcode_info_t {
    const char *name; // null: not a single opcode
    gk_bc_format_t format;
    int8_t stack;
};

namespace gk_bc_detail {

struct opcode_table_t {
    gk_bc_opcode_info_t info[0x70];
};

constexpr opcode_table_t make_table() {
    opcode_table_t t{};
#define GK_BC_INFO(name, code, format, stack) t.info[code] = {#name, GK_BC_FMT_##format, int8_t(stack)};
    GK_BC_OPCODES(GK_BC_INFO)
#undef GK_BC_INFO
    return t;
}

constexpr opcode_table_t opcode_table = make_table();

constexpr size_t count_opcodes() {
    size_t n = 0;
#define GK_BC_COUNT(name, code, format, stack) ++n;
    GK_BC_OPCODES(GK_BC_COUNT)
#undef GK_BC_COUNT
    return n;
}

// The format agrees with the operand group of the high nibble, the extra
// byte belongs exactly to the closures and UNWIND_JUMP, and no code repeats.
constexpr bool table_consistent() {
    size_t seen = 0;
    for (size_t op = 0; op < 0x70; ++op) {
        const gk_bc_opcode_info_t &i = opcode_table.info[op];
        if (i.name == nullptr) {
            continue;
        }
        ++seen;
        size_t group = op & 0xf0;
        bool ok = group == 0x10   ? i.format == GK_BC_FMT_QSTR
                  : group == 0x20 || group == 0x30 ? i.format == GK_BC_FMT_VUINT || i.format == GK_BC_FMT_SINT
                  : group == 0x40 ? i.format == GK_BC_FMT_JUMP_S || i.format == GK_BC_FMT_JUMP_F
                                  : i.format == GK_BC_FMT_NONE;
        if (!ok) {
            return false;
        }
    }
    return seen == count_opcodes();
}

} // namespace gk_bc_detail

static_assert(gk_bc_detail::count_opcodes() == 72, "the single opcode set has 72 entries");
static_assert(gk_bc_detail::table_consistent(), "opcode formats follow the high nibble, codes are unique");
static_assert((GK_BC_MAKE_CLOSURE & 0x9e) == 0 && (GK_BC_MAKE_CLOSURE_DEFARGS & 0x9e) == 0 &&
              (GK_BC_UNWIND_JUMP & 0x9e) == 0 && (GK_BC_LOAD_CONST_SMALL_INT & 0x9e) != 0);
static_assert(GK_BC_LOAD_CONST_SMALL_INT_MULTI + GK_BC_LOAD_CONST_SMALL_INT_MULTI_NUM == GK_BC_LOAD_FAST_MULTI);
static_assert(GK_BC_BINARY_OP_MULTI + GK_BC_BINARY_OP_MULTI_NUM - 1 == 0xF9);

// Information on a single opcode below 0x70 (name null for unused codes).
constexpr const gk_bc_opcode_info_t &gk_bc_opcode_info(uint8_t op) { return gk_bc_detail::opcode_table.info[op]; }

// True for opcodes followed by one extra byte after their operand.
constexpr bool gk_bc_has_extra_byte(uint8_t op) { return (op & 0x9e) == 0; }
