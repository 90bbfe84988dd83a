// The bytecode verifier (see py/bcverify.h).
//
// One pass of abstract interpretation over the opcodes: `depth[o]` and
// `exc[o]` hold the stack depth and open exception blocks on entry to the
// instruction at offset o (-1 while unreached). A worklist of offsets whose
// state is known drives the walk; a second state reaching an offset must equal
// the first. Handler entries get the state the interpreter gives them: an
// except or finally handler finds its block's stack plus the exception or
// marker, a with handler also the exit method and self. An UNWIND_JUMP's
// destination depth depends on the blocks it runs, so its target is only
// required to be reached by some other path.
#include "py/bcverify.h"

#include <cstring>

#include "py/misc.h"

namespace {

struct verify_state_t {
    const uint8_t *code;
    size_t code_len;
    int16_t *depth;
    int16_t *exc;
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

void reach(verify_state_t *v, size_t from, gk_int_t target, int d, int e) {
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
    size_t bytes = v.code_len * (2 * sizeof(int16_t) + sizeof(uint32_t));
    uint8_t *mem = (uint8_t *)m_malloc_maybe_without_collect(bytes);
    if (mem == nullptr) {
        return "out of memory";
    }
    v.depth = (int16_t *)mem;
    v.exc = v.depth + v.code_len;
    v.work = (uint32_t *)(v.exc + v.code_len);
    for (size_t i = 0; i < v.code_len; ++i) {
        v.depth[i] = -1;
        v.exc[i] = -1;
    }
    // Instruction starts, so jumps can be checked to land on one.
    uint8_t *is_start = (uint8_t *)m_malloc_maybe_without_collect(v.code_len);
    if (is_start == nullptr) {
        m_free(mem);
        return "out of memory";
    }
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
    // UNWIND_JUMP destinations, checked once the walk is done.
    size_t n_unwind = 0;
    uint32_t *unwind = (uint32_t *)m_malloc_maybe_without_collect(v.code_len * sizeof(uint32_t));
    if (unwind == nullptr) {
        m_free(mem);
        m_free(is_start);
        return "out of memory";
    }

    reach(&v, 0, 0, 0, 0);
    while (v.n_work > 0 && v.error == nullptr) {
        size_t o = v.work[--v.n_work];
        int d = v.depth[o], e = v.exc[o];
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
            case GK_BC_JUMP: reach(&v, o, target, d, e); break;
            case GK_BC_UNWIND_JUMP:
                if (size_t(extra & 0x7f) > size_t(e)) {
                    fail(&v, o, "unwinds more blocks than are open");
                }
                unwind[n_unwind++] = uint32_t(target);
                break;
            case GK_BC_POP_JUMP_IF_TRUE:
            case GK_BC_POP_JUMP_IF_FALSE:
                reach(&v, o, target, d - 1, e);
                reach(&v, o, gk_int_t(next), d - 1, e);
                break;
            case GK_BC_JUMP_IF_TRUE_OR_POP:
            case GK_BC_JUMP_IF_FALSE_OR_POP:
                reach(&v, o, target, d, e);
                reach(&v, o, gk_int_t(next), d - 1, e);
                break;
            case GK_BC_SETUP_EXCEPT:
            case GK_BC_SETUP_FINALLY:
                reach(&v, o, gk_int_t(next), d, e + 1);
                reach(&v, o, target, d + 1, e + 1);
                break;
            case GK_BC_SETUP_WITH:
                reach(&v, o, gk_int_t(next), d + 2, e + 1);
                reach(&v, o, target, d + 2, e + 1);
                break;
            case GK_BC_POP_EXCEPT_JUMP: reach(&v, o, target, d, e - 1); break;
            case GK_BC_FOR_ITER:
                reach(&v, o, target, d - int(GK_OBJ_ITER_BUF_NSLOTS), e);
                reach(&v, o, gk_int_t(next), d + 1, e);
                break;
            case GK_BC_END_FINALLY: reach(&v, o, gk_int_t(next), d - 1, e - 1); break;
            default: reach(&v, o, gk_int_t(next), d + effect, e); break;
        }
    }
    for (size_t i = 0; i < n_unwind && v.error == nullptr; ++i) {
        if (v.depth[unwind[i]] < 0) {
            fail(&v, unwind[i], "unwind target reached by no other path");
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
