// The bytecode emitter (see py/emit.h for the passes).
//
// A function block is laid out as [code info][cell list][opcodes]: the code
// info is the signature, the size bytes, the name, the argument names and the
// line table (which grows while opcodes are emitted); label offsets and jump
// distances are counted within the opcodes only. Until pass 4 nothing is
// stored: writes go to a scratch buffer and only the offsets advance.
//
// Jump sizing keeps every size monotone. In pass 2 every jump is long. From
// pass 3 on a jump is made short when its distance fits, computed from the
// label offsets then known: a backward label holds its offset in this pass,
// a forward label the offset of the previous pass, which is never smaller
// than its final one, so a short jump always reaches. Once short, a jump
// stays short (its bit in `jump_short`): the code between a jump and its
// label only shrinks, so its distance never grows. Label offsets therefore
// only decrease, and pass 4 is repeated until they stop moving.
#include <cstring>

#include "py/emit.h"
#include "py/emitglue.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

// Turns the compiler's calls, one per instruction, into bytes for one scope, running the same call
// sequence once per pass. An instruction function works out its stack effect and operand and hands
// them to a `write_*` helper, which updates the tracked depth, drops the bytes if the code is
// dead, and otherwise reserves space through `write_bytecode`. The passes communicate through
// `emit_t`: label offsets, short-jump bits, section sizes and child counts left by one pass are
// read by the next. The call order must therefore be identical in every pass, since jumps and
// child functions are recognised purely by their running number.
constexpr size_t DUMMY_DATA_SIZE = 16;
// The largest `size_t`, so the check in `gk_emit_bc_label_assign` that offsets never grow also
// holds for a label that has no offset yet.
constexpr size_t LABEL_UNSET = size_t(-1);

// State of the one emitter. Fields fall into those reset by each `gk_emit_bc_start_pass`, such as
// the write positions, and those carried from pass to pass within a scope, such as
// `label_offsets`, `jump_short` and the sizes.
struct emit_t {
    gk_emit_common_t *emit_common;
    pass_kind_t pass;
    bool suppress;      // dead code: nothing written until the next label
    bool jump_overflow; // a jump did not fit its long form in this pass
    int stack_size;
    scope_t *scope;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    // Has `max_num_labels + 1` entries and is reused for every scope; start of pass 2 marks them
    // all unset.
    size_t *label_offsets;

    size_t n_jumps;     // jumps emitted so far in this pass
    size_t jump_alloc;  // bits in jump_short
    uint8_t *jump_short;

    size_t prelude_len;      // signature + size bytes in this pass
    size_t code_info_offset; // write position in the code info
    size_t code_info_size;   // from the previous pass
    size_t bytecode_offset;
    size_t bytecode_size;
    // Bytes of code info after the prelude, measured at the end of a pass and encoded in the size
    // bytes of the next one.
    size_t n_info;
    size_t n_cell;
    uint8_t *code_base;
    size_t code_alloc;

    // Child functions counted in pass 2; fixes the length of the child table allocated after pass
    // 3.
    uint16_t n_children;

    uint8_t dummy_data[DUMMY_DATA_SIZE];
};

// ---- shared tables ----

