// The .gkc loader (see persistentcode.h).
//
// Reading is byte by byte; the end of input anywhere inside the file is a bad
// file. Function blocks are copied into heap blocks with a few zero bytes
// after their end, so decoding a malformed operand or prelude never reads
// outside the block; the prelude and code information are then checked
// against the real length, and the whole block (jumps, stack depth, table
// indices, child indices) by the bytecode verifier. Raw codes and tuples nest
// at most GK_PERSISTENT_MAX_DEPTH deep, so a hostile file cannot exhaust the
// C stack.
#include "py/persistentcode.h"

#include <cstring>

#include "py/bcverify.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr size_t GK_PERSISTENT_MAX_DEPTH = 32;
// Zero bytes after each function block: longer than any operand.
constexpr size_t FUN_DATA_PAD = 8;

[[noreturn]] void raise_incompatible() {
    gk_raise_ValueError(GK_ERROR_TEXT("incompatible .gkc file"));
}

uint8_t read_byte(gk_reader_t *reader) {
    gk_uint_t b = reader->readbyte(reader->data);
    if (b == GK_READER_EOF) {
        raise_incompatible();
    }
    return uint8_t(b);
}

void read_bytes(gk_reader_t *reader, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        buf[i] = read_byte(reader);
    }
}

// A vuint of at most 32 bits.
size_t read_uint(gk_reader_t *reader) {
    size_t value = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = read_byte(reader);
        if (value > (SIZE_MAX >> 7)) {
            raise_incompatible();
        }
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return value;
        }
    }
    raise_incompatible();
}

// `len` bytes into a fresh heap buffer followed by one NUL, which the file
// must also hold.
uint8_t *read_text(gk_reader_t *reader, size_t len) {
    uint8_t *buf = m_new(uint8_t, len + 1);
    read_bytes(reader, buf, len);
    if (read_byte(reader) != 0) {
        raise_incompatible();
    }
    buf[len] = 0;
    return buf;
}

qstr load_qstr(gk_reader_t *reader) {
    size_t v = read_uint(reader);
    if (v & 1) {
        if ((v >> 1) >= GK_QSTRnumber_of_static) {
            raise_incompatible();
        }
        return qstr(v >> 1);
    }
    size_t len = v >> 1;
    uint8_t *buf = read_text(reader, len);
    if (!utf8_check(buf, len)) {
        raise_incompatible();
    }
    qstr q = qstr_from_strn(reinterpret_cast<const char *>(buf), len);
    m_del(uint8_t, buf, len + 1);
    return q;
}

gk_obj_t load_obj(gk_reader_t *reader, size_t depth) {
    uint8_t type = read_byte(reader);
    switch (type) {
        case GK_PERSISTENT_OBJ_NONE: return gk_const_none;
        case GK_PERSISTENT_OBJ_FALSE: return gk_const_false;
        case GK_PERSISTENT_OBJ_TRUE: return gk_const_true;
        case GK_PERSISTENT_OBJ_ELLIPSIS: return gk_const_ellipsis;
        case GK_PERSISTENT_OBJ_TUPLE: {
            if (depth >= GK_PERSISTENT_MAX_DEPTH) {
                raise_incompatible();
            }
            size_t n = read_uint(reader);
            gk_obj_t tuple = gk_obj_new_tuple(n, nullptr);
            gk_obj_t *items = gk_obj_cast<gk_obj_tuple_t>(tuple)->items;
            for (size_t i = 0; i < n; ++i) {
                items[i] = gk_const_none;
            }
            for (size_t i = 0; i < n; ++i) {
                items[i] = load_obj(reader, depth + 1);
            }
            return tuple;
        }
        case GK_PERSISTENT_OBJ_STR:
        case GK_PERSISTENT_OBJ_BYTES:
        case GK_PERSISTENT_OBJ_INT:
        case GK_PERSISTENT_OBJ_FLOAT:
        case GK_PERSISTENT_OBJ_COMPLEX:
            break;
        default: raise_incompatible();
    }
    size_t len = read_uint(reader);
    uint8_t *buf;
    if (type == GK_PERSISTENT_OBJ_STR || type == GK_PERSISTENT_OBJ_BYTES) {
        buf = read_text(reader, len);
    } else {
        buf = m_new(uint8_t, len + 1);
        read_bytes(reader, buf, len);
        buf[len] = 0;
    }
    const char *text = reinterpret_cast<const char *>(buf);
    gk_obj_t o;
    switch (type) {
        case GK_PERSISTENT_OBJ_STR:
            if (!utf8_check(buf, len)) {
                raise_incompatible();
            }
            o = gk_obj_new_str(text, len);
            break;
        case GK_PERSISTENT_OBJ_BYTES: o = gk_obj_new_bytes(buf, len); break;
        case GK_PERSISTENT_OBJ_INT: o = gk_parse_num_integer(text, len, 10, nullptr); break;
        case GK_PERSISTENT_OBJ_FLOAT: o = gk_parse_num_decimal(text, len, false, false, nullptr); break;
        default: o = gk_parse_num_decimal(text, len, true, false, nullptr); break;
    }
    m_del(uint8_t, buf, len + 1);
    return o;
}

