// The bytecode verifier (see py/bcverify.h).
//
// Abstract interpretation over the opcodes. A state is the stack depth, the
// open exception blocks (each named by the index of its SETUP), the kind of
// every stack slot and the kind of every local. States are kept only at
// leaders (offset 0, jump and handler targets, END_FINALLYs): a worklist of
// leaders whose state changed drives the walk, which runs each straight piece
// from its leader to the next one, and a second state reaching a leader is
// joined into the first (equal depth and blocks, kinds joined), which requeues
// the leader when anything widened. Kinds form a small lattice, so the walk
// ends.
//
// The kinds say what a slot may hold: the null word, an object or null, an
// object (with the fresh list, dict or set a comprehension fills, a cell, an
// exception, None and an interned string as finer kinds of object), one of the
// four words of a stack iterator, the reason slot a finally block's handler
// finds on top (None, an exception, or an unwind marker whose hidden return
// value or jump destination lies below it, so the slot takes two words and
// must never move), junk (to be dropped, never read) and bad (not even
// dropped). Every opcode checks the kinds it reads and writes the kinds it
// leaves, which is what makes a file's code as safe to run as the compiler's.
//
// Exceptions: every instruction that can raise sends its state to the
// handler that would catch at its address (blocks whose handler lies at or
// before the instruction are running and are skipped, as the interpreter
// does), cut to the handler's base plus the exception or the reason slot;
// what it consumes must lie above that base. A service point raises at the
// address it jumps to, with the state there. Unwinding is followed exactly
// as the interpreter does it: a return runs the first finally handler not yet
// running; an UNWIND_JUMP leaves its blocks one by one, resetting to the base
// of a finally block already running, and when it meets one not yet running
// it records (block, remaining count, destination) and enters that handler;
// every END_FINALLY that consumes that block's reason slot then goes on with
// each recorded unwinding (and with the return, if one reaches the block) from
// its own state and address.
#include "py/bcverify.h"

#include <cstring>

#include "py/misc.h"
#include "py/scope.h"

