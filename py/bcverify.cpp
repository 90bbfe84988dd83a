// The bytecode verifier (see py/bcverify.h).
//
// One pass of abstract interpretation over the opcodes: `depth[o]` and
// `exc[o]` hold the stack depth and open exception blocks on entry to the
// instruction at offset o (-1 while unreached). A worklist of offsets whose
// state is known drives the walk; a second state reaching an offset must equal
// the first. Handler entries get the state the interpreter gives them: an
// except or finally handler finds its block's stack plus the exception or
// marker, a with handler also the exit method and self. An UNWIND_JUMP's
// destination depth is that of the outermost block it leaves once that block
// has ended (recorded at the block's END_FINALLY or POP_EXCEPT_JUMP), less a
// `for` loop's four iterator slots when it leaves one. Each offset keeps the
// SETUP offsets of its open blocks (`blocks`, n_exc_stack per offset). Once
// the walk is done, destinations reached by no other path (a `while True:`
// left only by a `break`) are walked from that state, and the others must
// agree with it.
#include "py/bcverify.h"

#include <cstring>

#include "py/misc.h"

namespace {

struct verify_state_t {
    const uint8_t *code;
    size_t code_len;
    int16_t *depth;
    int16_t *exc;
    uint32_t *blocks;    // per offset: the SETUP offset of each open block
    int16_t *exit_depth; // per SETUP offset: the depth once its block ended
    uint32_t *work;
    size_t n_work;
    int max_depth;
    size_t max_slot; // one past the highest local slot used
    size_t n_exc_stack;
    const char *error;
    size_t error_offset;
};

void fail(verify_state_t *v, size_t offset, const char *why) {
    if (v->error == nullptr) {
        v->error = why;
        v->error_offset = offset;
    }
}

// `blk` holds the SETUP offsets of the e blocks open at the target.
void reach(verify_state_t *v, size_t from, gk_int_t target, int d, int e, const uint32_t *blk) {
    if (target < 0 || size_t(target) >= v->code_len) {
        fail(v, from, "jump outside the code");
        return;
    }
    if (d < 0) {
        fail(v, from, "stack underflow");
        return;
    }
    if (e < 0 || size_t(e) > v->n_exc_stack) {
        fail(v, from, "exception blocks out of range");
        return;
    }
    if (d > v->max_depth) {
        v->max_depth = d;
    }
    if (v->depth[target] < 0) {
        v->depth[target] = int16_t(d);
        v->exc[target] = int16_t(e);
        if (e > 0) {
            memmove(v->blocks + size_t(target) * v->n_exc_stack, blk, size_t(e) * sizeof(uint32_t));
        }
        v->work[v->n_work++] = uint32_t(target);
    } else if (v->depth[target] != d || v->exc[target] != e) {
        fail(v, size_t(target), "stack depth differs where paths meet");
    }
}

void use_slot(verify_state_t *v, size_t slot) {
    if (slot + 1 > v->max_slot) {
        v->max_slot = slot + 1;
    }
}

const char *verify_one(const gk_raw_code_t *rc, const gk_module_constants_t *c, size_t *offset) {
    if (rc->kind != GK_CODE_BYTECODE || rc->fun_data == nullptr) {
        return "not bytecode";
    }
    const uint8_t *ip = rc->fun_data;
    gk_bytecode_prelude_t pre;
    gk_decode_prelude(&ip, &pre);
    const uint8_t *info = ip;
    if (gk_decode_uint(&ip) >= c->n_qstr) {
        return "name index outside the qstr table";
    }
    for (size_t i = 0; i < pre.n_pos_args + pre.n_kwonly_args; ++i) {
        if (gk_decode_uint(&ip) >= c->n_qstr) {
            return "argument name outside the qstr table";
        }
    }
    const uint8_t *cells = info + pre.n_info;
    const uint8_t *code = cells + pre.n_cell;
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    if (code >= end) {
        return "no opcodes";
    }
    verify_state_t v{};
    v.code = code;
    v.code_len = size_t(end - code);
    v.n_exc_stack = pre.n_exc_stack;
    size_t n_args = pre.n_pos_args + pre.n_kwonly_args + ((pre.scope_flags & 0x04) ? 1 : 0)
                    + ((pre.scope_flags & 0x02) ? 1 : 0);
    v.max_slot = n_args;
    for (size_t i = 0; i < pre.n_cell; ++i) {
        use_slot(&v, cells[i]);
    }
    size_t bytes = 2 + v.code_len * (3 * sizeof(int16_t) + (1 + v.n_exc_stack) * sizeof(uint32_t));
    // The work arrays may collect and raise MemoryError like any other
    // allocation: a full heap is no fault of the code being verified.
    uint8_t *mem = (uint8_t *)m_malloc(bytes);
    v.depth = (int16_t *)mem;
    v.exc = v.depth + v.code_len;
    v.exit_depth = v.exc + v.code_len;
    v.work = (uint32_t *)(v.exit_depth + v.code_len + (v.code_len & 1));
    v.blocks = v.work + v.code_len;
    for (size_t i = 0; i < v.code_len; ++i) {
        v.depth[i] = -1;
        v.exc[i] = -1;
        v.exit_depth[i] = -1;
    }
    // Instruction starts, so jumps can be checked to land on one.
    uint8_t *is_start = (uint8_t *)m_malloc(v.code_len);
    memset(is_start, 0, v.code_len);
    for (size_t o = 0; o < v.code_len;) {
        is_start[o] = 1;
        size_t len = gk_bc_opcode_len(code + o);
        if (o + len > v.code_len) {
            fail(&v, o, "instruction runs past the end");
            break;
        }
        o += len;
    }
    // UNWIND_JUMPs (offset, destination, count byte), settled once the walk
    // is done; then the open blocks at the current offset, plus room for the
    // one a SETUP adds.
    size_t n_unwind = 0, n_settled = 0;
    uint32_t *unwind = (uint32_t *)m_malloc((3 * v.code_len + v.n_exc_stack + 1) * sizeof(uint32_t));
    uint32_t *blk = unwind + 3 * v.code_len;

    reach(&v, 0, 0, 0, 0, blk);
    for (;;) {
        while (v.n_work > 0 && v.error == nullptr) {
            size_t o = v.work[--v.n_work];
            int d = v.depth[o], e = v.exc[o];
            if (e > 0) {
                memcpy(blk, v.blocks + o * v.n_exc_stack, size_t(e) * sizeof(uint32_t));
            }
            const uint8_t *p = code + o;
            uint8_t op = *p++;
            size_t len = gk_bc_opcode_len(code + o);
            size_t next = o + len;
            size_t arg = 0, extra = 0;
            gk_int_t target = 0;
            if (op < 0x70) {
                const gk_bc_opcode_info_t &oi = gk_bc_opcode_info(op);
                if (oi.name == nullptr) {
                    fail(&v, o, "unknown opcode");
                    break;
                }
                switch (oi.format) {
                    case GK_BC_FMT_QSTR:
                        arg = gk_decode_uint(&p);
                        if (arg >= c->n_qstr) {
                            fail(&v, o, "qstr index outside the table");
                        }
                        break;
                    case GK_BC_FMT_VUINT: arg = gk_decode_uint(&p); break;
                    case GK_BC_FMT_SINT: (void)gk_decode_sint(&p); break;
                    case GK_BC_FMT_JUMP_S:
                    case GK_BC_FMT_JUMP_F: {
                        gk_int_t rel = gk_bc_decode_jump(&p, oi.format == GK_BC_FMT_JUMP_S);
                        target = gk_int_t(p - code) + rel;
                        if (target < 0 || size_t(target) >= v.code_len || !is_start[target]) {
                            fail(&v, o, "jump target is not an instruction");
                        }
                        break;
                    }
                    case GK_BC_FMT_NONE: break;
                }
                if (gk_bc_has_extra_byte(op)) {
                    extra = *p;
                }
            } else if ((op >= GK_BC_UNARY_OP_MULTI + GK_BC_UNARY_OP_MULTI_NUM && op < GK_BC_BINARY_OP_MULTI)
                       || op >= GK_BC_BINARY_OP_MULTI + GK_BC_BINARY_OP_MULTI_NUM) {
                fail(&v, o, "unknown opcode");
                break;
            } else if (op >= GK_BC_LOAD_FAST_MULTI && op < GK_BC_STORE_FAST_MULTI + GK_BC_FAST_MULTI_NUM) {
                use_slot(&v, (op - GK_BC_LOAD_FAST_MULTI) & 0x0f);
            }
            if (v.error != nullptr) {
                break;
            }
            switch (op) {
                case GK_BC_LOAD_CONST_OBJ:
                    if (arg >= c->n_obj) {
                        fail(&v, o, "constant index outside the table");
                    }
                    break;
                case GK_BC_MAKE_FUNCTION:
                case GK_BC_MAKE_FUNCTION_DEFARGS:
                case GK_BC_MAKE_CLOSURE:
                case GK_BC_MAKE_CLOSURE_DEFARGS:
                    if (arg >= rc->n_children) {
                        fail(&v, o, "child index outside the table");
                    }
                    break;
                case GK_BC_LOAD_FAST_N:
                case GK_BC_STORE_FAST_N:
                case GK_BC_DELETE_FAST:
                case GK_BC_LOAD_DEREF:
                case GK_BC_STORE_DEREF:
                case GK_BC_DELETE_DEREF:
                    use_slot(&v, arg);
                    break;
                case GK_BC_STORE_COMP:
                    if (int(arg >> 2) > d) {
                        fail(&v, o, "comprehension collection below the stack");
                    }
                    break;
                default:
                    break;
            }
            int effect = gk_bc_stack_effect(op, arg, extra);
            if (next >= v.code_len && op != GK_BC_RETURN_VALUE && op != GK_BC_JUMP && op != GK_BC_UNWIND_JUMP
                && op != GK_BC_RAISE_LAST && op != GK_BC_RAISE_OBJ && op != GK_BC_RAISE_FROM
                && op != GK_BC_POP_EXCEPT_JUMP) {
                fail(&v, o, "code falls off the end");
                break;
            }
            switch (op) {
                case GK_BC_RETURN_VALUE:
                case GK_BC_RAISE_LAST:
                case GK_BC_RAISE_OBJ:
                case GK_BC_RAISE_FROM:
                    if (d + effect < 0) {
                        fail(&v, o, "stack underflow");
                    }
                    break;
                case GK_BC_JUMP: reach(&v, o, target, d, e, blk); break;
                case GK_BC_UNWIND_JUMP:
                    if (size_t(extra & 0x7f) > size_t(e)) {
                        fail(&v, o, "unwinds more blocks than are open");
                    }
                    unwind[3 * n_unwind] = uint32_t(o);
                    unwind[3 * n_unwind + 1] = uint32_t(target);
                    unwind[3 * n_unwind + 2] = uint32_t(extra);
                    n_unwind += 1;
                    break;
                case GK_BC_POP_JUMP_IF_TRUE:
                case GK_BC_POP_JUMP_IF_FALSE:
                    reach(&v, o, target, d - 1, e, blk);
                    reach(&v, o, gk_int_t(next), d - 1, e, blk);
                    break;
                case GK_BC_JUMP_IF_TRUE_OR_POP:
                case GK_BC_JUMP_IF_FALSE_OR_POP:
                    reach(&v, o, target, d, e, blk);
                    reach(&v, o, gk_int_t(next), d - 1, e, blk);
                    break;
                case GK_BC_SETUP_EXCEPT:
                case GK_BC_SETUP_FINALLY:
                case GK_BC_SETUP_WITH: {
                    bool with = op == GK_BC_SETUP_WITH;
                    if (size_t(e) < v.n_exc_stack) {
                        blk[e] = uint32_t(o);
                    }
                    reach(&v, o, gk_int_t(next), with ? d + 2 : d, e + 1, blk);
                    reach(&v, o, target, with ? d + 2 : d + 1, e + 1, blk);
                    break;
                }
                case GK_BC_POP_EXCEPT_JUMP:
                case GK_BC_END_FINALLY: {
                    // Ends the innermost block: its end depth settles unwinding.
                    bool end = op == GK_BC_END_FINALLY;
                    int after = end ? d - 1 : d;
                    if (e > 0 && after >= 0 && v.exit_depth[blk[e - 1]] < 0) {
                        v.exit_depth[blk[e - 1]] = int16_t(after);
                    }
                    reach(&v, o, end ? gk_int_t(next) : target, after, e - 1, blk);
                    break;
                }
                case GK_BC_FOR_ITER:
                    reach(&v, o, target, d - int(GK_OBJ_ITER_BUF_NSLOTS), e, blk);
                    reach(&v, o, gk_int_t(next), d + 1, e, blk);
                    break;
                default: reach(&v, o, gk_int_t(next), d + effect, e, blk); break;
            }
        }
        if (v.error != nullptr) {
            break;
        }
        // Walk the destinations only unwinding reaches; check the others.
        for (size_t i = 0; i < n_unwind; ++i) {
            size_t uo = unwind[3 * i];
            gk_int_t target = gk_int_t(unwind[3 * i + 1]);
            size_t extra = unwind[3 * i + 2];
            int ue = v.exc[uo], n = int(extra & 0x7f), to = v.depth[uo];
            if (n > 0) {
                to = v.exit_depth[v.blocks[uo * v.n_exc_stack + size_t(ue - n)]];
                if (to < 0) {
                    continue; // the block never ends normally: nothing to compare
                }
            }
            if (extra & 0x80) {
                to -= int(GK_OBJ_ITER_BUF_NSLOTS);
            }
            if (v.depth[target] < 0 || i >= n_settled) {
                reach(&v, uo, target, to, ue - n, v.blocks + uo * v.n_exc_stack);
            }
        }
        n_settled = n_unwind;
        if (v.n_work == 0 || v.error != nullptr) {
            break;
        }
    }
    if (v.error == nullptr && size_t(v.max_depth) + v.max_slot > pre.n_state) {
        fail(&v, 0, "stack and locals exceed n_state");
    }
    m_free(mem);
    m_free(is_start);
    m_free(unwind);
    if (offset != nullptr) {
        *offset = v.error_offset;
    }
    return v.error;
}

} // namespace

const char *gk_bytecode_verify(const gk_raw_code_t *rc, const gk_module_constants_t *constants, size_t *offset) {
    const char *error = verify_one(rc, constants, offset);
    for (size_t i = 0; error == nullptr && i < rc->n_children; ++i) {
        if (rc->children[i] == nullptr) {
            return "missing child";
        }
        error = gk_bytecode_verify(rc->children[i], constants, offset);
    }
    return error;
}