size_t gk_emit_common_use_qstr(gk_emit_common_t *ec, qstr qst) {
    gk_map_elem_t *elem = gk_map_lookup(&ec->qstr_map, GK_OBJ_NEW_QSTR(qst), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry the lookup has just added. `used` already counts it, so the
    // third name sees 3 and gets index 2.
    if (elem->value == GK_OBJ_NULL) {
        elem->value = GK_OBJ_NEW_SMALL_INT(ec->qstr_map.used - 1);
    }
    return size_t(GK_OBJ_SMALL_INT_VALUE(elem->value));
}

// Decides whether two constants may share a table slot. Ordinary equality is too loose here: 1 and
// True compare equal in Python but must remain distinct constants.
static bool strictly_equal(gk_obj_t a, gk_obj_t b) {
    if (a == b) {
        return true;
    }
    // Immediate words (small ints, qstrs, floats, constants) are equal only
    // as the same word; -0.0 and 0.0 differ in their bits.
    if (!gk_obj_is_obj(a) || !gk_obj_is_obj(b)) {
        return false;
    }
    // Must come before the value comparison at the end, which could call objects of different
    // types equal.
    if (gk_obj_get_type(a) != gk_obj_get_type(b)) {
        return false;
    }
    if (gk_obj_is_exact_type(a, &gk_type_tuple)) {
        // Constant tuples nest to any depth (the parser folds them without
        // recursion), so the comparison checks the depth.
        gk_cstack_check();
        size_t na, nb;
        gk_obj_t *ia, *ib;
        gk_obj_tuple_get(a, &na, &ia);
        gk_obj_tuple_get(b, &nb, &ib);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            // Items go through the same strict test, so (1,) and (True,) get separate entries.
            if (!strictly_equal(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    return gk_obj_equal(a, b);
}

// Searches the table linearly and appends on a miss. Indices never change once given out, so a
// later pass finds the same object at the same index and the operand keeps its length.
size_t gk_emit_common_use_const_obj(gk_emit_common_t *ec, gk_obj_t obj) {
    for (size_t i = 0; i < ec->const_obj_len; ++i) {
        if (strictly_equal(ec->const_obj_list[i], obj)) {
            return i;
        }
    }
    if (ec->const_obj_len == ec->const_obj_alloc) {
        // Capacity goes 0, 4, 12, 28, so the added 4 also gets an empty table started.
        size_t new_alloc = ec->const_obj_alloc * 2 + 4;
        ec->const_obj_list = m_renew(gk_obj_t, ec->const_obj_list, ec->const_obj_alloc, new_alloc);
        ec->const_obj_alloc = new_alloc;
    }
    ec->const_obj_list[ec->const_obj_len] = obj;
    return ec->const_obj_len++;
}

// ---- life cycle ----

emit_t *emit_bc_new(gk_emit_common_t *emit_common) {
    emit_t *emit = m_new_obj(emit_t);
    emit->emit_common = emit_common;
    return emit;
}

// Has to run before the first pass 2, which fills the array. The number must cover the scope with
// the most labels, because the array is not resized per scope.
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = (size_t *)m_malloc_without_collect(m_mul_size(max_num_labels + 1, sizeof(size_t)));
}

void emit_bc_free(emit_t *emit) {
    // The code block and child table are not released here, as a finished scope has passed them to
    // its raw code.
    m_free(emit->label_offsets);
    m_free(emit->jump_short);
    m_free(emit);
}

// ---- writing ----

static uint8_t *write_code_info(emit_t *emit, size_t n) {
    size_t at = emit->code_info_offset;
    // The position advances in every pass, which is how the sizing passes obtain their totals
    // without storing anything.
    emit->code_info_offset += n;
    if (emit->pass < GK_PASS_EMIT) {
        return emit->dummy_data;
    }
    GK_ASSERT(emit->code_info_offset <= emit->code_info_size);
    return emit->code_base + at;
}

static uint8_t *write_bytecode(emit_t *emit, size_t n) {
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass < GK_PASS_EMIT) {
        return emit->dummy_data;
    }
    GK_ASSERT(emit->code_info_size + emit->n_cell + emit->bytecode_offset <= emit->code_alloc);
    // The opcodes start after the code info as sized by the previous pass. If that size turns out
    // different, these bytes are in the wrong place and `gk_emit_bc_end_pass` asks for another
    // pass.
    return emit->code_base + emit->code_info_size + emit->n_cell + at;
}

static void write_code_info_uint(emit_t *emit, size_t value) {
    uint8_t buf[8];
    // Encoded into a local buffer first, because the length has to be known before space is
    // reserved.
    size_t n = gk_encode_uint(buf, value);
    memcpy(write_code_info(emit, n), buf, n);
}

static void write_code_info_qstr(emit_t *emit, qstr qst) {
    write_code_info_uint(emit, gk_emit_common_use_qstr(emit->emit_common, qst));
}

static void write_op(emit_t *emit, uint8_t op, int stack) {
    // The depth is tracked in dead code too, so that it is right again when a label makes the code
    // live.
    gk_emit_bc_adjust_stack_size(emit, stack);
    if (!emit->suppress) {
        *write_bytecode(emit, 1) = op;
    }
}

static void write_op_uint(emit_t *emit, uint8_t op, int stack, size_t arg) {
    gk_emit_bc_adjust_stack_size(emit, stack);
    if (!emit->suppress) {
        uint8_t buf[8];
        buf[0] = op;
        size_t n = 1 + gk_encode_uint(buf + 1, arg);
        memcpy(write_bytecode(emit, n), buf, n);
    }
}

static void write_op_qstr(emit_t *emit, uint8_t op, int stack, qstr qst) {
    // The qstr is entered in the table even in dead code, so the table does
    // not depend on which pass first reaches a name.
    size_t index = emit->pass == GK_PASS_SCOPE ? 0 : gk_emit_common_use_qstr(emit->emit_common, qst);
    write_op_uint(emit, op, stack, index);
}

static bool jump_is_short(emit_t *emit, size_t index) {
    // One bit per jump: jump 10 is bit 2 of byte 1. A number beyond the array counts as not short.
    return index < emit->jump_alloc && (emit->jump_short[index >> 3] >> (index & 7)) & 1;
}

static void write_jump(emit_t *emit, uint8_t op, int stack, size_t label, int extra = -1) {
    // Writes a jump as opcode, distance and optional `extra` byte. The distance takes one byte
    // with the top bit clear, or two with the top bit of the first set, so the reader can tell the
    // forms apart.
    gk_emit_bc_adjust_stack_size(emit, stack);
    // Counted before the early return, so dead jumps also use up a number and a jump keeps its bit
    // in `jump_short` through all passes.
    size_t index = emit->n_jumps++;
    if (emit->suppress || emit->pass == GK_PASS_SCOPE) {
        return;
    }
    // Only opcodes of this format may jump backward; the others store a plain forward distance.
    bool is_signed = gk_bc_opcode_info(op).format == GK_BC_FMT_JUMP_S;
    size_t cur = emit->bytecode_offset;
    gk_int_t dest = gk_int_t(emit->label_offsets[label]);
    bool make_short = false;
    if (emit->pass >= GK_PASS_CODE_SIZE) {
        // A jump already marked short is not measured again, so it cannot switch back to the long
        // form and make the code grow.
        if (jump_is_short(emit, index)) {
            make_short = true;
        } else if (emit->label_offsets[label] != LABEL_UNSET) {
            // Distances count from the end of the distance bytes, so a short jump is measured from
            // `cur + 2`. A forward jump at 10 to label offset 50 gives 38.
            gk_int_t rel = dest - gk_int_t(cur + 2);
            make_short = is_signed ? rel >= -0x40 && rel < 0x40 : rel >= 0 && rel < 0x80;
            if (make_short && index < emit->jump_alloc) {
                emit->jump_short[index >> 3] |= uint8_t(1 << (index & 7));
            }
        }
    }
    uint8_t buf[4];
    size_t n;
    buf[0] = op;
    if (make_short) {
        gk_int_t rel = dest - gk_int_t(cur + 2);
        // The bias keeps a signed distance in 0 to 0x7f. A jump at 100 back to 80 has distance -22
        // and is stored as 42.
        buf[1] = uint8_t(is_signed ? rel + 0x40 : rel);
        n = 2;
    } else {
        // In pass 2 forward labels have no offset yet, and only the length matters, so the
        // distance is taken as 0.
        gk_int_t rel = emit->pass >= GK_PASS_CODE_SIZE ? dest - gk_int_t(cur + 3) : 0;
        if (is_signed) {
            // The long form's bias, giving a reach of -0x4000 to 0x3fff. A jump at 300 back to 80
            // has distance -223, becomes 16161, and is written as 0xa1, 0x7e.
            rel += 0x4000;
        }
        if (rel < 0 || rel > 0x7fff) {
            // Only recorded, not raised, since the distance may still shrink in a later pass. The
            // zero just lets encoding go on; `gk_emit_bc_end_pass` raises once the sizes are
            // stable.
            emit->jump_overflow = true;
            rel = 0;
        }
        buf[1] = uint8_t(0x80 | (rel & 0x7f));
        buf[2] = uint8_t(rel >> 7);
        n = 3;
    }
    if (extra >= 0) {
        // Follows the distance bytes and is not counted in the distance, so a reader must take the
        // target before stepping over it.
        buf[n++] = uint8_t(extra);
    }
    memcpy(write_bytecode(emit, n), buf, n);
}

// ---- passes ----

void gk_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    // Resets the per-pass state, then writes the prelude, names and cell list, so it must run
    // before any instruction of the pass. The cell count it leaves in `n_cell` is part of the
    // address of each opcode.
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->jump_overflow = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->n_jumps = 0;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    emit->emit_common->ct_cur_child = 0;
    if (pass == GK_PASS_SCOPE) {
        return;
    }
    // First sizing pass of a scope: everything learned about the previous scope is discarded.
    if (pass == GK_PASS_STACK_SIZE) {
        for (size_t i = 0; i <= emit->max_num_labels; ++i) {
            emit->label_offsets[i] = LABEL_UNSET;
        }
        m_free(emit->jump_short);
        emit->jump_short = nullptr;
        emit->jump_alloc = 0;
        // The old block is dropped without freeing, because `gk_emit_bc_end_pass` gave it to the
        // previous scope's raw code. The same holds for `children` below.
        emit->code_base = nullptr;
        emit->code_alloc = 0;
        emit->n_info = 0;
        emit->n_children = 0;
        emit->emit_common->children = nullptr;
    }

    // Signature and size bytes.
    size_t n_state = scope->num_locals + scope->stack_size;
    if (n_state == 0) {
        n_state = 1;
    }
    uint8_t buf[24];
    // Uses what earlier passes found: the stack size is final only after pass 2, and flags set by
    // instructions reach the signature in the pass after they are set.
    size_t n = gk_encode_signature(buf, n_state, scope->exc_stack_size, scope->scope_flags & GK_SCOPE_FLAG_ALL_SIG,
                                   scope->num_pos_args, scope->num_kwonly_args, scope->num_def_pos_args);
    // The sizes precede the data they describe, so `n_info` comes from the previous pass, and from
    // 0 in pass 2.
    n += gk_encode_size(buf + n, emit->n_info, emit->n_cell);
    memcpy(write_code_info(emit, n), buf, n);
    emit->prelude_len = n;

    // Name and argument names; a cell passed as a leading argument has no
    // name a caller could give, so it is "*".
    write_code_info_qstr(emit, scope->simple_name);
    // Parameters occupy the first local slots, so slot `i` is matched to the parameter whose
    // `local_num` is `i`.
    for (size_t i = 0; i < size_t(scope->num_pos_args + scope->num_kwonly_args); ++i) {
        qstr qst = GK_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        write_code_info_qstr(emit, qst);
    }

    // Cell list: every cell's slot, in identifier order (checked to fit a
    // byte by the compiler).
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (pass == GK_PASS_EMIT) {
                // Placed by the previous pass's code info size; if that size changes, the repeated
                // pass writes the list again at its new place.
                emit->code_base[emit->code_info_size + n_cell] = uint8_t(id->local_num);
            }
            ++n_cell;
        }
    }
    emit->n_cell = n_cell;
}

