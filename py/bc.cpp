// Encoders and decoders of the function-block format (see py/bc.h).
//
// Every encoder here has its decoder beside it, and the emitter, the
// disassembler and the verifier all go through these, so the byte layout is
// written down exactly once.
#include "py/bc.h"

#include "py/misc.h"

// Counts 7-bit groups, so zero still takes one byte and 300 takes two.
size_t gk_encode_uint_len(size_t value) {
    size_t n = 1;
    while (value >>= 7) {
        ++n;
    }
    return n;
}

size_t gk_encode_uint(uint8_t *buf, size_t value) {
    size_t n = gk_encode_uint_len(value);
    // Filled from the last byte backwards because the lowest group goes last: 300 becomes 0x82
    // 0x2C.
    for (size_t i = n; i-- > 0;) {
        buf[i] = uint8_t((value & 0x7f) | (i == n - 1 ? 0 : 0x80));
        value >>= 7;
    }
    return n;
}

size_t gk_decode_uint(const uint8_t **ptr) {
    size_t value = 0;
    uint8_t b;
    // The loop stops at a byte with bit 7 clear, so *ptr must point at a complete encoding.
    do {
        b = *(*ptr)++;
        value = (value << 7) | (b & 0x7f);
    } while (b & 0x80);
    return value;
}

size_t gk_decode_uint_value(const uint8_t *ptr) { return gk_decode_uint(&ptr); }