namespace {

typedef uint16_t kind_t;

enum : kind_t {
    K_NULL,
    K_MAYBE, // an object or null
    K_OBJ,
    K_NONE,
    K_STR, // an interned string
    K_CELL,
    K_EXC,
    K_LIST,
    K_DICT,
    K_SET,
    K_ITER0, // the four words of a stack iterator, in order
    K_ITER1,
    K_ITER2,
    K_ITER3,
    K_JUNK,  // may be dropped, not read
    K_BAD,   // may be neither: a reason slot's mix with something else
    K_REASON // + block index: the reason slot of that block's handler
};

constexpr size_t MAX_BLOCKS = 0xffff - K_REASON;
constexpr uint16_t UNREACHED = 0xffff;

inline bool is_value(kind_t k) { return k <= K_SET; }
inline bool is_object(kind_t k) { return k >= K_OBJ && k <= K_SET; }
inline bool is_reason(kind_t k) { return k >= K_REASON; }
// Takes a second, hidden word below it on the real stack (a reason slot may).
inline bool is_heavy(kind_t k) { return k >= K_BAD; }

kind_t join(kind_t a, kind_t b) {
    if (a == b) {
        return a;
    }
    if (is_value(a) && is_value(b)) {
        return a == K_NULL || b == K_NULL || a == K_MAYBE || b == K_MAYBE ? K_MAYBE : K_OBJ;
    }
    // A reason slot may hold None or an exception.
    if (is_reason(a) && (b == K_NONE || b == K_EXC)) {
        return a;
    }
    if (is_reason(b) && (a == K_NONE || a == K_EXC)) {
        return b;
    }
    return is_heavy(a) || is_heavy(b) ? K_BAD : K_JUNK;
}

struct block_t {
    uint32_t handler;
    int32_t base;   // the depth its handler resets to; -1 until its SETUP is walked
    bool finally;   // SETUP_FINALLY or SETUP_WITH
    bool returns;   // a return runs its handler
};

// An unwinding jump that ran `block`'s handler: its END_FINALLY goes on with
// `count` (the count byte left) towards `dest`.
struct chain_t {
    uint32_t dest;
    uint16_t block;
    uint8_t count;
};

struct verify_state_t {
    const gk_raw_code_t *rc;
    const gk_module_constants_t *constants;
    const uint8_t *code;
    size_t code_len;
    size_t n_state;
    size_t n_exc;    // blocks a state can hold
    size_t n_locals;
    size_t cap;      // stack slots below the locals
    size_t rec;      // uint16 words per state: depth, block count, blocks, stack, locals
    uint8_t *leader_bits;
    uint32_t *leaders; // sorted offsets
    size_t n_leaders;
    uint16_t *states;
    uint8_t *queued;
    uint16_t *consumer; // per leader: 1 + block of the reason slot an END_FINALLY there consumes
    uint32_t *work;
    size_t n_work;
    uint32_t *setups; // sorted SETUP offsets; block i is setups[i]
    block_t *blocks;
    size_t n_blocks;
    chain_t *chains;
    size_t n_chains, chains_alloc;
    int16_t *child_cells; // per child: the cells it is made with, -1 while unseen
    uint16_t *cur, *tmp, *chain;
    size_t cur_heavy;
    const char *error;
    size_t error_offset;
};

void fail(verify_state_t *v, size_t offset, const char *why) {
    if (v->error == nullptr) {
        v->error = why;
        v->error_offset = offset;
    }
}

uint16_t *record(verify_state_t *v, size_t leader) { return v->states + leader * v->rec; }
uint16_t *blocks_of(verify_state_t *, uint16_t *s) { return s + 2; }
kind_t *stack_of(verify_state_t *v, uint16_t *s) { return s + 2 + v->n_exc; }
kind_t *locals_of(verify_state_t *v, uint16_t *s) { return s + 2 + v->n_exc + v->cap; }

bool bit(const uint8_t *bits, size_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void set_bit(uint8_t *bits, size_t i) { bits[i >> 3] = uint8_t(bits[i >> 3] | (1 << (i & 7))); }

size_t find(const uint32_t *sorted, size_t n, size_t key) {
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (sorted[mid] < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < n && sorted[lo] == key ? lo : SIZE_MAX;
}

size_t heavy_slots(verify_state_t *v, uint16_t *s) {
    size_t n = 0;
    kind_t *k = stack_of(v, s);
    for (size_t i = 0; i < s[0]; ++i) {
        n += is_heavy(k[i]);
    }
    return n;
}

void queue(verify_state_t *v, size_t leader) {
    if (!v->queued[leader]) {
        v->queued[leader] = 1;
        v->work[v->n_work++] = uint32_t(leader);
    }
}

// Merges state s into the leader at target.
void reach(verify_state_t *v, size_t from, size_t target, uint16_t *s) {
    if (v->error != nullptr) {
        return;
    }
    size_t leader = target < v->code_len && bit(v->leader_bits, target) ? find(v->leaders, v->n_leaders, target)
                                                                        : SIZE_MAX;
    if (leader == SIZE_MAX) {
        fail(v, from, "jump target is not an instruction");
        return;
    }
    size_t d = s[0];
    if (d + heavy_slots(v, s) > v->cap) {
        fail(v, from, "stack and locals exceed n_state");
        return;
    }
    uint16_t *r = record(v, leader);
    if (r[0] == UNREACHED) {
        memcpy(r, s, v->rec * sizeof(uint16_t));
        queue(v, leader);
        return;
    }
    if (r[0] != d) {
        fail(v, target, "stack depth differs where paths meet");
        return;
    }
    if (r[1] != s[1] || memcmp(blocks_of(v, r), blocks_of(v, s), s[1] * sizeof(uint16_t)) != 0) {
        fail(v, target, "exception blocks differ where paths meet");
        return;
    }
    bool changed = false;
    kind_t *rk = stack_of(v, r), *sk = stack_of(v, s);
    for (size_t i = 0; i < d; ++i) {
        kind_t k = join(rk[i], sk[i]);
        changed |= k != rk[i];
        rk[i] = k;
    }
    rk = locals_of(v, r);
    sk = locals_of(v, s);
    for (size_t i = 0; i < v->n_locals; ++i) {
        kind_t k = join(rk[i], sk[i]);
        changed |= k != rk[i];
        rk[i] = k;
    }
    if (changed) {
        queue(v, leader);
    }
}

// Enters the handler of block `b`, the n-th open block of s (counting from
// 1), from the instruction at ip: the stack is cut to the block's base and
// gets the exception (an except block) or the reason slot (a finally block).
void enter_handler(verify_state_t *v, size_t ip, uint16_t *s, size_t n, size_t b) {
    const block_t &blk = v->blocks[b];
    size_t base = size_t(blk.base);
    if (s[0] < base) {
        fail(v, ip, "stack below the handler's level");
        return;
    }
    uint16_t *t = v->tmp;
    t[0] = uint16_t(base + 1);
    t[1] = uint16_t(n);
    memcpy(blocks_of(v, t), blocks_of(v, s), n * sizeof(uint16_t));
    memcpy(stack_of(v, t), stack_of(v, s), base * sizeof(kind_t));
    stack_of(v, t)[base] = blk.finally ? kind_t(K_REASON + b) : kind_t(K_EXC);
    memcpy(locals_of(v, t), locals_of(v, s), v->n_locals * sizeof(kind_t));
    reach(v, ip, blk.handler, t);
}

// An exception at ip in state s, raised after the instruction consumed
// `consumed` slots: to the handler that catches there, if any.
void raise_at(verify_state_t *v, size_t ip, uint16_t *s, size_t consumed) {
    size_t n = s[1];
    uint16_t *open = blocks_of(v, s);
    while (n > 0 && v->blocks[open[n - 1]].handler <= ip) {
        --n;
    }
    if (n == 0) {
        return;
    }
    size_t b = open[n - 1];
    if (s[0] < consumed + size_t(v->blocks[b].base)) {
        fail(v, ip, "stack below the handler's level");
        return;
    }
    enter_handler(v, ip, s, n, b);
}

// Puts back on the worklist every END_FINALLY that consumes block b's reason
// slot, after what may continue through it has grown.
void requeue_consumers(verify_state_t *v, size_t b) {
    for (size_t i = 0; i < v->n_leaders; ++i) {
        if (v->consumer[i] == b + 1) {
            queue(v, i);
        }
    }
}

void add_chain(verify_state_t *v, size_t b, size_t count, size_t dest) {
    for (size_t i = 0; i < v->n_chains; ++i) {
        const chain_t &c = v->chains[i];
        if (c.block == b && c.count == count && c.dest == dest) {
            return;
        }
    }
    if (v->n_chains == v->chains_alloc) {
        size_t grown = v->chains_alloc * 2 + 4;
        v->chains = m_renew(chain_t, v->chains, v->chains_alloc, grown);
        v->chains_alloc = grown;
    }
    v->chains[v->n_chains++] = {uint32_t(dest), uint16_t(b), uint8_t(count)};
    requeue_consumers(v, b);
}

// An unwinding jump from ip in state s: count byte `count`, towards dest.
void unwind_jump(verify_state_t *v, size_t ip, uint16_t *s_in, size_t count, size_t dest) {
    uint16_t *s = v->chain;
    memcpy(s, s_in, v->rec * sizeof(uint16_t));
    while ((count & 0x7f) > 0) {
        size_t n = s[1];
        if (n == 0) {
            fail(v, ip, "unwinds more blocks than are open");
            return;
        }
        count -= 1;
        size_t b = blocks_of(v, s)[n - 1];
        const block_t &blk = v->blocks[b];
        if (blk.finally && blk.handler > ip) {
            add_chain(v, b, count, dest);
            enter_handler(v, ip, s, n, b);
            return;
        }
        if (blk.finally) {
            // Already running: the stack goes back to its base.
            if (s[0] < size_t(blk.base)) {
                fail(v, ip, "stack below the handler's level");
                return;
            }
            s[0] = uint16_t(blk.base);
        }
        s[1] = uint16_t(n - 1);
    }
    if (count & 0x80) {
        kind_t *k = stack_of(v, s);
        for (size_t i = 0; i < GK_OBJ_ITER_BUF_NSLOTS; ++i) {
            if (s[0] <= i || is_heavy(k[s[0] - 1 - i])) {
                fail(v, ip, "unwinding drops what it may not");
                return;
            }
        }
        s[0] = uint16_t(s[0] - GK_OBJ_ITER_BUF_NSLOTS);
    }
    reach(v, ip, dest, s);
    raise_at(v, dest, s, 0); // the service point at the destination
}

// A return from ip in state s: the first finally handler not yet running
// runs first.
void unwind_return(verify_state_t *v, size_t ip, uint16_t *s) {
    uint16_t *open = blocks_of(v, s);
    for (size_t n = s[1]; n > 0; --n) {
        size_t b = open[n - 1];
        block_t &blk = v->blocks[b];
        if (blk.finally && blk.handler > ip) {
            if (!blk.returns) {
                blk.returns = true;
                requeue_consumers(v, b);
            }
            enter_handler(v, ip, s, n, b);
            return;
        }
    }
}

bool can_raise(uint8_t op) {
    if (op >= GK_BC_LOAD_CONST_SMALL_INT_MULTI && op < GK_BC_LOAD_FAST_MULTI) {
        return false;
    }
    if (op >= GK_BC_STORE_FAST_MULTI && op < GK_BC_STORE_FAST_MULTI + GK_BC_FAST_MULTI_NUM) {
        return false;
    }
    switch (op) {
        case GK_BC_LOAD_CONST_FALSE:
        case GK_BC_LOAD_CONST_NONE:
        case GK_BC_LOAD_CONST_TRUE:
        case GK_BC_LOAD_CONST_SMALL_INT:
        case GK_BC_LOAD_CONST_STRING:
        case GK_BC_LOAD_CONST_OBJ:
        case GK_BC_LOAD_NULL:
        case GK_BC_STORE_FAST_N:
        case GK_BC_DUP_TOP:
        case GK_BC_DUP_TOP_TWO:
        case GK_BC_POP_TOP:
        case GK_BC_ROT_TWO:
        case GK_BC_ROT_THREE:
        case GK_BC_SETUP_EXCEPT:
        case GK_BC_SETUP_FINALLY:
        case GK_BC_POP_EXCEPT_JUMP:
        case GK_BC_UNWIND_JUMP:
        case GK_BC_END_FINALLY: // its re-raise comes after it dropped the block
        case GK_BC_RETURN_VALUE:
        case GK_BC_YIELD_VALUE:
        case GK_BC_JUMP:
            return false;
        default:
            return true;
    }
}

// Slots an instruction takes off the stack (or rewrites in place).
size_t consumed(uint8_t op, size_t arg, size_t extra, uint8_t next_op) {
    if (op >= 0x70) {
        if (op < GK_BC_STORE_FAST_MULTI) {
            return 0;
        }
        if (op < GK_BC_UNARY_OP_MULTI) {
            return 1;
        }
        return op < GK_BC_BINARY_OP_MULTI ? 1 : 2;
    }
    size_t npos = arg & 0xff, nkw = (arg >> 8) & 0xff;
    switch (op) {
        case GK_BC_LOAD_ATTR:
        case GK_BC_LOAD_METHOD:
        case GK_BC_STORE_NAME:
        case GK_BC_STORE_GLOBAL:
        case GK_BC_STORE_FAST_N:
        case GK_BC_STORE_DEREF:
        case GK_BC_POP_JUMP_IF_TRUE:
        case GK_BC_POP_JUMP_IF_FALSE:
        case GK_BC_JUMP_IF_TRUE_OR_POP:
        case GK_BC_JUMP_IF_FALSE_OR_POP:
        case GK_BC_SETUP_WITH:
        case GK_BC_POP_TOP:
        case GK_BC_END_FINALLY:
        case GK_BC_GET_ITER:
        case GK_BC_GET_ITER_STACK:
        case GK_BC_RETURN_VALUE:
        case GK_BC_RAISE_OBJ:
        case GK_BC_YIELD_VALUE:
        case GK_BC_IMPORT_STAR:
        case GK_BC_UNPACK_SEQUENCE:
        case GK_BC_UNPACK_EX:
            return 1;
        case GK_BC_STORE_ATTR:
        case GK_BC_IMPORT_NAME:
        case GK_BC_LOAD_SUBSCR:
        case GK_BC_ROT_TWO:
        case GK_BC_STORE_MAP:
        case GK_BC_RAISE_FROM:
        case GK_BC_YIELD_FROM:
        case GK_BC_MAKE_FUNCTION_DEFARGS:
            return 2;
        case GK_BC_LOAD_SUPER_METHOD:
        case GK_BC_STORE_SUBSCR:
        case GK_BC_ROT_THREE:
        case GK_BC_WITH_CLEANUP:
            return 3;
        case GK_BC_FOR_ITER:
            return GK_OBJ_ITER_BUF_NSLOTS;
        case GK_BC_STORE_COMP:
            return (arg & 3) == 1 ? 2 : 1;
        case GK_BC_BUILD_TUPLE:
        case GK_BC_BUILD_LIST:
        case GK_BC_BUILD_SET:
            return arg;
        case GK_BC_BUILD_SLICE:
            // A subscription right after it is done in the same step.
            return arg + (next_op == GK_BC_LOAD_SUBSCR ? 1 : next_op == GK_BC_STORE_SUBSCR ? 2 : 0);
        case GK_BC_MAKE_CLOSURE: return extra;
        case GK_BC_MAKE_CLOSURE_DEFARGS: return extra + 2;
        case GK_BC_CALL_FUNCTION: return npos + 2 * nkw + 1;
        case GK_BC_CALL_FUNCTION_VAR_KW:
        case GK_BC_CALL_METHOD: return npos + 2 * nkw + 2;
        case GK_BC_CALL_METHOD_VAR_KW: return npos + 2 * nkw + 3;
        default: return 0;
    }
}

// One instruction at offset o on v->cur. False ends the straight piece (a
// jump, return, raise or failure); *next_out is the next instruction.
bool step(verify_state_t *v, size_t o, size_t *next_out) {
    const uint8_t *code = v->code;
    const uint8_t *p = code + o;
    uint8_t op = *p++;
    size_t next = o + gk_bc_opcode_len(code + o);
    *next_out = next;
    size_t arg = 0, extra = 0, target = 0;
    if (op < 0x70) {
        const gk_bc_opcode_info_t &info = gk_bc_opcode_info(op);
        if (info.name == nullptr) {
            fail(v, o, "unknown opcode");
            return false;
        }
        switch (info.format) {
            case GK_BC_FMT_QSTR:
                arg = gk_decode_uint(&p);
                if (arg >= v->constants->n_qstr) {
                    fail(v, o, "qstr index outside the table");
                }
                break;
            case GK_BC_FMT_VUINT: arg = gk_decode_uint(&p); break;
            case GK_BC_FMT_SINT: (void)gk_decode_sint(&p); break;
            case GK_BC_FMT_JUMP_S:
            case GK_BC_FMT_JUMP_F: {
                gk_int_t rel = gk_bc_decode_jump(&p, info.format == GK_BC_FMT_JUMP_S);
                gk_int_t t = gk_int_t(p - code) + rel;
                if (t < 0 || size_t(t) >= v->code_len || !bit(v->leader_bits, size_t(t))) {
                    fail(v, o, "jump target is not an instruction");
                }
                target = size_t(t);
                break;
            }
            case GK_BC_FMT_NONE: break;
        }
        if (gk_bc_has_extra_byte(op)) {
            extra = *p;
        }
    } else if ((op >= GK_BC_UNARY_OP_MULTI + GK_BC_UNARY_OP_MULTI_NUM && op < GK_BC_BINARY_OP_MULTI) ||
               op >= GK_BC_BINARY_OP_MULTI + GK_BC_BINARY_OP_MULTI_NUM) {
        fail(v, o, "unknown opcode");
        return false;
    }
    if (v->error != nullptr) {
        return false;
    }
    bool ends = op == GK_BC_RETURN_VALUE || op == GK_BC_JUMP || op == GK_BC_UNWIND_JUMP ||
                op == GK_BC_RAISE_LAST || op == GK_BC_RAISE_OBJ || op == GK_BC_RAISE_FROM ||
                op == GK_BC_POP_EXCEPT_JUMP;
    if (next >= v->code_len && !ends) {
        fail(v, o, "code falls off the end");
        return false;
    }

    uint16_t *s = v->cur;
    kind_t *S = stack_of(v, s);
    kind_t *L = locals_of(v, s);
    size_t d = s[0];
    size_t in = consumed(op, arg, extra, next < v->code_len ? code[next] : 0);
    // How deep it reads, which may be below what it consumes.
    size_t reads = op == GK_BC_DUP_TOP || op == GK_BC_IMPORT_FROM ? 1
                   : op == GK_BC_DUP_TOP_TWO                     ? 2
                   : op == GK_BC_STORE_MAP                       ? 3
                   : op == GK_BC_STORE_COMP                      ? (arg >> 2) + 1
                                                                 : in;
    if (in > d || reads > d) {
        fail(v, o, "stack underflow");
        return false;
    }
    if (can_raise(op)) {
        raise_at(v, o, s, in);
    }
    if (v->error != nullptr) {
        return false;
    }
    // Slot i from the top (0 is the top), and the checks on it.
    auto at = [&](size_t i) -> kind_t & { return S[d - 1 - i]; };
    auto need = [&](bool ok, const char *why) {
        if (!ok) {
            fail(v, o, why);
        }
        return ok;
    };
    auto objects = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i) {
            if (!need(is_object(at(i)), "operand is not an object")) {
                return false;
            }
        }
        return true;
    };
    auto push = [&](kind_t k) {
        if (d + 1 + v->cur_heavy > v->cap) {
            fail(v, o, "stack and locals exceed n_state");
            return;
        }
        S[d++] = k;
    };
    auto local = [&](size_t slot) -> kind_t * {
        if (slot >= v->n_locals) {
            fail(v, o, "local outside the frame");
            return nullptr;
        }
        return &L[slot];
    };
    auto load_local = [&](size_t slot) {
        if (kind_t *k = local(slot)) {
            // A null local raises; what gets pushed is never null.
            push(*k == K_NULL || *k == K_MAYBE ? kind_t(K_OBJ) : *k);
        }
    };
    auto store_local = [&](size_t slot) {
        if (kind_t *k = local(slot); k != nullptr && need(is_value(at(0)), "stores what is not a value")) {
            *k = at(0);
            --d;
        }
    };
    auto cell = [&](size_t slot) {
        kind_t *k = local(slot);
        return k != nullptr && need(*k == K_CELL, "local is not a cell");
    };
    // A call's slots from the function up: function, self (methods), the
    // positional arguments, the keyword pairs, the star mask (var forms).
    auto call = [&](size_t npos, size_t nkw, bool method, bool var) {
        size_t top = var ? 1 : 0;
        if (var && !objects(0, 1)) {
            return;
        }
        for (size_t k = 0; k < nkw; ++k) {
            kind_t name = at(top + 2 * k + 1);
            if (!objects(top + 2 * k, 1) ||
                !need(name == K_STR || (var && name == K_NULL), "keyword name is not a string")) {
                return;
            }
        }
        top += 2 * nkw;
        if (!objects(top, npos)) {
            return;
        }
        top += npos;
        if (method) {
            if (!need(is_value(at(top)), "operand is not an object")) {
                return;
            }
            ++top;
        }
        if (objects(top, 1)) {
            d -= top;
            at(0) = K_OBJ;
        }
    };
    auto make_child = [&](size_t index, size_t cells) {
        if (index >= v->rc->n_children) {
            fail(v, o, "child index outside the table");
            return;
        }
        int16_t &known = v->child_cells[index];
        if (known >= 0 && size_t(known) != cells) {
            fail(v, o, "child made in two ways");
        }
        known = int16_t(cells);
    };

    switch (op) {
        case GK_BC_LOAD_CONST_FALSE:
        case GK_BC_LOAD_CONST_TRUE:
        case GK_BC_LOAD_CONST_SMALL_INT:
        case GK_BC_LOAD_NAME:
        case GK_BC_LOAD_GLOBAL:
        case GK_BC_LOAD_BUILD_CLASS:
            push(K_OBJ);
            break;
        case GK_BC_LOAD_CONST_OBJ:
            if (need(arg < v->constants->n_obj, "constant index outside the table")) {
                push(K_OBJ);
            }
            break;
        case GK_BC_LOAD_CONST_NONE: push(K_NONE); break;
        case GK_BC_LOAD_CONST_STRING: push(K_STR); break;
        case GK_BC_LOAD_NULL: push(K_NULL); break;

        case GK_BC_LOAD_FAST_N: load_local(arg); break;
        case GK_BC_STORE_FAST_N: store_local(arg); break;
        case GK_BC_DELETE_FAST:
            if (kind_t *k = local(arg)) {
                *k = K_NULL;
            }
            break;
        case GK_BC_LOAD_DEREF:
            if (cell(arg)) {
                push(K_OBJ);
            }
            break;
        case GK_BC_STORE_DEREF:
            if (cell(arg) && need(is_value(at(0)), "stores what is not a value")) {
                --d;
            }
            break;
        case GK_BC_DELETE_DEREF: (void)cell(arg); break;

        case GK_BC_STORE_NAME:
        case GK_BC_STORE_GLOBAL:
        case GK_BC_IMPORT_STAR:
        case GK_BC_RAISE_OBJ:
            if (objects(0, 1)) {
                --d;
            }
            break;
        case GK_BC_DELETE_NAME:
        case GK_BC_DELETE_GLOBAL:
        case GK_BC_RAISE_LAST:
            break;
        case GK_BC_LOAD_ATTR:
        case GK_BC_GET_ITER:
        case GK_BC_IMPORT_FROM:
            if (objects(0, 1)) {
                if (op == GK_BC_IMPORT_FROM) {
                    push(K_OBJ);
                } else {
                    at(0) = K_OBJ;
                }
            }
            break;
        case GK_BC_LOAD_METHOD:
            if (objects(0, 1)) {
                at(0) = K_OBJ;
                push(K_MAYBE);
            }
            break;
        case GK_BC_LOAD_SUPER_METHOD:
            if (objects(0, 3)) {
                d -= 1;
                at(1) = K_OBJ;
                at(0) = K_MAYBE;
            }
            break;
        case GK_BC_STORE_ATTR:
            if (objects(0, 1) && need(is_value(at(1)), "stores what is not a value")) {
                d -= 2;
            }
            break;
        case GK_BC_LOAD_SUBSCR:
        case GK_BC_IMPORT_NAME:
        case GK_BC_RAISE_FROM:
        case GK_BC_BINARY_OP_MULTI ... GK_BC_BINARY_OP_MULTI + GK_BC_BINARY_OP_MULTI_NUM - 1:
            if (objects(0, 2)) {
                d -= 1;
                at(0) = K_OBJ;
                if (op == GK_BC_RAISE_FROM) {
                    d -= 1;
                }
            }
            break;
        case GK_BC_STORE_SUBSCR:
            if (objects(0, 2) && need(is_value(at(2)), "stores what is not a value")) {
                d -= 3;
            }
            break;
        case GK_BC_UNARY_OP_MULTI ... GK_BC_UNARY_OP_MULTI + GK_BC_UNARY_OP_MULTI_NUM - 1:
            if (objects(0, 1)) {
                at(0) = K_OBJ;
            }
            break;

        case GK_BC_DUP_TOP:
            if (need(is_value(at(0)), "copies what is not a value")) {
                push(at(0));
            }
            break;
        case GK_BC_DUP_TOP_TWO:
            if (need(is_value(at(0)) && is_value(at(1)), "copies what is not a value")) {
                kind_t a = at(1), b = at(0);
                push(a);
                push(b);
            }
            break;
        case GK_BC_POP_TOP:
            if (need(!is_heavy(at(0)), "drops an unwind marker")) {
                --d;
            }
            break;
        case GK_BC_ROT_TWO:
            if (need(is_value(at(0)) && is_value(at(1)), "moves what is not a value")) {
                kind_t t = at(0);
                at(0) = at(1);
                at(1) = t;
            }
            break;
        case GK_BC_ROT_THREE:
            if (need(is_value(at(0)) && is_value(at(1)) && is_value(at(2)), "moves what is not a value")) {
                kind_t t = at(0);
                at(0) = at(1);
                at(1) = at(2);
                at(2) = t;
            }
            break;

        case GK_BC_JUMP:
            reach(v, o, target, s);
            raise_at(v, target, s, 0);
            return false;
        case GK_BC_POP_JUMP_IF_TRUE:
        case GK_BC_POP_JUMP_IF_FALSE:
            if (objects(0, 1)) {
                s[0] = uint16_t(--d);
                reach(v, o, target, s);
                raise_at(v, target, s, 0);
                raise_at(v, next, s, 0);
            }
            break;
        case GK_BC_JUMP_IF_TRUE_OR_POP:
        case GK_BC_JUMP_IF_FALSE_OR_POP:
            if (objects(0, 1)) {
                reach(v, o, target, s);
                raise_at(v, target, s, 0);
                s[0] = uint16_t(--d);
                raise_at(v, next, s, 0);
            }
            break;

        case GK_BC_SETUP_EXCEPT:
        case GK_BC_SETUP_FINALLY:
        case GK_BC_SETUP_WITH: {
            bool with = op == GK_BC_SETUP_WITH;
            if (with) {
                if (!objects(0, 1)) {
                    break;
                }
                at(0) = K_OBJ;    // __exit__
                push(K_MAYBE);    // its self
                push(K_OBJ);      // what __enter__ gave
            }
            size_t b = find(v->setups, v->n_blocks, o);
            size_t n = s[1];
            uint16_t *open = blocks_of(v, s);
            if (!need(n < v->n_exc, "exception blocks out of range")) {
                break;
            }
            for (size_t i = 0; i < n; ++i) {
                if (!need(open[i] != b, "block entered twice")) {
                    break;
                }
            }
            size_t base = with ? d - 1 : d;
            block_t &blk = v->blocks[b];
            if (blk.base < 0) {
                blk.base = int32_t(base);
            }
            need(size_t(blk.base) == base, "stack depth differs where paths meet");
            open[n] = uint16_t(b);
            s[1] = uint16_t(n + 1);
            break;
        }
        case GK_BC_POP_EXCEPT_JUMP:
            if (need(s[1] > 0, "exception blocks out of range")) {
                s[1] -= 1;
                reach(v, o, target, s);
                raise_at(v, target, s, 0);
            }
            return false;
        case GK_BC_WITH_CLEANUP:
            if (need(is_reason(at(0)) || at(0) == K_NONE, "not an exception or unwind marker") &&
                objects(2, 1) && need(is_value(at(1)), "operand is not an object")) {
                at(2) = at(0);
                d -= 2;
            }
            break;
        case GK_BC_END_FINALLY: {
            kind_t reason = at(0);
            if (!need(s[1] > 0, "exception blocks out of range") ||
                !need(reason == K_NONE || reason == K_EXC || is_reason(reason), "not an exception or unwind marker")) {
                break;
            }
            // What follows sees the block gone and the reason popped.
            s[0] = uint16_t(--d);
            s[1] -= 1;
            if (reason == K_NONE) {
                break;
            }
            raise_at(v, o, s, 0);
            if (reason == K_EXC) {
                return false;
            }
            size_t b = reason - K_REASON;
            v->consumer[find(v->leaders, v->n_leaders, o)] = uint16_t(b + 1);
            if (v->blocks[b].returns) {
                unwind_return(v, o, s);
            }
            for (size_t i = 0; i < v->n_chains && v->error == nullptr; ++i) {
                const chain_t c = v->chains[i];
                if (c.block == b) {
                    unwind_jump(v, o, s, c.count, c.dest);
                }
            }
            v->cur_heavy -= 1;
            break;
        }
        case GK_BC_UNWIND_JUMP:
            s[0] = uint16_t(d);
            unwind_jump(v, o, s, extra, target);
            return false;

        case GK_BC_GET_ITER_STACK:
            if (objects(0, 1)) {
                at(0) = K_ITER0;
                push(K_ITER1);
                push(K_ITER2);
                push(K_ITER3);
            }
            break;
        case GK_BC_FOR_ITER: {
            bool stacked = at(3) == K_ITER0 && at(2) == K_ITER1 && at(1) == K_ITER2 && at(0) == K_ITER3;
            bool boxed = at(3) == K_NULL && is_object(at(2)) && !is_heavy(at(1)) && !is_heavy(at(0));
            if (need(stacked || boxed, "not an iterator")) {
                s[0] = uint16_t(d - GK_OBJ_ITER_BUF_NSLOTS);
                reach(v, o, target, s);
                push(K_OBJ);
            }
            break;
        }

        case GK_BC_BUILD_TUPLE:
        case GK_BC_BUILD_LIST:
        case GK_BC_BUILD_SET:
            if (objects(0, arg)) {
                d -= arg;
                push(op == GK_BC_BUILD_TUPLE ? K_OBJ : op == GK_BC_BUILD_LIST ? K_LIST : K_SET);
            }
            break;
        case GK_BC_BUILD_MAP: push(K_DICT); break;
        case GK_BC_STORE_MAP:
            if (objects(0, 3)) { // a dict, or what OrderedDict() gave (the interpreter checks)
                d -= 2;
            }
            break;
        case GK_BC_STORE_COMP: {
            size_t kind = arg & 3, depth = arg >> 2, items = kind == 1 ? 2 : 1;
            static const kind_t targets[] = {K_LIST, K_DICT, K_SET};
            if (need(kind < 3 && depth >= items, "comprehension target of the wrong kind") &&
                need(at(depth) == targets[kind], "comprehension target of the wrong kind") && objects(0, items)) {
                d -= items;
            }
            break;
        }
        case GK_BC_BUILD_SLICE:
            if (need(arg == 2 || arg == 3, "slice of the wrong size") && objects(0, arg)) {
                d -= arg;
                push(K_OBJ);
            }
            break;
        case GK_BC_UNPACK_SEQUENCE:
        case GK_BC_UNPACK_EX:
            if (objects(0, 1)) {
                size_t n = op == GK_BC_UNPACK_SEQUENCE ? arg : (arg & 0xff) + ((arg >> 8) & 0xff) + 1;
                --d;
                for (size_t i = 0; i < n && v->error == nullptr; ++i) {
                    push(K_OBJ);
                }
            }
            break;

        case GK_BC_MAKE_FUNCTION:
            make_child(arg, 0);
            push(K_OBJ);
            break;
        case GK_BC_MAKE_FUNCTION_DEFARGS:
            make_child(arg, 0);
            if (need(is_value(at(0)) && is_value(at(1)), "operand is not an object")) {
                d -= 1;
                at(0) = K_OBJ;
            }
            break;
        case GK_BC_MAKE_CLOSURE:
        case GK_BC_MAKE_CLOSURE_DEFARGS: {
            bool defargs = op == GK_BC_MAKE_CLOSURE_DEFARGS;
            make_child(arg, extra);
            for (size_t i = 0; i < extra && v->error == nullptr; ++i) {
                need(at(i) == K_CELL, "local is not a cell");
            }
            if (defargs) {
                need(is_value(at(extra)) && is_value(at(extra + 1)), "operand is not an object");
            }
            if (v->error == nullptr) {
                d -= extra + (defargs ? 2 : 0);
                push(K_OBJ);
            }
            break;
        }

        case GK_BC_CALL_FUNCTION:
        case GK_BC_CALL_FUNCTION_VAR_KW:
        case GK_BC_CALL_METHOD:
        case GK_BC_CALL_METHOD_VAR_KW:
            call(arg & 0xff, (arg >> 8) & 0xff, op == GK_BC_CALL_METHOD || op == GK_BC_CALL_METHOD_VAR_KW,
                 op == GK_BC_CALL_FUNCTION_VAR_KW || op == GK_BC_CALL_METHOD_VAR_KW);
            if (op == GK_BC_CALL_METHOD) {
                s[0] = uint16_t(d);
                raise_at(v, next, s, 0); // a service point
            }
            break;

        case GK_BC_RETURN_VALUE:
            if (objects(0, 1)) {
                unwind_return(v, o, s);
            }
            return false;

        case GK_BC_YIELD_VALUE:
        case GK_BC_YIELD_FROM:
            if (need(v->rc->is_generator, "yield outside a generator") && objects(0, op == GK_BC_YIELD_FROM ? 2 : 1)) {
                d -= op == GK_BC_YIELD_FROM ? 1 : 0;
                at(0) = K_OBJ; // what is sent in, or what the delegate returned
                if (op == GK_BC_YIELD_VALUE) {
                    s[0] = uint16_t(d);
                    raise_at(v, next, s, 0); // thrown in at the resumption
                }
            }
            break;

        case GK_BC_LOAD_CONST_SMALL_INT_MULTI ... GK_BC_LOAD_FAST_MULTI - 1:
            push(K_OBJ);
            break;
        case GK_BC_LOAD_FAST_MULTI ... GK_BC_LOAD_FAST_MULTI + GK_BC_FAST_MULTI_NUM - 1:
            load_local(op - GK_BC_LOAD_FAST_MULTI);
            break;
        case GK_BC_STORE_FAST_MULTI ... GK_BC_STORE_FAST_MULTI + GK_BC_FAST_MULTI_NUM - 1:
            store_local(op - GK_BC_STORE_FAST_MULTI);
            break;

        default:
            fail(v, o, "unknown opcode");
            break;
    }
    s[0] = uint16_t(d);
    return v->error == nullptr && !ends;
}

// Decodes the instructions: their starts, the highest local slot named and
// the leaders (first pass), or the SETUPs (second pass, `fill`).
void scan(verify_state_t *v, uint8_t *starts, size_t *max_slot, bool fill) {
    const uint8_t *code = v->code;
    size_t n_setups = 0;
    for (size_t o = 0; o < v->code_len;) {
        set_bit(starts, o);
        uint8_t op = code[o];
        size_t len = gk_bc_opcode_len(code + o);
        if (o + len > v->code_len) {
            fail(v, o, "instruction runs past the end");
            return;
        }
        if (op < 0x70 && gk_bc_opcode_info(op).name != nullptr) {
            const gk_bc_opcode_info_t &info = gk_bc_opcode_info(op);
            const uint8_t *p = code + o + 1;
            if (info.format == GK_BC_FMT_JUMP_S || info.format == GK_BC_FMT_JUMP_F) {
                gk_int_t rel = gk_bc_decode_jump(&p, info.format == GK_BC_FMT_JUMP_S);
                gk_int_t t = gk_int_t(p - code) + rel;
                bool setup = op == GK_BC_SETUP_EXCEPT || op == GK_BC_SETUP_FINALLY || op == GK_BC_SETUP_WITH;
                if (fill && setup) {
                    v->setups[n_setups] = uint32_t(o);
                    v->blocks[n_setups] = {uint32_t(t), -1, op != GK_BC_SETUP_EXCEPT, false};
                } else if (!fill && t >= 0 && size_t(t) < v->code_len) {
                    set_bit(v->leader_bits, size_t(t));
                }
                n_setups += setup;
            } else if (op == GK_BC_LOAD_FAST_N || op == GK_BC_STORE_FAST_N || op == GK_BC_DELETE_FAST ||
                       op == GK_BC_LOAD_DEREF || op == GK_BC_STORE_DEREF || op == GK_BC_DELETE_DEREF) {
                size_t slot = gk_decode_uint(&p);
                if (slot >= *max_slot) {
                    *max_slot = slot + 1;
                }
            } else if (op == GK_BC_END_FINALLY && !fill) {
                set_bit(v->leader_bits, o);
            }
        } else if (op >= GK_BC_LOAD_FAST_MULTI && op < GK_BC_STORE_FAST_MULTI + GK_BC_FAST_MULTI_NUM) {
            size_t slot = (op - GK_BC_LOAD_FAST_MULTI) & 0x0f;
            if (slot >= *max_slot) {
                *max_slot = slot + 1;
            }
        }
        o += len;
    }
    v->n_blocks = n_setups;
}

const char *verify_one(const gk_raw_code_t *rc, size_t n_closed, const gk_module_constants_t *c,
                       int16_t *child_cells, size_t *offset) {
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
    // The activation record counts its slots and blocks in 16 bits.
    if (pre.n_state > 0xffff || pre.n_exc_stack > 0xffff || pre.n_def_pos_args > pre.n_pos_args) {
        return "signature out of range";
    }
    const uint8_t *cells = info + pre.n_info;
    const uint8_t *code = cells + pre.n_cell;
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    if (code >= end) {
        return "no opcodes";
    }
    verify_state_t v{};
    v.rc = rc;
    v.constants = c;
    v.code = code;
    v.code_len = size_t(end - code);
    v.n_state = pre.n_state;
    v.child_cells = child_cells;
    size_t n_args = pre.n_pos_args + pre.n_kwonly_args + ((pre.scope_flags & GK_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                    ((pre.scope_flags & GK_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    size_t max_slot = n_args;
    for (size_t i = 0; i < pre.n_cell; ++i) {
        if (size_t(cells[i]) + 1 > max_slot) {
            max_slot = size_t(cells[i]) + 1;
        }
    }

    // The work arrays may collect and raise MemoryError like any other
    // allocation: a full heap is no fault of the code being verified.
    size_t bits = (v.code_len + 7) / 8;
    uint8_t *starts = m_new(uint8_t, 2 * bits);
    v.leader_bits = starts + bits;
    set_bit(v.leader_bits, 0);
    scan(&v, starts, &max_slot, false);
    if (v.error == nullptr && max_slot > v.n_state) {
        fail(&v, 0, "stack and locals exceed n_state");
    }
    if (v.error == nullptr && v.n_blocks > MAX_BLOCKS) {
        fail(&v, 0, "too many exception blocks");
    }
    if (v.error != nullptr) {
        m_free(starts);
        *offset = v.error_offset;
        return v.error;
    }
    // Leaders must start instructions; a jump to one that does not is
    // reported by the instruction that jumps.
    for (size_t i = 0; i < v.code_len; ++i) {
        if (bit(v.leader_bits, i)) {
            if (bit(starts, i)) {
                v.n_leaders += 1;
            } else {
                v.leader_bits[i >> 3] = uint8_t(v.leader_bits[i >> 3] & ~(1 << (i & 7)));
            }
        }
    }
    v.n_locals = max_slot;
    v.cap = v.n_state - v.n_locals;
    // No state holds more blocks than there are SETUPs: each is open once.
    v.n_exc = pre.n_exc_stack < v.n_blocks ? pre.n_exc_stack : v.n_blocks;
    v.rec = 2 + v.n_exc + v.cap + v.n_locals;
    v.setups = m_new(uint32_t, v.n_blocks + 1);
    v.blocks = m_new(block_t, v.n_blocks + 1);
    memset(starts, 0, bits);
    scan(&v, starts, &max_slot, true);
    v.leaders = m_new(uint32_t, v.n_leaders);
    for (size_t i = 0, n = 0; i < v.code_len; ++i) {
        if (bit(v.leader_bits, i)) {
            v.leaders[n++] = uint32_t(i);
        }
    }
    v.states = m_new(uint16_t, m_mul_size(v.n_leaders + 3, v.rec));
    v.cur = v.states + v.n_leaders * v.rec;
    v.tmp = v.cur + v.rec;
    v.chain = v.tmp + v.rec;
    for (size_t i = 0; i < v.n_leaders; ++i) {
        record(&v, i)[0] = UNREACHED;
    }
    v.queued = m_new(uint8_t, v.n_leaders);
    v.consumer = m_new(uint16_t, v.n_leaders);
    v.work = m_new(uint32_t, v.n_leaders);

    // The entry state: arguments (a closure's cells first) and cell
    // variables set, every other local null, the stack and blocks empty.
    uint16_t *s = v.cur;
    s[0] = 0;
    s[1] = 0;
    kind_t *locals = locals_of(&v, s);
    for (size_t i = 0; i < v.n_locals; ++i) {
        locals[i] = i < n_args ? (i < n_closed && i < pre.n_pos_args ? kind_t(K_CELL) : kind_t(K_OBJ)) : kind_t(K_NULL);
    }
    for (size_t i = 0; i < pre.n_cell; ++i) {
        locals[cells[i]] = K_CELL;
    }
    reach(&v, 0, 0, s);

    while (v.n_work > 0 && v.error == nullptr) {
        size_t leader = v.work[--v.n_work];
        v.queued[leader] = 0;
        memcpy(v.cur, record(&v, leader), v.rec * sizeof(uint16_t));
        v.cur_heavy = heavy_slots(&v, v.cur);
        size_t o = v.leaders[leader];
        for (;;) {
            size_t next;
            if (!step(&v, o, &next)) {
                break;
            }
            if (bit(v.leader_bits, next)) {
                reach(&v, o, next, v.cur);
                break;
            }
            o = next;
        }
    }

    m_free(starts);
    m_free(v.setups);
    m_free(v.blocks);
    m_free(v.leaders);
    m_free(v.states);
    m_free(v.queued);
    m_free(v.consumer);
    m_free(v.work);
    m_free(v.chains);
    *offset = v.error_offset;
    return v.error;
}

const char *verify_tree(const gk_raw_code_t *rc, size_t n_closed, const gk_module_constants_t *constants,
                        size_t *offset) {
    int16_t *child_cells = m_new(int16_t, rc->n_children + 1);
    for (size_t i = 0; i < rc->n_children; ++i) {
        child_cells[i] = -1;
    }
    const char *error = verify_one(rc, n_closed, constants, child_cells, offset);
    for (size_t i = 0; error == nullptr && i < rc->n_children; ++i) {
        if (rc->children[i] == nullptr) {
            error = "missing child";
            break;
        }
        // A child no instruction makes never runs; it is checked as a plain function.
        error = verify_tree(rc->children[i], child_cells[i] < 0 ? 0 : size_t(child_cells[i]), constants, offset);
    }
    m_free(child_cells);
    return error;
}

} // namespace

const char *gk_bytecode_verify(const gk_raw_code_t *rc, const gk_module_constants_t *constants, size_t *offset) {
    size_t where = 0;
    const char *error = verify_tree(rc, 0, constants, &where);
    if (offset != nullptr) {
        *offset = where;
    }
    return error;
}