// Closes a pass by turning its write positions into the sizes used by the next. A false result
// after pass 4 means that pass 4 has to be run again.
bool gk_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == GK_PASS_SCOPE) {
        return true;
    }
    // Pushes and pops must balance over the whole scope, dead code included; a wrong stack effect
    // in any instruction shows up here.
    GK_ASSERT(emit->stack_size == 0);
    emit->n_info = emit->code_info_offset - emit->prelude_len;
    if (emit->pass == GK_PASS_STACK_SIZE) {
        emit->jump_alloc = emit->n_jumps;
        // The added byte keeps the buffer non-empty for a scope without jumps. Clearing it makes
        // every jump start out long.
        emit->jump_short = (uint8_t *)m_malloc_without_collect(emit->jump_alloc / 8 + 1);
        memset(emit->jump_short, 0, emit->jump_alloc / 8 + 1);
        emit->n_children = emit->emit_common->ct_cur_child;
    }
    if (emit->pass == GK_PASS_CODE_SIZE) {
        // The size bytes may grow by one when n_info crosses a 6-bit step,
        // so leave room for that.
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // Allocated once and kept for all repeats of pass 4, which is possible because the opcodes
        // can only get shorter after this point.
        emit->code_alloc = emit->code_info_size + 4 + emit->n_cell + emit->bytecode_size;
        emit->code_base = (uint8_t *)m_malloc_without_collect(emit->code_alloc);
        // Allocated only now, as entries are stored in pass 4 alone; the extra element avoids an
        // empty allocation.
        emit->emit_common->children = m_new(gk_raw_code_t *, emit->n_children + 1);
        return false;
    }
    if (emit->pass == GK_PASS_EMIT) {
        // Comparing the bytecode totals is enough to know the jumps have settled: jumps only
        // shrink, so an equal total means none did, and the forward label offsets used in this
        // pass were the final ones.
        if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size) {
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            GK_ASSERT(emit->code_info_size + emit->n_cell + emit->bytecode_size <= emit->code_alloc);
            return false;
        }
        if (emit->jump_overflow) {
            gk_raise_RuntimeError(GK_ERROR_TEXT("bytecode overflow"));
        }
        // From here the raw code holds the block and the child table, so the emitter must not
        // write to them again.
        gk_emit_glue_assign_bytecode(emit->scope->raw_code, emit->code_base,
                                     emit->code_info_size + emit->n_cell + emit->bytecode_size,
                                     emit->emit_common->children, emit->n_children, emit->scope->scope_flags);
        return true;
    }
    return false;
}