// Checks what the verifier reads before the opcodes: the prelude, the name
// and argument-name indices and the cell list all lie inside the block.
void check_prelude(const uint8_t *data, size_t len) {
    const uint8_t *end = data + len;
    // The signature and size bytes: runs short enough that their fields fit
    // in a word, and inside the block.
    const uint8_t *q = data;
    uint8_t z = *q++;
    for (size_t n = 0; z & 0x80; ++n) {
        if (n == 8 || q >= end) {
            raise_incompatible();
        }
        z = *q++;
    }
    for (size_t n = 0;; ++n) {
        if (n == 5 || q >= end) {
            raise_incompatible();
        }
        z = *q++;
        if ((z & 0x80) == 0) {
            break;
        }
    }
    const uint8_t *ip = data;
    gk_bytecode_prelude_t pre;
    gk_decode_prelude(&ip, &pre);
    if (ip > end) {
        raise_incompatible();
    }
    size_t left = size_t(end - ip);
    if (pre.n_info > left || pre.n_cell > left - pre.n_info || pre.n_info + pre.n_cell == left) {
        raise_incompatible();
    }
    const uint8_t *info_end = ip + pre.n_info;
    size_t n_names = 1 + pre.n_pos_args + pre.n_kwonly_args;
    if (pre.n_pos_args > pre.n_info || pre.n_kwonly_args > pre.n_info) {
        raise_incompatible();
    }
    for (size_t i = 0; i < n_names; ++i) {
        if (ip >= info_end) {
            raise_incompatible();
        }
        ip = gk_decode_uint_skip(ip);
        if (ip > info_end) {
            raise_incompatible();
        }
    }
}

gk_raw_code_t *load_raw_code(gk_reader_t *reader, size_t depth) {
    if (depth >= GK_PERSISTENT_MAX_DEPTH) {
        raise_incompatible();
    }
    size_t kind_len = read_uint(reader);
    if ((kind_len & 3) != 0) {
        raise_incompatible();
    }
    bool has_children = (kind_len & 4) != 0;
    size_t len = kind_len >> 3;
    if (len == 0) {
        raise_incompatible();
    }
    uint8_t *data = m_new(uint8_t, len + FUN_DATA_PAD);
    read_bytes(reader, data, len);
    memset(data + len, 0, FUN_DATA_PAD);
    check_prelude(data, len);
    size_t n_children = 0;
    gk_raw_code_t **children = nullptr;
    if (has_children) {
        n_children = read_uint(reader);
        if (n_children == 0 || n_children > UINT16_MAX) {
            raise_incompatible();
        }
        children = m_new(gk_raw_code_t *, n_children);
        memset(children, 0, n_children * sizeof(gk_raw_code_t *));
        for (size_t i = 0; i < n_children; ++i) {
            children[i] = load_raw_code(reader, depth + 1);
        }
    }
    const uint8_t *ip = data;
    gk_bytecode_prelude_t pre;
    gk_decode_prelude(&ip, &pre);
    gk_raw_code_t *rc = gk_emit_glue_new_raw_code();
    gk_emit_glue_assign_bytecode(rc, data, len, children, n_children, uint16_t(pre.scope_flags));
    return rc;
}

