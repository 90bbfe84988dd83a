// The disassembler: one line per instruction, for debugging and tests.
//
// A raw code prints as its prelude ("name n_state=.. n_exc=.. flags=.. args=..
// kwonly=.. defaults=.. cells=[..]"), then "  offset OPNAME operand" lines
// (qstr operands as their text, jumps as their absolute target, the extra
// byte after a "/"), then its children, each indented by two more spaces.
#include "py/bc.h"

// Prints a compiled function and its nested functions as text by walking the bytes of each raw
// code in storage order: prelude, info block, cell list, then instructions up to the end of the
// data. Operands are decoded through a second pointer while the main one stays on the opcode, from
// which the step to the next instruction is computed. Names come from the constants table, which
// is shared by the whole tree of children.
static void print_indent(const gk_print_t *print, int indent) {
    for (int i = 0; i < indent; ++i) {
        gk_print_str(print, " ");
    }
}

// An index outside the table gives the null qstr instead of a read past its end.
static qstr table_qstr(const gk_module_constants_t *c, size_t index) {
    return index < c->n_qstr ? qstr(c->qstr_table[index]) : qstr(GK_QSTRnull);
}

static void print_raw_code(const gk_print_t *print, const gk_raw_code_t *rc, const gk_module_constants_t *c,
                           int indent) {
    const uint8_t *ip = rc->fun_data;
    gk_bytecode_prelude_t pre;
    gk_decode_prelude(&ip, &pre);
    // Kept before the name is decoded, because n_info counts from here and the name's index is the
    // first entry of the info block.
    const uint8_t *info = ip;
    qstr name = table_qstr(c, gk_decode_uint(&ip));
    print_indent(print, indent);
    gk_printf(print, "%q n_state=%u n_exc=%u flags=0x%02x args=%u kwonly=%u defaults=%u cells=[", name,
              unsigned(pre.n_state), unsigned(pre.n_exc_stack), unsigned(pre.scope_flags), unsigned(pre.n_pos_args),
              unsigned(pre.n_kwonly_args), unsigned(pre.n_def_pos_args));
    const uint8_t *cells = info + pre.n_info;
    for (size_t i = 0; i < pre.n_cell; ++i) {
        gk_printf(print, i == 0 ? "%u" : " %u", unsigned(cells[i]));
    }
    gk_print_str(print, "]\n");
    const uint8_t *code = cells + pre.n_cell;
    // The code has no length of its own; it runs to the end of fun_data.
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    for (ip = code; ip < end;) {
        uint8_t op = *ip;
        print_indent(print, indent + 2);
        // Offsets count from the first instruction, the same base as the printed jump targets, so
        // the two can be matched by eye.
        gk_printf(print, "%u ", unsigned(ip - code));
        const uint8_t *p = ip + 1;
        if (op >= 0x70) {
            if (op < GK_BC_LOAD_FAST_MULTI) {
                // The value lies in the opcode with a bias of 16: 0x70 prints -16, 0x80 prints 0
                // and 0xaf prints 47.
                gk_printf(print, "LOAD_CONST_SMALL_INT_MULTI %d", int(op) - 0x70 - 16);
            } else if (op < GK_BC_STORE_FAST_MULTI) {
                gk_printf(print, "LOAD_FAST_MULTI %u", unsigned(op - GK_BC_LOAD_FAST_MULTI));
            } else if (op < GK_BC_STORE_FAST_MULTI + GK_BC_FAST_MULTI_NUM) {
                gk_printf(print, "STORE_FAST_MULTI %u", unsigned(op - GK_BC_STORE_FAST_MULTI));
            } else if (op < GK_BC_UNARY_OP_MULTI + GK_BC_UNARY_OP_MULTI_NUM) {
                gk_printf(print, "UNARY_OP_MULTI %u", unsigned(op - GK_BC_UNARY_OP_MULTI));
            } else if (op >= GK_BC_BINARY_OP_MULTI && op < GK_BC_BINARY_OP_MULTI + GK_BC_BINARY_OP_MULTI_NUM) {
                gk_printf(print, "BINARY_OP_MULTI %u", unsigned(op - GK_BC_BINARY_OP_MULTI));
            } else {
                gk_printf(print, "? 0x%02x", unsigned(op));
            }
        } else {
            const gk_bc_opcode_info_t &oi = gk_bc_opcode_info(op);
            if (oi.name == nullptr) {
                gk_printf(print, "? 0x%02x", unsigned(op));
            } else {
                gk_print_str(print, oi.name);
                switch (oi.format) {
                    case GK_BC_FMT_QSTR: gk_printf(print, " %q", table_qstr(c, gk_decode_uint(&p))); break;
                    case GK_BC_FMT_VUINT: gk_printf(print, " %u", unsigned(gk_decode_uint(&p))); break;
                    case GK_BC_FMT_SINT: gk_printf(print, " %d", int(gk_decode_sint(&p))); break;
                    case GK_BC_FMT_JUMP_S:
                    case GK_BC_FMT_JUMP_F: {
                        gk_int_t rel = gk_bc_decode_jump(&p, oi.format == GK_BC_FMT_JUMP_S);
                        // The distance counts from the byte after the operand, where decoding has
                        // left p. If that is offset 12 and rel is -5, the target printed is 7.
                        gk_printf(print, " %d", int((p - code) + rel));
                        break;
                    }
                    case GK_BC_FMT_NONE: break;
                }
                if (gk_bc_has_extra_byte(op)) {
                    // p has passed the operand by now and rests on the extra byte.
                    gk_printf(print, "/%u", unsigned(*p));
                }
            }
        }
        gk_print_str(print, "\n");
        // Advances by the whole instruction length, since p stops short of the extra byte and does
        // not move for unknown opcodes.
        ip += gk_bc_opcode_len(ip);
    }
    // Children follow the parent's last instruction, depth first.
    for (size_t i = 0; i < rc->n_children; ++i) {
        print_raw_code(print, rc->children[i], c, indent + 2);
    }
}

void gk_bytecode_print(const gk_print_t *print, const gk_raw_code_t *rc, const gk_module_constants_t *constants) {
    print_raw_code(print, rc, constants, 0);
}