bool gk_emit_bc_last_emit_was_return_value(emit_t *emit) { return emit->suppress; }

void gk_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == GK_PASS_SCOPE) {
        return;
    }
    // The recorded maximum is raised in pass 2 only; later passes track the depth but leave the
    // frame size alone.
    emit->stack_size += delta;
    if (emit->pass == GK_PASS_STACK_SIZE && emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = uint16_t(emit->stack_size);
    }
}

int gk_emit_bc_get_stack_size(emit_t *emit) { return emit->stack_size; }

void gk_emit_bc_set_source_line(emit_t *emit, size_t line) {
    // The table can only step forward. Code for an earlier line, and code at optimisation level 3
    // or above, adds no entry and stays attributed to the last recorded line.
    if (GK_STATE_VM(gk_optimise_value) >= 3 || line <= emit->last_source_line || emit->pass == GK_PASS_SCOPE) {
        return;
    }
    size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines = line - emit->last_source_line;
    do {
        uint8_t buf[2];
        // Each step takes what it can encode off both counts, so a large gap becomes several
        // entries.
        size_t n = gk_encode_line_step(buf, &bytes, &lines);
        memcpy(write_code_info(emit, n), buf, n);
    } while (bytes > 0 || lines > 0);
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

void gk_emit_bc_label_assign(emit_t *emit, size_t label) {
    // A label may be reached by a jump, so the code after it is live even when the instruction
    // before it ended the flow.
    emit->suppress = false;
    if (emit->pass == GK_PASS_SCOPE) {
        return;
    }
    GK_ASSERT(label < emit->max_num_labels);
    if (emit->pass > GK_PASS_STACK_SIZE) {
        GK_ASSERT(emit->bytecode_offset <= emit->label_offsets[label]);
    }
    emit->label_offsets[label] = emit->bytecode_offset;
}

// ---- instructions ----

void gk_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == 0) {
        write_op_qstr(emit, GK_BC_IMPORT_NAME, -1, qst);
    } else if (kind == 1) {
        write_op_qstr(emit, GK_BC_IMPORT_FROM, 1, qst);
    } else {
        write_op(emit, GK_BC_IMPORT_STAR, -1);
    }
}