void close_reader(void *ctx) {
    auto *node = static_cast<nlr_jump_callback_node_call_function_1_t *>(ctx);
    gk_reader_t *reader = static_cast<gk_reader_t *>(node->arg);
    reader->close(reader->data);
}

} // namespace

void gk_raw_code_load(gk_reader_t *reader, gk_compiled_module_t *cm) {
    nlr_jump_callback_node_call_function_1_t ctx;
    ctx.func = nullptr;
    ctx.arg = reader;
    nlr_push_jump_callback(&ctx.callback, close_reader);

    uint8_t header[4];
    read_bytes(reader, header, 4);
    if (header[0] == GK_PERSISTENT_MAGIC_PLAIN) {
        gk_raise_ValueError(GK_ERROR_TEXT("Gorsk .gkc file; use Korvane gkc-cross"));
    }
    unsigned arch = (header[2] >> 2) & 0x2f;
    if (header[0] != GK_PERSISTENT_MAGIC || header[1] != VEV_VERSION
        || (arch != 0 && (header[2] & 3) != GK_PERSISTENT_SUB_VERSION)
        || header[3] > GK_PERSISTENT_SMALL_INT_BITS) {
        raise_incompatible();
    }
    if (arch != 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("native code in .gkc unsupported"));
    }
    if (header[2] & 0x40) {
        raise_incompatible();
    }

    size_t n_qstr = read_uint(reader);
    size_t n_obj = read_uint(reader);
    if (n_qstr == 0 || n_qstr > UINT16_MAX || n_obj > UINT16_MAX) {
        raise_incompatible();
    }
    gk_module_constants_t *constants = &cm->context->constants;
    size_t qstr_words = (n_qstr * sizeof(qstr_short_t) + sizeof(gk_obj_t) - 1) / sizeof(gk_obj_t);
    gk_obj_t *block = m_new(gk_obj_t, qstr_words + n_obj);
    memset(block, 0, (qstr_words + n_obj) * sizeof(gk_obj_t));
    constants->qstr_table = reinterpret_cast<qstr_short_t *>(block);
    constants->obj_table = block + qstr_words;
    // Counts stay 0 until the tables are full, so nothing sees a half-made one.
    constants->n_qstr = 0;
    constants->n_obj = 0;
    for (size_t i = 0; i < n_qstr; ++i) {
        constants->qstr_table[i] = qstr_short_t(load_qstr(reader));
    }
    for (size_t i = 0; i < n_obj; ++i) {
        constants->obj_table[i] = gk_const_none;
    }
    for (size_t i = 0; i < n_obj; ++i) {
        constants->obj_table[i] = load_obj(reader, 0);
    }
    constants->n_qstr = uint16_t(n_qstr);
    constants->n_obj = uint16_t(n_obj);

    gk_raw_code_t *rc = load_raw_code(reader, 0);
    if (reader->readbyte(reader->data) != GK_READER_EOF) {
        raise_incompatible();
    }
    const char *fault = gk_bytecode_verify(rc, constants);
    if (fault != nullptr) {
        raise_incompatible();
    }
    cm->rc = rc;
    nlr_pop_jump_callback(true);
}

// A reader over a file of the board's drive, when the board's file layer is
// linked (it raises OSError when the file cannot be opened).
void kr_reader_new_file(gk_reader_t *reader, qstr filename) __attribute__((weak));

void gk_raw_code_load_file(qstr filename, gk_compiled_module_t *cm) {
    gk_reader_t reader;
    if (kr_reader_new_file != nullptr) {
        kr_reader_new_file(&reader, filename);
    } else {
#if GORSK_READER_HOST_FILE
        gk_reader_new_file(&reader, filename);
#else
        gk_raise_OSError(GK_ENOENT);  // no file layer linked
#endif
    }
    gk_raw_code_load(&reader, cm);
}
