// The compiled-function record and the encodings of its bytecode block.
//
// A raw code (gk_raw_code_t) is one compiled function, class body, lambda,
// comprehension or module: its kind, generator/async bits, the function block
// (`fun_data`) and the raw codes of the functions it creates (`children`,
// indexed by the operand of MAKE_FUNCTION/MAKE_CLOSURE). The function block is
//     signature | size bytes | code info (name, argument names, line table)
//     | cell list | opcodes
// and refers to names and constants only through indices into the module's
// tables (gk_module_constants_t), so it is position-independent and can be
// stored as it is in a compiled module file.
//
// Encodings kept here: the vuint (big-endian 7-bit groups, bit 7 set on every
// byte but the last), the signed small-int vuint of LOAD_CONST_SMALL_INT (sign
// taken from bit 6 of the first group), the packed signature and size bytes,
// the line table, and jump offsets (1 byte when bit 7 is clear, else 2 bytes of
// 15 bits; signed jumps are biased by 0x40 / 0x4000).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc0.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

struct gk_obj_dict_t;

enum gk_raw_code_kind_t : uint8_t {
    GK_CODE_UNUSED = 0,
    GK_CODE_RESERVED = 1,
    GK_CODE_BYTECODE = 2,
    GK_CODE_NATIVE_PY = 3,
    GK_CODE_NATIVE_VIPER = 4,
    GK_CODE_NATIVE_ASM = 5,
};

// Marker that tells a raw code apart from bare bytecode data: a raw code
// starts with a zero word, which no function block does (its first byte, the
// signature, always has n_state bits or is followed by size bytes).
constexpr uint32_t GK_PROTO_FUN_INDICATOR = 0;

struct gk_raw_code_t {
    uint32_t proto_fun_indicator;
    uint8_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    uint16_t n_children;
    const uint8_t *fun_data;
    size_t fun_data_len;
    gk_raw_code_t **children;
};

typedef uint16_t qstr_short_t;

// The constant tables of one module: qstr numbers (entry 0 is the source file)
// and constant objects; both live in one heap block.
struct gk_module_constants_t {
    qstr_short_t *qstr_table;
    gk_obj_t *obj_table;
    uint16_t n_qstr;
    uint16_t n_obj;
};

// What a function of a module needs at run time: the module's globals and its
// constant tables.
struct gk_module_context_t {
    gk_obj_dict_t *globals;
    gk_module_constants_t constants;
};

// Unsigned vuint: writes the encoding of `value` into `buf` (at least 5 bytes)
// and returns its length.
size_t gk_encode_uint(uint8_t *buf, size_t value);
// Number of bytes the encoding of `value` takes.
size_t gk_encode_uint_len(size_t value);
// Reads a vuint at *ptr and advances *ptr past it.
size_t gk_decode_uint(const uint8_t **ptr);
// The value of the vuint at ptr.
size_t gk_decode_uint_value(const uint8_t *ptr);
// The first byte after the vuint at ptr.
const uint8_t *gk_decode_uint_skip(const uint8_t *ptr);

// Signed small integer of LOAD_CONST_SMALL_INT.
size_t gk_encode_sint(uint8_t *buf, gk_int_t value);
gk_int_t gk_decode_sint(const uint8_t **ptr);

// The signature and size fields of a function block.
struct gk_bytecode_prelude_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
    size_t n_info;
    size_t n_cell;
};

// Writes the signature into buf (at most 12 bytes); returns its length.
size_t gk_encode_signature(uint8_t *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                           size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args);
// Writes the size bytes; returns their length.
size_t gk_encode_size(uint8_t *buf, size_t n_info, size_t n_cell);
// Decodes signature and size bytes at *ptr, advancing past them.
void gk_decode_prelude_general(const uint8_t **ptr, gk_bytecode_prelude_t *prelude);
// The same for the shapes nearly every function has (a signature of one or
// two bytes, size bytes of one or two), inline for the call path; false,
// with nothing decoded, for any longer prelude.
inline __attribute__((always_inline)) bool gk_decode_prelude_short(const uint8_t **ptr, gk_bytecode_prelude_t *pre) {
    const uint8_t *p = *ptr;
    uint8_t z0 = p[0];
    size_t n_sig = size_t(z0 >> 7) + 1;
    uint8_t z1 = p[1]; // the second signature byte, or the size byte
    uint8_t size0 = p[n_sig];
    uint8_t size1 = p[n_sig + 1]; // the second size byte, or whatever follows
    if (__builtin_expect(((z0 & z1) | (size0 & size1)) & 0x80, 0)) {
        return false;
    }
    // One signature byte: S3..0 E0 A1..0. A second adds F0 S5..4 K0 A2 E1 D0.
    uint8_t ext = (z0 & 0x80) ? z1 : 0;
    pre->n_state = (size_t((z0 >> 3) & 0xf) | size_t(ext & 0x30)) + 1;
    pre->n_exc_stack = size_t((z0 >> 2) & 1) | size_t(ext & 2);
    pre->scope_flags = (ext >> 6) & 1;
    pre->n_pos_args = size_t(z0 & 3) | size_t(ext & 4);
    pre->n_kwonly_args = (ext >> 3) & 1;
    pre->n_def_pos_args = ext & 1;
    // One size byte: I5..0 C0. A second: I11..6 C1.
    size_t size_ext = (size0 & 0x80) ? size1 : 0;
    pre->n_info = size_t((size0 >> 1) & 0x3f) | (size_ext >> 1) << 6;
    pre->n_cell = size_t(size0 & 1) | (size_ext & 1) << 1;
    *ptr = p + n_sig + 1 + (size0 >> 7);
    return true;
}
inline void gk_decode_prelude(const uint8_t **ptr, gk_bytecode_prelude_t *pre) {
    if (!gk_decode_prelude_short(ptr, pre)) {
        gk_decode_prelude_general(ptr, pre);
    }
}

// One line-table entry for a step of `bytes` bytes and `lines` lines (both
// consumed in part); returns the number of bytes written to buf (1 or 2).
size_t gk_encode_line_step(uint8_t *buf, size_t *bytes, size_t *lines);
// Decodes one entry at *ptr, advancing.
void gk_decode_line_step(const uint8_t **ptr, size_t *bytes, size_t *lines);

// Jump offsets. The encoded length: 1 or 2.
size_t gk_bc_jump_len(const uint8_t *ptr);
// Decodes the offset at *ptr (relative to the byte after it) and advances.
inline gk_int_t gk_bc_decode_jump(const uint8_t **ptr, bool is_signed) {
    const uint8_t *p = *ptr;
    gk_int_t value;
    if (*p & 0x80) {
        value = (p[0] & 0x7f) | gk_int_t(p[1]) << 7;
        p += 2;
        if (is_signed) {
            value -= 0x4000;
        }
    } else {
        value = *p++;
        if (is_signed) {
            value -= 0x40;
        }
    }
    *ptr = p;
    return value;
}

// Length in bytes of the instruction at ip (opcode, operand and extra byte).
size_t gk_bc_opcode_len(const uint8_t *ip);

// Stack effect of an instruction with a variable effect, given its opcode and
// decoded operand (and extra byte for closures); for every other opcode its
// fixed effect. STORE_COMP needs the kind in the operand.
int gk_bc_stack_effect(uint8_t op, size_t arg, size_t extra);

// Prints the disassembly of a raw code and, indented, its children.
void gk_bytecode_print(const gk_print_t *print, const gk_raw_code_t *rc, const gk_module_constants_t *constants);