void gk_emit_bc_load_const_tok(emit_t *emit, size_t tok) {
    switch (tok) {
        case GK_TOKEN_KW_FALSE: write_op(emit, GK_BC_LOAD_CONST_FALSE, 1); break;
        case GK_TOKEN_KW_NONE: write_op(emit, GK_BC_LOAD_CONST_NONE, 1); break;
        case GK_TOKEN_KW_TRUE: write_op(emit, GK_BC_LOAD_CONST_TRUE, 1); break;
        case GK_TOKEN_KW___DEBUG__:
            // `__debug__` is decided at compile time and is true only at optimisation level 0.
            write_op(emit, GK_STATE_VM(gk_optimise_value) == 0 ? GK_BC_LOAD_CONST_TRUE : GK_BC_LOAD_CONST_FALSE, 1);
            break;
        default: // ELLIPSIS
            gk_emit_bc_load_const_obj(emit, gk_const_ellipsis);
            break;
    }
}

void gk_emit_bc_load_const_small_int(emit_t *emit, gk_int_t arg) {
    // Values in this range are part of the opcode itself and take one byte; others follow a
    // separate opcode as a signed variable-length number.
    if (arg >= -GK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS &&
        arg < GK_BC_LOAD_CONST_SMALL_INT_MULTI_NUM - GK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS) {
        write_op(emit, uint8_t(GK_BC_LOAD_CONST_SMALL_INT_MULTI + GK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg), 1);
        return;
    }
    gk_emit_bc_adjust_stack_size(emit, 1);
    if (!emit->suppress) {
        uint8_t buf[8];
        buf[0] = GK_BC_LOAD_CONST_SMALL_INT;
        size_t n = 1 + gk_encode_sint(buf + 1, arg);
        memcpy(write_bytecode(emit, n), buf, n);
    }
}

void gk_emit_bc_load_const_str(emit_t *emit, qstr qst) { write_op_qstr(emit, GK_BC_LOAD_CONST_STRING, 1, qst); }

void gk_emit_bc_load_const_obj(emit_t *emit, gk_obj_t obj) {
    // Set in every pass, including pass 1, so the flag is already known when the later passes
    // start.
    emit->scope->scope_flags |= GK_SCOPE_FLAG_HASCONSTS;
    // Like a name, the constant is entered even from dead code, which keeps the table the same in
    // each pass.
    size_t index = emit->pass == GK_PASS_SCOPE ? 0 : gk_emit_common_use_const_obj(emit->emit_common, obj);
    write_op_uint(emit, GK_BC_LOAD_CONST_OBJ, 1, index);
}

void gk_emit_bc_load_null(emit_t *emit) { write_op(emit, GK_BC_LOAD_NULL, 1); }

void gk_emit_bc_load_local(emit_t *emit, qstr, size_t local_num, int kind) {
    if (kind == GK_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < GK_BC_FAST_MULTI_NUM) {
            write_op(emit, uint8_t(GK_BC_LOAD_FAST_MULTI + local_num), 1);
        } else {
            write_op_uint(emit, GK_BC_LOAD_FAST_N, 1, local_num);
        }
    } else {
        write_op_uint(emit, GK_BC_LOAD_DEREF, 1, local_num);
    }
}

void gk_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    write_op_qstr(emit, kind == GK_EMIT_IDOP_GLOBAL_NAME ? GK_BC_LOAD_NAME : GK_BC_LOAD_GLOBAL, 1, qst);
}