const uint8_t *gk_decode_uint_skip(const uint8_t *ptr) {
    // The increment also happens on the byte that ends the loop, leaving ptr just past it.
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

size_t gk_encode_sint(uint8_t *buf, gk_int_t value) {
    // Groups from the least significant up, then reversed.
    uint8_t tmp[8];
    size_t n = 0;
    gk_int_t v = value;
    // A negative value settles at -1 under the shift and a non-negative one at 0, so either ends
    // the loop.
    do {
        tmp[n++] = uint8_t(v & 0x7f);
        v >>= 7; // arithmetic shift
    } while (v != 0 && v != -1);
    // The top group's bit 6 must carry the sign.
    bool top_negative = (tmp[n - 1] & 0x40) != 0;
    // An extra group is added when bit 6 disagrees with the sign: 64 becomes 0x80 0x40, since a
    // lone 0x40 decodes as -64, and -65 becomes 0xFF 0x3F.
    if (value < 0 && !top_negative) {
        tmp[n++] = 0x7f;
    } else if (value >= 0 && top_negative) {
        tmp[n++] = 0x00;
    }
    for (size_t i = 0; i < n; ++i) {
        buf[i] = uint8_t(tmp[n - 1 - i] | (i == n - 1 ? 0 : 0x80));
    }
    return n;
}

gk_int_t gk_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    // Starting from all ones extends the sign through the bits above the encoded groups; the
    // unsigned type keeps the left shifts well defined.
    gk_uint_t value = (*p & 0x40) ? ~gk_uint_t(0) : 0;
    uint8_t b;
    do {
        b = *p++;
        value = (value << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return gk_int_t(value);
}

size_t gk_encode_signature(uint8_t *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                           size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args) {
    // The state size is stored minus one, so n_state must be at least 1; zero would wrap around.
    size_t S = n_state - 1, E = n_exc_stack, F = scope_flags, A = n_pos_args, K = n_kwonly_args,
           D = n_def_pos_args;
    size_t n = 0;
    uint8_t z = uint8_t((S & 0xf) << 3 | (E & 1) << 2 | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    // Each byte is held in z until it is known whether bits remain, which decides its bit 7. With
    // n_state 18, five positional arguments and the rest zero, the bytes are 0x89 0x14.
    while (S | E | F | A | K | D) {
        buf[n++] = uint8_t(z | 0x80);
        z = uint8_t((F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    buf[n++] = z;
    return n;
}

size_t gk_encode_size(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t I = n_info, C = n_cell, n = 0;
    // Low bits go first here, unlike in a vuint: n_info 70 with n_cell 1 gives 0x8D 0x02. Two
    // zeros still produce one byte.
    do {
        uint8_t z = uint8_t((I & 0x3f) << 1 | (C & 1));
        C >>= 1;
        I >>= 6;
        if (C | I) {
            z |= 0x80;
        }
        buf[n++] = z;
    } while (C | I);
    return n;
}

void gk_decode_prelude_general(const uint8_t **ptr, gk_bytecode_prelude_t *pre) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xf, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    // The shifts mirror gk_encode_signature: S, A and E continue above the 4, 2 and 1 bits of the
    // first byte, while F, K and D start at bit 0.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        F |= size_t((z >> 6) & 1) << n;
        S |= size_t((z >> 4) & 3) << (4 + 2 * n);
        K |= size_t((z >> 3) & 1) << n;
        A |= size_t((z >> 2) & 1) << (2 + n);
        E |= size_t((z >> 1) & 1) << (1 + n);
        D |= size_t(z & 1) << n;
    }
    pre->n_state = S + 1;
    pre->n_exc_stack = E;
    pre->scope_flags = F;
    pre->n_pos_args = A;
    pre->n_kwonly_args = K;
    pre->n_def_pos_args = D;
    size_t I = 0, C = 0;
    unsigned n = 0;
    do {
        z = *p++;
        C |= size_t(z & 1) << n;
        I |= size_t((z >> 1) & 0x3f) << (6 * n);
        ++n;
    } while (z & 0x80);
    pre->n_info = I;
    pre->n_cell = C;
    *ptr = p;
}

size_t gk_encode_line_step(uint8_t *buf, size_t *bytes, size_t *lines) {
    size_t b = *bytes, l = *lines;
    // The short form holds 5 bits of bytes and 2 of lines. Up to 6 lines fit in two such entries,
    // and more than 15 bytes do not fit the long form.
    if (l <= 6 || b > 15) {
        size_t bs = b < 31 ? b : 31;
        // Lines wait until the remaining bytes fit: 40 bytes and 2 lines give 0x1F (31 bytes, no
        // lines), then 0x49 on the next call.
        size_t ls = bs == b ? (l < 3 ? l : 3) : 0;
        buf[0] = uint8_t(ls << 5 | bs);
        *bytes -= bs;
        *lines -= ls;
        return 1;
    }
    size_t bs = b < 15 ? b : 15;
    size_t ls = l < 2047 ? l : 2047;
    // The line count has 11 bits, the top three beside the byte count: 5 bytes and 300 lines give
    // 0x95 0x2C.
    buf[0] = uint8_t(0x80 | (ls >> 8) << 4 | bs);
    buf[1] = uint8_t(ls & 0xff);
    *bytes -= bs;
    *lines -= ls;
    return 2;
}

void gk_decode_line_step(const uint8_t **ptr, size_t *bytes, size_t *lines) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    if ((z & 0x80) == 0) {
        *bytes = z & 0x1f;
        *lines = (z >> 5) & 3;
    } else {
        *bytes = z & 0xf;
        *lines = size_t((z >> 4) & 7) << 8 | *p++;
    }
    *ptr = p;
}

size_t gk_bc_jump_len(const uint8_t *ptr) { return (*ptr & 0x80) ? 2 : 1; }

size_t gk_bc_opcode_len(const uint8_t *ip) {
    uint8_t op = *ip;
    // This test must precede the lookup, as the info table ends at 0x70.
    if (op >= 0x70) {
        return 1;
    }
    const uint8_t *p = ip + 1;
    switch (gk_bc_opcode_info(op).format) {
        case GK_BC_FMT_QSTR:
        case GK_BC_FMT_VUINT:
        case GK_BC_FMT_SINT:
            // Signed operands use the same continuation bit, so one skip serves all three formats.
            p = gk_decode_uint_skip(p);
            break;
        case GK_BC_FMT_JUMP_S:
        case GK_BC_FMT_JUMP_F:
            p += gk_bc_jump_len(p);
            break;
        case GK_BC_FMT_NONE:
            break;
    }
    if (gk_bc_has_extra_byte(op)) {
        ++p;
    }
    return size_t(p - ip);
}

int gk_bc_stack_effect(uint8_t op, size_t arg, size_t extra) {
    if (op >= 0x70) {
        if (op < GK_BC_STORE_FAST_MULTI) {
            return 1; // small int, fast load
        }
        if (op < GK_BC_STORE_FAST_MULTI + GK_BC_FAST_MULTI_NUM) {
            return -1;
        }
        if (op < GK_BC_UNARY_OP_MULTI + GK_BC_UNARY_OP_MULTI_NUM) {
            return 0;
        }
        return -1; // binary operator
    }
    // Calls pack the positional count in the low byte and keyword pairs in the next; a pair takes
    // two slots. For CALL_FUNCTION, 0x102 gives -4: five slots become one result.
    int npos = int(arg & 0xff), nkw = int((arg >> 8) & 0xff);
    switch (op) {
        case GK_BC_MAKE_CLOSURE: return 1 - int(extra);
        case GK_BC_MAKE_CLOSURE_DEFARGS: return -1 - int(extra);
        case GK_BC_BUILD_TUPLE:
        case GK_BC_BUILD_LIST:
        case GK_BC_BUILD_SET:
        case GK_BC_BUILD_SLICE: return 1 - int(arg);
        case GK_BC_STORE_COMP: return (arg & 3) == 1 ? -2 : -1;
        case GK_BC_UNPACK_SEQUENCE: return int(arg) - 1;
        case GK_BC_UNPACK_EX: return npos + nkw;
        case GK_BC_CALL_FUNCTION: return -npos - 2 * nkw;
        case GK_BC_CALL_FUNCTION_VAR_KW: return -npos - 2 * nkw - 1;
        case GK_BC_CALL_METHOD: return -1 - npos - 2 * nkw;
        case GK_BC_CALL_METHOD_VAR_KW: return -2 - npos - 2 * nkw;
        // An opcode marked GK_BC_STACK_VARIES needs its own case above, or the marker 100 would be
        // returned as its effect.
        default: return gk_bc_opcode_info(op).stack;
    }
}