void gk_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    // Both forms leave two slots, the method and its self, for `gk_emit_bc_call_method`. A plain
    // lookup turns one object into two; the super form turns three slots into two.
    write_op_qstr(emit, is_super ? GK_BC_LOAD_SUPER_METHOD : GK_BC_LOAD_METHOD, is_super ? -1 : 1, qst);
}

void gk_emit_bc_load_build_class(emit_t *emit) { write_op(emit, GK_BC_LOAD_BUILD_CLASS, 1); }

void gk_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == 0) {
        write_op(emit, GK_BC_LOAD_SUBSCR, -1);
    } else {
        if (kind == 2) {
            // Deletion is a store of null. Rotating moves the null below the object and index,
            // where the store expects its value, so the net effect is -2.
            gk_emit_bc_load_null(emit);
            gk_emit_bc_rot_three(emit);
        }
        write_op(emit, GK_BC_STORE_SUBSCR, -3);
    }
}

void gk_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == 0) {
        write_op_qstr(emit, GK_BC_LOAD_ATTR, 0, qst);
    } else {
        if (kind == 2) {
            // Same scheme with one operand fewer: the null goes below the object, and the net
            // effect is -1.
            gk_emit_bc_load_null(emit);
            gk_emit_bc_rot_two(emit);
        }
        write_op_qstr(emit, GK_BC_STORE_ATTR, -2, qst);
    }
}

void gk_emit_bc_store_local(emit_t *emit, qstr, size_t local_num, int kind) {
    if (kind == GK_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < GK_BC_FAST_MULTI_NUM) {
            write_op(emit, uint8_t(GK_BC_STORE_FAST_MULTI + local_num), -1);
        } else {
            write_op_uint(emit, GK_BC_STORE_FAST_N, -1, local_num);
        }
    } else {
        write_op_uint(emit, GK_BC_STORE_DEREF, -1, local_num);
    }
}

void gk_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    write_op_qstr(emit, kind == GK_EMIT_IDOP_GLOBAL_NAME ? GK_BC_STORE_NAME : GK_BC_STORE_GLOBAL, -1, qst);
}

void gk_emit_bc_delete_local(emit_t *emit, qstr, size_t local_num, int kind) {
    write_op_uint(emit, kind == GK_EMIT_IDOP_LOCAL_FAST ? GK_BC_DELETE_FAST : GK_BC_DELETE_DEREF, 0, local_num);
}

void gk_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    write_op_qstr(emit, kind == GK_EMIT_IDOP_GLOBAL_NAME ? GK_BC_DELETE_NAME : GK_BC_DELETE_GLOBAL, 0, qst);
}

void gk_emit_bc_dup_top(emit_t *emit) { write_op(emit, GK_BC_DUP_TOP, 1); }
void gk_emit_bc_dup_top_two(emit_t *emit) { write_op(emit, GK_BC_DUP_TOP_TWO, 2); }
void gk_emit_bc_pop_top(emit_t *emit) { write_op(emit, GK_BC_POP_TOP, -1); }
void gk_emit_bc_rot_two(emit_t *emit) { write_op(emit, GK_BC_ROT_TWO, 0); }
void gk_emit_bc_rot_three(emit_t *emit) { write_op(emit, GK_BC_ROT_THREE, 0); }

void gk_emit_bc_jump(emit_t *emit, size_t label) {
    write_jump(emit, GK_BC_JUMP, 0, label);
    // Nothing can fall through an unconditional jump, so what follows is dropped until a label is
    // assigned.
    emit->suppress = true;
}

void gk_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    write_jump(emit, cond ? GK_BC_POP_JUMP_IF_TRUE : GK_BC_POP_JUMP_IF_FALSE, -1, label);
}

void gk_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The -1 describes the fall-through path, where the value is popped. In `a or b` the depth
    // goes 1, 0 and back to 1 after `b`, matching the taken jump, which keeps its value.
    write_jump(emit, cond ? GK_BC_JUMP_IF_TRUE_OR_POP : GK_BC_JUMP_IF_FALSE_OR_POP, -1, label);
}

void gk_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    // The top bit of the 16-bit label carries the break flag, so real label numbers must stay
    // below 0x8000.
    size_t target = label & ~size_t(GK_EMIT_BREAK_FROM_FOR);
    if (except_depth == 0) {
        if (label & GK_EMIT_BREAK_FROM_FOR) {
            // Leaving a for loop: drop its iterator slots first. The code
            // that follows (dead, or the loop's own) still has them.
            for (int i = 0; i < 4; ++i) {
                gk_emit_bc_pop_top(emit);
            }
            gk_emit_bc_adjust_stack_size(emit, 4);
        }
        gk_emit_bc_jump(emit, target);
        return;
    }
    // The depth shares its byte with the break flag in the top bit: a break out of two blocks is
    // stored as 0x82.
    GK_ASSERT(except_depth < 0x80);
    write_jump(emit, GK_BC_UNWIND_JUMP, 0, target,
               int(except_depth | ((label & GK_EMIT_BREAK_FROM_FOR) ? 0x80 : 0)));
    emit->suppress = true;
}

void gk_emit_bc_setup_block(emit_t *emit, size_t label, gk_emit_setup_block_kind_t kind) {
    // Indexed by `kind`, so the order must follow the values of `gk_emit_setup_block_kind_t`.
    static const uint8_t ops[] = {GK_BC_SETUP_WITH, GK_BC_SETUP_EXCEPT, GK_BC_SETUP_FINALLY};
    write_jump(emit, ops[kind], kind == GK_EMIT_SETUP_BLOCK_WITH ? 2 : 0, label);
    // Room for what a handler run as a continuation finds above the block's
    // saved stack position: a return value or jump destination and a marker.
    gk_emit_bc_adjust_stack_size(emit, 2);
    gk_emit_bc_adjust_stack_size(emit, -2);
}

void gk_emit_bc_with_cleanup(emit_t *emit, size_t) {
    // The exit method is called with three arguments above (exit, self).
    gk_emit_bc_adjust_stack_size(emit, 2);
    write_op(emit, GK_BC_WITH_CLEANUP, -4);
}

void gk_emit_bc_end_finally(emit_t *emit) { write_op(emit, GK_BC_END_FINALLY, -1); }

void gk_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    // The iterator buffer takes the place of the iterable, hence one less than its slot count.
    // Without the buffer, one object simply replaces another.
    write_op(emit, use_stack ? GK_BC_GET_ITER_STACK : GK_BC_GET_ITER,
             use_stack ? int(GK_OBJ_ITER_BUF_NSLOTS) - 1 : 0);
}

void gk_emit_bc_for_iter(emit_t *emit, size_t label) { write_jump(emit, GK_BC_FOR_ITER, 1, label); }

// Writes no code. It only corrects the tracked depth at the loop's exit, where the iterator slots
// are already gone; a break, for example, has popped them itself.
void gk_emit_bc_for_iter_end(emit_t *emit) { gk_emit_bc_adjust_stack_size(emit, -int(GK_OBJ_ITER_BUF_NSLOTS)); }

void gk_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool) {
    write_jump(emit, GK_BC_POP_EXCEPT_JUMP, 0, label);
    emit->suppress = true;
}

// The operator's value is added to the opcode base, so the order of the enum is part of the
// bytecode format.
void gk_emit_bc_unary_op(emit_t *emit, gk_unary_op_t op) { write_op(emit, uint8_t(GK_BC_UNARY_OP_MULTI + op), 0); }

void gk_emit_bc_binary_op(emit_t *emit, gk_binary_op_t op) {
    bool invert = false;
    // The negated operators have no opcode of their own: `a not in b` becomes the IN operation
    // followed by NOT.
    if (op == GK_BINARY_OP_NOT_IN) {
        invert = true;
        op = GK_BINARY_OP_IN;
    } else if (op == GK_BINARY_OP_IS_NOT) {
        invert = true;
        op = GK_BINARY_OP_IS;
    }
    write_op(emit, uint8_t(GK_BC_BINARY_OP_MULTI + op), -1);
    if (invert) {
        gk_emit_bc_unary_op(emit, GK_UNARY_OP_NOT);
    }
}

void gk_emit_bc_build(emit_t *emit, size_t n_args, gk_emit_build_kind_t kind) {
    static const uint8_t ops[] = {GK_BC_BUILD_TUPLE, GK_BC_BUILD_LIST, GK_BC_BUILD_MAP, GK_BC_BUILD_SET,
                                  GK_BC_BUILD_SLICE};
    // A map takes no items from the stack, as `gk_emit_bc_store_map` adds them later, so it is a
    // plain push. The others replace their items by one object: a tuple of three gives -2, an
    // empty one +1.
    int stack = kind == GK_EMIT_BUILD_MAP ? 1 : 1 - int(n_args);
    write_op_uint(emit, ops[kind], stack, n_args);
}

void gk_emit_bc_store_map(emit_t *emit) { write_op(emit, GK_BC_STORE_MAP, -2); }

void gk_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    size_t k, depth = collection_stack_index;
    int stack;
    if (kind == SCOPE_LIST_COMP) {
        k = 0;
        stack = -1;
    } else if (kind == SCOPE_DICT_COMP) {
        k = 1;
        stack = -2;
        ++depth; // counted from the key, the value below it
    } else {
        k = 2;
        stack = -1;
    }
    // The low two bits select the collection kind and the rest is the depth. A dict comprehension
    // with index 3 gives depth 4 and operand 17; a list with the same index gives 12.
    write_op_uint(emit, GK_BC_STORE_COMP, stack, depth << 2 | k);
}

void gk_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    write_op_uint(emit, GK_BC_UNPACK_SEQUENCE, int(n_args) - 1, n_args);
}

void gk_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // The sequence is replaced by the left items, one list and the right items. For `a, *b, c, d`
    // that is +3 with operand 0x201; `n_left` must fit in the low byte.
    write_op_uint(emit, GK_BC_UNPACK_EX, int(n_left + n_right), n_left | n_right << 8);
}

static size_t next_child(emit_t *emit, scope_t *scope) {
    gk_emit_common_t *ec = emit->emit_common;
    // Advanced in every pass and before any dead-code test, so a child has the same index
    // throughout and the pass 2 count covers all of them.
    size_t index = ec->ct_cur_child++;
    if (emit->pass == GK_PASS_EMIT) {
        ec->children[index] = scope->raw_code;
    }
    return index;
}

void gk_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    size_t index = next_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        write_op_uint(emit, GK_BC_MAKE_FUNCTION, 1, index);
    } else {
        // Both default slots, positional and keyword, are consumed whenever either count is
        // nonzero, so the caller must push both.
        write_op_uint(emit, GK_BC_MAKE_FUNCTION_DEFARGS, -1, index);
    }
}

void gk_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    GK_ASSERT(n_closed_over <= 255);
    size_t index = next_child(emit, scope);
    bool defargs = n_pos_defaults != 0 || n_kw_defaults != 0;
    // The closed-over cells are consumed as well: two cells give -1 without defaults and -3 with
    // them.
    int stack = defargs ? -1 - int(n_closed_over) : 1 - int(n_closed_over);
    gk_emit_bc_adjust_stack_size(emit, stack);
    if (!emit->suppress) {
        uint8_t buf[8];
        buf[0] = defargs ? GK_BC_MAKE_CLOSURE_DEFARGS : GK_BC_MAKE_CLOSURE;
        size_t n = 1 + gk_encode_uint(buf + 1, index);
        buf[n++] = uint8_t(n_closed_over);
        memcpy(write_bytecode(emit, n), buf, n);
    }
}

static void call_helper(emit_t *emit, uint8_t op, int stack, size_t n_positional, size_t n_keyword,
                        size_t star_flags) {
    // Each count has one byte of the operand: two positional and one keyword argument give 0x102.
    GK_ASSERT(n_positional <= 0xff && n_keyword <= 0xff);
    if (star_flags) {
        // The star position mask is on top.
        write_op_uint(emit, uint8_t(op + 1), stack - 1, n_positional | n_keyword << 8);
    } else {
        write_op_uint(emit, op, stack, n_positional | n_keyword << 8);
    }
}

void gk_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    // A keyword argument takes two slots, name and value. The result replaces the function, so
    // `f(a, b, k=c)` goes from five slots to one, which is -4.
    call_helper(emit, GK_BC_CALL_FUNCTION, -int(n_positional) - 2 * int(n_keyword), n_positional, n_keyword,
                star_flags);
}

void gk_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    // One more than for a function, because the method and its self both come off.
    call_helper(emit, GK_BC_CALL_METHOD, -1 - int(n_positional) - 2 * int(n_keyword), n_positional, n_keyword,
                star_flags);
}

void gk_emit_bc_return_value(emit_t *emit) {
    write_op(emit, GK_BC_RETURN_VALUE, -1);
    emit->suppress = true;
}

void gk_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static const uint8_t ops[] = {GK_BC_RAISE_LAST, GK_BC_RAISE_OBJ, GK_BC_RAISE_FROM};
    // `n_args` picks the opcode and is also the number of slots popped, so it must be 0, 1 or 2.
    write_op(emit, ops[n_args], -int(n_args));
    emit->suppress = true;
}

void gk_emit_bc_yield(emit_t *emit, int kind) {
    // Set from pass 1 on, so the scope is known to be a generator before its signature is written.
    emit->scope->scope_flags |= GK_SCOPE_FLAG_GENERATOR;
    if (kind == 0) {
        write_op(emit, GK_BC_YIELD_VALUE, 0);
    } else {
        write_op(emit, GK_BC_YIELD_FROM, -1);
    }
}

void gk_emit_bc_start_except_handler(emit_t *emit) {
    // The exception, plus room for the state of an unwinding jump.
    gk_emit_bc_adjust_stack_size(emit, 4);
}

// Leaves one of the four slots tracked, the amount `gk_emit_bc_end_finally` takes off.
void gk_emit_bc_end_except_handler(emit_t *emit) { gk_emit_bc_adjust_stack_size(emit, -3); }
