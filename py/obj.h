// The object word and the type descriptor.
//
// Every Python value is one 32-bit word, gk_obj_t, classified by its low bits in
// this order:
//   small int   xxxx...xxx1   value = word >> 1 (arithmetic), 31 bits signed
//   qstr        word & 0xff80000f == 0x6    qstr number = word >> 4 (< 2^19)
//   immediate   word & 0xff80000f == 0xe    None 0x0e, False 0x1e, True 0x3e
//   float       low bits 10, and word & 0xff800007 != 0x6
//   pointer     low bits 00: address of a record starting with gk_obj_base_t
// A float is packed by canonicalising NaN to 0x7fc00000, clearing the two low
// bits, setting bit 1 and adding 0x80800000 (mod 2^32); unpacking subtracts that
// again and refills the two lost bits from word bits 2 and 3. All of these
// encodings are written out once, below, as explicit uint32_t arithmetic.
//
// A type descriptor carries flags, its name and a packed slot table: one index
// byte per slot kind (0 = absent, n = entry n - 1 of `slots`) and only the
// present slots, in the order the definition lists them.
// GK_DEFINE_CONST_OBJ_TYPE numbers the (kind, value) pairs at compile time.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "py/gkconfig.h"
#include "py/misc.h"
#include "py/print.h"
#include "py/qstr.h"

typedef uintptr_t gk_obj_t;
static_assert(sizeof(gk_obj_t) == sizeof(void *) && sizeof(gk_obj_t) == sizeof(uint32_t));

struct gk_obj_type_t;
struct gk_obj_dict_t;

struct gk_obj_base_t {
    const gk_obj_type_t *type;
};

// ---------------------------------------------------------------------------
// Words that are not objects.

// No object: not found, not supported, unset. Also the end of an iteration.
constexpr gk_obj_t GK_OBJ_NULL = 0;
constexpr gk_obj_t GK_OBJ_STOP_ITERATION = 0;
// A pointer-form word that never addresses an object: load in subscr, store in
// attr, deleted entry in a hash table.
constexpr gk_obj_t GK_OBJ_SENTINEL = 4;

#define GK_OBJ_FROM_PTR(p) ((gk_obj_t)(p))
#define GK_OBJ_TO_PTR(o) ((void *)(o))

// Words in read-only tables. A pointer-form word is not a C++ constant
// expression, so such tables are `const` aggregates (still placed in flash).
typedef gk_obj_t gk_rom_obj_t;
#define GK_ROM_NONE (gk_const_none)
#define GK_ROM_FALSE (gk_const_false)
#define GK_ROM_TRUE (gk_const_true)
#define GK_ROM_INT(i) (GK_OBJ_NEW_SMALL_INT(i))
#define GK_ROM_QSTR(q) (GK_OBJ_NEW_QSTR(q))
#define GK_ROM_PTR(p) (GK_OBJ_FROM_PTR(p))

// Typed view of a pointer-form word (the caller has checked the type).
template <class T>
inline T *gk_obj_cast(gk_obj_t o) {
    return static_cast<T *>(GK_OBJ_TO_PTR(o));
}

// ---------------------------------------------------------------------------
// The five forms. These are the only places that know the bit layout.

constexpr uint32_t GK_OBJ_TAG_MASK_QSTR_IMM = 0xff80000fu;
constexpr uint32_t GK_OBJ_TAG_QSTR = 0x00000006u;
constexpr uint32_t GK_OBJ_TAG_IMMEDIATE = 0x0000000eu;
constexpr uint32_t GK_OBJ_TAG_MASK_FLOAT = 0xff800007u;
constexpr uint32_t GK_OBJ_FLOAT_OFFSET = 0x80800000u;  // added when packing
constexpr uint32_t GK_OBJ_FLOAT_CANONICAL_NAN = 0x7fc00000u;
constexpr gk_uint_t GK_OBJ_QSTR_LIMIT = gk_uint_t(1) << 19;

constexpr gk_int_t GK_SMALL_INT_MIN = -(gk_int_t(1) << 30);
constexpr gk_int_t GK_SMALL_INT_MAX = (gk_int_t(1) << 30) - 1;
// n fits a small int exactly when n and n << 1 agree in bit 31.
#define GK_SMALL_INT_FITS(n) ((((uint32_t)(n)) ^ (((uint32_t)(n)) << 1)) >> 31 == 0)

constexpr bool gk_obj_is_small_int(gk_obj_t o) {
    return (uint32_t(o) & 1u) != 0;
}
constexpr bool gk_obj_is_qstr(gk_obj_t o) {
    return (uint32_t(o) & GK_OBJ_TAG_MASK_QSTR_IMM) == GK_OBJ_TAG_QSTR;
}
constexpr bool gk_obj_is_immediate_obj(gk_obj_t o) {
    return (uint32_t(o) & GK_OBJ_TAG_MASK_QSTR_IMM) == GK_OBJ_TAG_IMMEDIATE;
}
__attribute__((always_inline)) constexpr bool gk_obj_is_float(gk_obj_t o) {
    return (uint32_t(o) & 3u) == 2u && (uint32_t(o) & GK_OBJ_TAG_MASK_FLOAT) != GK_OBJ_TAG_QSTR;
}
constexpr bool gk_obj_is_obj(gk_obj_t o) {
    return (uint32_t(o) & 3u) == 0;
}

constexpr gk_obj_t gk_obj_new_small_int(gk_int_t n) {
    return gk_obj_t((uint32_t(n) << 1) | 1u);
}
constexpr gk_int_t gk_obj_small_int_value(gk_obj_t o) {
    return gk_int_t(int32_t(uint32_t(o))) >> 1;
}
constexpr gk_obj_t gk_obj_new_qstr(qstr q) {
    return gk_obj_t((uint32_t(q) << 4) | GK_OBJ_TAG_QSTR);
}
constexpr qstr gk_obj_qstr_value(gk_obj_t o) {
    return qstr(uint32_t(o) >> 4);
}
constexpr gk_obj_t gk_obj_new_immediate_obj(gk_uint_t k) {
    return gk_obj_t((uint32_t(k) << 4) | GK_OBJ_TAG_IMMEDIATE);
}
constexpr gk_uint_t gk_obj_immediate_obj_value(gk_obj_t o) {
    return uint32_t(o) >> 4;
}

#define GK_OBJ_NEW_SMALL_INT(n) (gk_obj_new_small_int((gk_int_t)(n)))
#define GK_OBJ_SMALL_INT_VALUE(o) (gk_obj_small_int_value(o))
#define GK_OBJ_NEW_QSTR(q) (gk_obj_new_qstr((qstr)(q)))
#define GK_OBJ_QSTR_VALUE(o) (gk_obj_qstr_value(o))
#define GK_OBJ_NEW_IMMEDIATE_OBJ(k) (gk_obj_new_immediate_obj(k))
#define GK_OBJ_IMMEDIATE_OBJ_VALUE(o) (gk_obj_immediate_obj_value(o))

// Float bits <-> word. Every NaN becomes the one word 0x00400002.
__attribute__((always_inline)) constexpr gk_obj_t gk_obj_float_bits_to_word(uint32_t bits) {
    if ((bits & 0x7fffffffu) > 0x7f800000u) {
        bits = GK_OBJ_FLOAT_CANONICAL_NAN;
    }
    // (bits | 3) - 1 is (bits & ~3) | 2, in one step less.
    return gk_obj_t((bits | 3u) + (GK_OBJ_FLOAT_OFFSET - 1u));
}
// A float word's low bits are 10, so subtracting 2 more clears them.
__attribute__((always_inline)) constexpr uint32_t gk_obj_word_to_float_bits(gk_obj_t o) {
    uint32_t w = uint32_t(o);
    return (w - (GK_OBJ_FLOAT_OFFSET + 2u)) | ((w >> 2) & 3u);
}
// The NaN test is the value's own (a NaN is unequal to itself), which is
// cheaper on a value still in a float register than the bit test.
__attribute__((always_inline)) constexpr gk_obj_t gk_obj_new_float(gk_float_t f) {
    if (f != f) {
        return gk_obj_float_bits_to_word(GK_OBJ_FLOAT_CANONICAL_NAN);
    }
    uint32_t bits = std::bit_cast<uint32_t>(f);
    return gk_obj_t((bits | 3u) + (GK_OBJ_FLOAT_OFFSET - 1u));
}
constexpr gk_float_t gk_obj_float_get(gk_obj_t o) {
    return std::bit_cast<gk_float_t>(gk_obj_word_to_float_bits(o));
}
// Float constants of read-only tables, packed at build time.
#define GK_OBJ_NEW_CONST_FLOAT(f) (gk_obj_new_float((gk_float_t)(f)))

static_assert(gk_obj_new_float(1.0f) == 0xc0000002u);
static_assert(gk_obj_float_bits_to_word(0x7f800000u) == 0x00000002u);
static_assert(gk_obj_float_bits_to_word(0xff800000u) == 0x80000002u);
static_assert(gk_obj_float_bits_to_word(0xffffffffu) == 0x00400002u);
static_assert(gk_obj_word_to_float_bits(0xc0000002u) == 0x3f800000u);
static_assert(gk_obj_word_to_float_bits(0x00400002u) == GK_OBJ_FLOAT_CANONICAL_NAN);
static_assert(gk_obj_word_to_float_bits(gk_obj_float_bits_to_word(0x3f80000du)) == 0x3f80000fu);

// The immediate constants.
constexpr gk_obj_t gk_const_none = gk_obj_new_immediate_obj(0);
constexpr gk_obj_t gk_const_false = gk_obj_new_immediate_obj(1);
constexpr gk_obj_t gk_const_true = gk_obj_new_immediate_obj(3);
static_assert(gk_const_none == 0x0e && gk_const_false == 0x1e && gk_const_true == 0x3e);

constexpr bool gk_obj_is_bool(gk_obj_t o) {
    return o == gk_const_false || o == gk_const_true;
}
constexpr gk_obj_t gk_obj_new_bool(bool b) {
    return b ? gk_const_true : gk_const_false;
}
#define GK_OBJ_NEW_BOOL(b) (gk_obj_new_bool(b))

// ---------------------------------------------------------------------------
// Operators (print kinds are in print.h).


enum gk_unary_op_t : uint8_t {
    GK_UNARY_OP_POSITIVE,
    GK_UNARY_OP_NEGATIVE,
    GK_UNARY_OP_INVERT,
    GK_UNARY_OP_NOT,
    GK_UNARY_OP_BOOL,
    GK_UNARY_OP_LEN,
    GK_UNARY_OP_HASH,
    GK_UNARY_OP_ABS,
    GK_UNARY_OP_INT_MAYBE,
    GK_UNARY_OP_FLOAT_MAYBE,
    GK_UNARY_OP_COMPLEX_MAYBE,
    GK_UNARY_OP_SIZEOF,
    GK_UNARY_OP_NUM_BYTECODE = GK_UNARY_OP_BOOL,
};
static_assert(GK_UNARY_OP_NUM_BYTECODE == 4 && GK_UNARY_OP_SIZEOF == 11);

enum gk_binary_op_t : uint8_t {
    GK_BINARY_OP_LESS,
    GK_BINARY_OP_MORE,
    GK_BINARY_OP_EQUAL,
    GK_BINARY_OP_LESS_EQUAL,
    GK_BINARY_OP_MORE_EQUAL,
    GK_BINARY_OP_NOT_EQUAL,
    GK_BINARY_OP_IN,
    GK_BINARY_OP_IS,
    GK_BINARY_OP_EXCEPTION_MATCH,

    GK_BINARY_OP_INPLACE_OR,
    GK_BINARY_OP_INPLACE_XOR,
    GK_BINARY_OP_INPLACE_AND,
    GK_BINARY_OP_INPLACE_LSHIFT,
    GK_BINARY_OP_INPLACE_RSHIFT,
    GK_BINARY_OP_INPLACE_ADD,
    GK_BINARY_OP_INPLACE_SUBTRACT,
    GK_BINARY_OP_INPLACE_MULTIPLY,
    GK_BINARY_OP_INPLACE_MAT_MULTIPLY,
    GK_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    GK_BINARY_OP_INPLACE_TRUE_DIVIDE,
    GK_BINARY_OP_INPLACE_MODULO,
    GK_BINARY_OP_INPLACE_POWER,

    GK_BINARY_OP_OR,
    GK_BINARY_OP_XOR,
    GK_BINARY_OP_AND,
    GK_BINARY_OP_LSHIFT,
    GK_BINARY_OP_RSHIFT,
    GK_BINARY_OP_ADD,
    GK_BINARY_OP_SUBTRACT,
    GK_BINARY_OP_MULTIPLY,
    GK_BINARY_OP_MAT_MULTIPLY,
    GK_BINARY_OP_FLOOR_DIVIDE,
    GK_BINARY_OP_TRUE_DIVIDE,
    GK_BINARY_OP_MODULO,
    GK_BINARY_OP_POWER,

    GK_BINARY_OP_DIVMOD,
    GK_BINARY_OP_CONTAINS,

    GK_BINARY_OP_REVERSE_OR,
    GK_BINARY_OP_REVERSE_XOR,
    GK_BINARY_OP_REVERSE_AND,
    GK_BINARY_OP_REVERSE_LSHIFT,
    GK_BINARY_OP_REVERSE_RSHIFT,
    GK_BINARY_OP_REVERSE_ADD,
    GK_BINARY_OP_REVERSE_SUBTRACT,
    GK_BINARY_OP_REVERSE_MULTIPLY,
    GK_BINARY_OP_REVERSE_MAT_MULTIPLY,
    GK_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    GK_BINARY_OP_REVERSE_TRUE_DIVIDE,
    GK_BINARY_OP_REVERSE_MODULO,
    GK_BINARY_OP_REVERSE_POWER,

    GK_BINARY_OP_NOT_IN,
    GK_BINARY_OP_IS_NOT,

    GK_BINARY_OP_NUM_BYTECODE = GK_BINARY_OP_DIVMOD,
    GK_BINARY_OP_NUM_RUNTIME = GK_BINARY_OP_NOT_IN,
};
// Other code relies on this arithmetic: in-place + 13 = plain, plain + 15 = reversed.
constexpr int GK_BINARY_OP_INPLACE_TO_PLAIN = 13;
constexpr int GK_BINARY_OP_PLAIN_TO_REVERSE = 15;
static_assert(GK_BINARY_OP_EXCEPTION_MATCH == 8 && GK_BINARY_OP_INPLACE_OR == 9);
static_assert(GK_BINARY_OP_INPLACE_POWER == 21 && GK_BINARY_OP_OR == 22 && GK_BINARY_OP_POWER == 34);
static_assert(GK_BINARY_OP_DIVMOD == 35 && GK_BINARY_OP_CONTAINS == 36);
static_assert(GK_BINARY_OP_REVERSE_OR == 37 && GK_BINARY_OP_REVERSE_POWER == 49);
static_assert(GK_BINARY_OP_NOT_IN == 50 && GK_BINARY_OP_IS_NOT == 51);
static_assert(GK_BINARY_OP_INPLACE_OR + GK_BINARY_OP_INPLACE_TO_PLAIN == GK_BINARY_OP_OR);
static_assert(GK_BINARY_OP_INPLACE_POWER + GK_BINARY_OP_INPLACE_TO_PLAIN == GK_BINARY_OP_POWER);
static_assert(GK_BINARY_OP_OR + GK_BINARY_OP_PLAIN_TO_REVERSE == GK_BINARY_OP_REVERSE_OR);
static_assert(GK_BINARY_OP_POWER + GK_BINARY_OP_PLAIN_TO_REVERSE == GK_BINARY_OP_REVERSE_POWER);
static_assert(GK_BINARY_OP_NUM_BYTECODE == 35 && GK_BINARY_OP_NUM_RUNTIME == 50);

// ---------------------------------------------------------------------------
// Buffers and iteration buffers.

enum : uint8_t {
    GK_BUFFER_READ = 1,
    GK_BUFFER_WRITE = 2,
    GK_BUFFER_RW = 3,
    GK_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

struct gk_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};

// Storage that an iterator may be built in without allocating (four words).
struct gk_obj_iter_buf_t {
    gk_obj_base_t base;
    gk_obj_t buf[3];
};
constexpr size_t GK_OBJ_ITER_BUF_NSLOTS = sizeof(gk_obj_iter_buf_t) / sizeof(gk_obj_t);
static_assert(GK_OBJ_ITER_BUF_NSLOTS == 4);

// ---------------------------------------------------------------------------
// Slot signatures.

typedef gk_obj_t (*gk_make_new_fun_t)(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args);
typedef void (*gk_print_fun_t)(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind);
typedef gk_obj_t (*gk_call_fun_t)(gk_obj_t fun, size_t n_args, size_t n_kw, const gk_obj_t *args);
typedef gk_obj_t (*gk_unary_op_fun_t)(gk_unary_op_t op, gk_obj_t o);
typedef gk_obj_t (*gk_binary_op_fun_t)(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);
typedef void (*gk_attr_fun_t)(gk_obj_t self, qstr attr, gk_obj_t *dest);
typedef gk_obj_t (*gk_subscr_fun_t)(gk_obj_t self, gk_obj_t index, gk_obj_t value);
typedef gk_obj_t (*gk_getiter_fun_t)(gk_obj_t self, gk_obj_iter_buf_t *iter_buf);
typedef gk_obj_t (*gk_iternext_fun_t)(gk_obj_t self);
typedef int (*gk_buffer_fun_t)(gk_obj_t obj, gk_buffer_info_t *info, gk_uint_t flags);

// Target of the iter slot of ITER_IS_CUSTOM types.
struct gk_getiter_iternext_custom_t {
    gk_getiter_fun_t getiter;
    gk_iternext_fun_t iternext;
};

// The iter slot holds one of three things, chosen by the type's iteration flags.
union gk_type_iter_slot_t {
    gk_getiter_fun_t getiter;
    gk_iternext_fun_t iternext;
    const gk_getiter_iternext_custom_t *custom;
    constexpr gk_type_iter_slot_t(gk_getiter_fun_t f) : getiter(f) {}
    constexpr gk_type_iter_slot_t(gk_iternext_fun_t f) : iternext(f) {}
    constexpr gk_type_iter_slot_t(const gk_getiter_iternext_custom_t *c) : custom(c) {}
};

// One entry of a type's packed slot table; the member named after the slot
// kind is the one in use.
union gk_type_slot_t {
    gk_make_new_fun_t make_new;
    gk_print_fun_t print;
    gk_call_fun_t call;
    gk_unary_op_fun_t unary_op;
    gk_binary_op_fun_t binary_op;
    gk_attr_fun_t attr;
    gk_subscr_fun_t subscr;
    gk_type_iter_slot_t iter;
    gk_buffer_fun_t buffer;
    const void *protocol;  // a record whose first field is a uint16_t qstr name
    const void *parent;    // a type, or a tuple of types
    const gk_obj_dict_t *locals_dict;
};
static_assert(sizeof(gk_type_slot_t) == sizeof(void *));

// Slot kinds, in the order of the index bytes.
enum gk_type_slot_kind_t : uint8_t {
    GK_TYPE_SLOT_make_new,
    GK_TYPE_SLOT_print,
    GK_TYPE_SLOT_call,
    GK_TYPE_SLOT_unary_op,
    GK_TYPE_SLOT_binary_op,
    GK_TYPE_SLOT_attr,
    GK_TYPE_SLOT_subscr,
    GK_TYPE_SLOT_iter,
    GK_TYPE_SLOT_buffer,
    GK_TYPE_SLOT_protocol,
    GK_TYPE_SLOT_parent,
    GK_TYPE_SLOT_locals_dict,
    GK_TYPE_SLOT_NUM,
};
static_assert(GK_TYPE_SLOT_NUM == 12);

// Type flags.
enum : uint16_t {
    GK_TYPE_FLAG_NONE = 0x0000,
    GK_TYPE_FLAG_IS_SUBCLASSED = 0x0001,
    GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS = 0x0002,
    GK_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004,
    GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x0008,
    GK_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x0010,
    GK_TYPE_FLAG_BINDS_SELF = 0x0020,
    GK_TYPE_FLAG_BUILTIN_FUN = 0x0040,
    GK_TYPE_FLAG_ITER_IS_GETITER = 0x0000,
    GK_TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080,
    GK_TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,
    GK_TYPE_FLAG_ITER_IS_STREAM = 0x0180,
    GK_TYPE_FLAG_INSTANCE_TYPE = 0x0200,
    GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE = 0x0400,
    GK_TYPE_FLAG_PRINT_JSON = 0x0800,
};
#define GK_TYPE_FLAG_ITER_MASK (GK_TYPE_FLAG_ITER_IS_STREAM)

struct gk_obj_type_t {
    gk_obj_base_t base;  // always gk_type_type
    uint16_t flags;
    uint16_t name;  // qstr
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    gk_type_slot_t slots[];  // the present slots only
};
static_assert(offsetof(gk_obj_type_t, slots) == 20);
// Bytes of a type record with room for every slot (run-time classes).
constexpr size_t GK_OBJ_TYPE_FULL_SIZE = sizeof(gk_obj_type_t) + GK_TYPE_SLOT_NUM * sizeof(gk_type_slot_t);

#define GK_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define GK_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index_##f - 1].f)
#define GK_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (GK_OBJ_TYPE_HAS_SLOT(t, f) ? GK_OBJ_TYPE_GET_SLOT(t, f) \
                                : (std::remove_cvref_t<decltype(GK_OBJ_TYPE_GET_SLOT(t, f))>)nullptr)
// Run-time classes: store `val` as entry n and record its index.
#define GK_OBJ_TYPE_SET_SLOT(t, f, val, n) \
    do { \
        (t)->slots[(n)].f = (val); \
        (t)->slot_index_##f = (n) + 1; \
    } while (0)

// 1-based position of `kind` among the listed kinds, 0 when absent. A kind
// listed twice makes the definition fail to compile.
constexpr uint8_t gk_type_slot_position(gk_type_slot_kind_t kind, std::initializer_list<gk_type_slot_kind_t> listed) {
    uint8_t n = 0, found = 0;
    for (gk_type_slot_kind_t k : listed) {
        ++n;
        if (k == kind) {
            if (found != 0) {
                __builtin_unreachable();  // not a constant: the definition fails
            }
            found = n;
        }
    }
    return found;
}

// Pair iteration for the type definition macro: calls m(kind, value) for each
// (kind, value) pair of the argument list.
#define GK_PP_PARENS ()
#define GK_PP_EXPAND(...) GK_PP_EXPAND3(GK_PP_EXPAND3(GK_PP_EXPAND3(__VA_ARGS__)))
#define GK_PP_EXPAND3(...) GK_PP_EXPAND2(GK_PP_EXPAND2(GK_PP_EXPAND2(__VA_ARGS__)))
#define GK_PP_EXPAND2(...) GK_PP_EXPAND1(GK_PP_EXPAND1(GK_PP_EXPAND1(__VA_ARGS__)))
#define GK_PP_EXPAND1(...) __VA_ARGS__
#define GK_PP_FOR_EACH_PAIR(m, ...) __VA_OPT__(GK_PP_EXPAND(GK_PP_FOR_EACH_PAIR_STEP(m, __VA_ARGS__)))
#define GK_PP_FOR_EACH_PAIR_STEP(m, kind, value, ...) \
    m(kind, value) __VA_OPT__(GK_PP_FOR_EACH_PAIR_AGAIN GK_PP_PARENS(m, __VA_ARGS__))
#define GK_PP_FOR_EACH_PAIR_AGAIN() GK_PP_FOR_EACH_PAIR_STEP
#define GK_TYPE_PAIR_KIND(kind, value) GK_TYPE_SLOT_##kind,
#define GK_TYPE_PAIR_VALUE(kind, value) gk_type_slot_t{.kind = (value)},
#define GK_TYPE_INDEX(kind, ...) \
    .slot_index_##kind = gk_type_slot_position(GK_TYPE_SLOT_##kind, {GK_PP_FOR_EACH_PAIR(GK_TYPE_PAIR_KIND, __VA_ARGS__)})

// Defines a constant type record:
//   GK_DEFINE_CONST_OBJ_TYPE(gk_type_bool, GK_QSTR_bool, GK_TYPE_FLAG_PRINT_JSON,
//       make_new, bool_make_new,
//       print, bool_print);
// Slots are numbered 1, 2, 3... in the order listed. Clang takes a filled
// trailing slot array only in a const (not constexpr) definition; the record
// is still initialised statically, and GCC builds keep the constexpr check.
#if defined(__clang__)
#define GK_CONST_OBJ_TYPE_STORAGE const
#else
#define GK_CONST_OBJ_TYPE_STORAGE constexpr
#endif
#define GK_DEFINE_CONST_OBJ_TYPE(var, type_name, type_flags, ...) \
    GK_CONST_OBJ_TYPE_STORAGE gk_obj_type_t var = { \
        .base = {&gk_type_type}, \
        .flags = (uint16_t)(type_flags), \
        .name = (uint16_t)(type_name), \
        GK_TYPE_INDEX(make_new, __VA_ARGS__), \
        GK_TYPE_INDEX(print, __VA_ARGS__), \
        GK_TYPE_INDEX(call, __VA_ARGS__), \
        GK_TYPE_INDEX(unary_op, __VA_ARGS__), \
        GK_TYPE_INDEX(binary_op, __VA_ARGS__), \
        GK_TYPE_INDEX(attr, __VA_ARGS__), \
        GK_TYPE_INDEX(subscr, __VA_ARGS__), \
        GK_TYPE_INDEX(iter, __VA_ARGS__), \
        GK_TYPE_INDEX(buffer, __VA_ARGS__), \
        GK_TYPE_INDEX(protocol, __VA_ARGS__), \
        GK_TYPE_INDEX(parent, __VA_ARGS__), \
        GK_TYPE_INDEX(locals_dict, __VA_ARGS__), \
        .slots = {GK_PP_FOR_EACH_PAIR(GK_TYPE_PAIR_VALUE, __VA_ARGS__)}, \
    }

// ---------------------------------------------------------------------------
// Type records of the core.

extern const gk_obj_type_t gk_type_type;
extern const gk_obj_type_t gk_type_object;
extern const gk_obj_type_t gk_type_NoneType;
extern const gk_obj_type_t gk_type_bool;
extern const gk_obj_type_t gk_type_singleton;
extern const gk_obj_type_t gk_type_int;
extern const gk_obj_type_t gk_type_float;
extern const gk_obj_type_t gk_type_complex;
extern const gk_obj_type_t gk_type_str;
extern const gk_obj_type_t gk_type_bytes;
extern const gk_obj_type_t gk_type_bytearray;
extern const gk_obj_type_t gk_type_tuple;
extern const gk_obj_type_t gk_type_list;
extern const gk_obj_type_t gk_type_dict;
extern const gk_obj_type_t gk_type_set;
extern const gk_obj_type_t gk_type_frozenset;
extern const gk_obj_type_t gk_type_fun_builtin_0;
extern const gk_obj_type_t gk_type_fun_builtin_1;
extern const gk_obj_type_t gk_type_fun_builtin_2;
extern const gk_obj_type_t gk_type_fun_builtin_3;
extern const gk_obj_type_t gk_type_fun_builtin_var;

// The singletons Ellipsis and NotImplemented: constant records printing their name.
struct gk_obj_singleton_t {
    gk_obj_base_t base;
    qstr name;
};
extern const gk_obj_singleton_t gk_const_ellipsis_obj;
extern const gk_obj_singleton_t gk_const_notimplemented_obj;
#define gk_const_ellipsis (GK_OBJ_FROM_PTR(&gk_const_ellipsis_obj))
#define gk_const_notimplemented (GK_OBJ_FROM_PTR(&gk_const_notimplemented_obj))

// ---------------------------------------------------------------------------
// Native function objects. Fixed forms take exactly 0 to 3 positional
// arguments; the variable form carries a signature word (see GK_OBJ_FUN_MAKE_SIG).

typedef gk_obj_t (*gk_fun_0_t)();
typedef gk_obj_t (*gk_fun_1_t)(gk_obj_t);
typedef gk_obj_t (*gk_fun_2_t)(gk_obj_t, gk_obj_t);
typedef gk_obj_t (*gk_fun_3_t)(gk_obj_t, gk_obj_t, gk_obj_t);
typedef gk_obj_t (*gk_fun_var_t)(size_t n, const gk_obj_t *args);
struct gk_map_t;
typedef gk_obj_t (*gk_fun_kw_t)(size_t n, const gk_obj_t *args, gk_map_t *kw_args);

union gk_fun_builtin_fixed_fun_t {
    gk_fun_0_t _0;
    gk_fun_1_t _1;
    gk_fun_2_t _2;
    gk_fun_3_t _3;
};
struct gk_obj_fun_builtin_fixed_t {
    gk_obj_base_t base;
    gk_fun_builtin_fixed_fun_t fun;
};
union gk_fun_builtin_var_fun_t {
    gk_fun_var_t var;
    gk_fun_kw_t kw;
};
// sig: bit 0 = takes keywords, bits 1..16 = maximum positional count, bits 17..
// = minimum positional count (GK_OBJ_FUN_ARGS_MAX = unbounded).
struct gk_obj_fun_builtin_var_t {
    gk_obj_base_t base;
    uint32_t sig;
    gk_fun_builtin_var_fun_t fun;
};
constexpr size_t GK_OBJ_FUN_ARGS_MAX = 0xffff;
#define GK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

#define GK_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const gk_obj_fun_builtin_fixed_t obj_name = {{&gk_type_fun_builtin_0}, {._0 = fun_name}}
#define GK_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const gk_obj_fun_builtin_fixed_t obj_name = {{&gk_type_fun_builtin_1}, {._1 = fun_name}}
#define GK_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const gk_obj_fun_builtin_fixed_t obj_name = {{&gk_type_fun_builtin_2}, {._2 = fun_name}}
#define GK_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const gk_obj_fun_builtin_fixed_t obj_name = {{&gk_type_fun_builtin_3}, {._3 = fun_name}}
#define GK_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const gk_obj_fun_builtin_var_t obj_name = { \
        {&gk_type_fun_builtin_var}, GK_OBJ_FUN_MAKE_SIG(n_args_min, GK_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const gk_obj_fun_builtin_var_t obj_name = { \
        {&gk_type_fun_builtin_var}, GK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define GK_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const gk_obj_fun_builtin_var_t obj_name = { \
        {&gk_type_fun_builtin_var}, GK_OBJ_FUN_MAKE_SIG(n_args_min, GK_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}
#define GK_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const gk_obj_fun_builtin_fixed_t obj_name
#define GK_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const gk_obj_fun_builtin_fixed_t obj_name
#define GK_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const gk_obj_fun_builtin_fixed_t obj_name
#define GK_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const gk_obj_fun_builtin_fixed_t obj_name
#define GK_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const gk_obj_fun_builtin_var_t obj_name
#define GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const gk_obj_fun_builtin_var_t obj_name
#define GK_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const gk_obj_fun_builtin_var_t obj_name

// Shared methods of container types: __getitem__, __setitem__, __delitem__
// through the dict type's subscr slot; __contains__ through the object's own
// binary_op(CONTAINS).
GK_DECLARE_CONST_FUN_OBJ_2(gk_op_getitem_obj);
GK_DECLARE_CONST_FUN_OBJ_3(gk_op_setitem_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_op_delitem_obj);
GK_DECLARE_CONST_FUN_OBJ_2(gk_op_contains_obj);
// Returns its argument; __iter__ of objects that are their own iterators.
gk_obj_t gk_identity(gk_obj_t self);
GK_DECLARE_CONST_FUN_OBJ_1(gk_identity_obj);

// ---------------------------------------------------------------------------
// Allocation of objects (zero-filled; the header gets `type`).

[[nodiscard]] void *gk_obj_malloc_helper(size_t num_bytes, const gk_obj_type_t *type);
[[nodiscard]] void *gk_obj_malloc_with_finaliser_helper(size_t num_bytes, const gk_obj_type_t *type);
#define gk_obj_malloc(struct_type, obj_type) ((struct_type *)gk_obj_malloc_helper(sizeof(struct_type), (obj_type)))
#define gk_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type) \
    ((struct_type *)gk_obj_malloc_helper( \
        offsetof(struct_type, var_field) + m_mul_size((var_num), sizeof(var_type)), (obj_type)))
#define gk_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)gk_obj_malloc_with_finaliser_helper(sizeof(struct_type), (obj_type)))
#define gk_obj_malloc_var_with_finaliser(struct_type, var_field, var_type, var_num, obj_type) \
    ((struct_type *)gk_obj_malloc_with_finaliser_helper( \
        offsetof(struct_type, var_field) + m_mul_size((var_num), sizeof(var_type)), (obj_type)))

// ---------------------------------------------------------------------------
// Generic helpers.

// The type of a word: the header of a pointer form, inline; the other forms
// out of line.
const gk_obj_type_t *gk_obj_get_type_of_immediate(gk_obj_t o);
inline const gk_obj_type_t *gk_obj_get_type(gk_obj_t o) {
    if (gk_obj_is_obj(o)) {
        return static_cast<const gk_obj_base_t *>(GK_OBJ_TO_PTR(o))->type;
    }
    return gk_obj_get_type_of_immediate(o);
}
const char *gk_obj_get_type_str(gk_obj_t o);
inline qstr gk_obj_get_type_qstr(gk_obj_t o);

// Pointer form whose header names exactly `type`.
inline bool gk_obj_is_exact_type(gk_obj_t o, const gk_obj_type_t *type) {
    return gk_obj_is_obj(o) && static_cast<const gk_obj_base_t *>(GK_OBJ_TO_PTR(o))->type == type;
}
// The same, for types whose members are all pointers (not bool, int, str, NoneType).
inline bool gk_obj_is_type(gk_obj_t o, const gk_obj_type_t *type) {
    return gk_obj_is_exact_type(o, type);
}
inline bool gk_obj_is_int(gk_obj_t o) {
    return gk_obj_is_small_int(o) || gk_obj_is_exact_type(o, &gk_type_int);
}
inline bool gk_obj_is_str(gk_obj_t o) {
    return gk_obj_is_qstr(o) || gk_obj_is_exact_type(o, &gk_type_str);
}
inline bool gk_obj_is_instance_type(const gk_obj_type_t *type) {
    return (type->flags & GK_TYPE_FLAG_INSTANCE_TYPE) != 0;
}
inline bool gk_obj_is_native_type(const gk_obj_type_t *type) {
    return (type->flags & GK_TYPE_FLAG_INSTANCE_TYPE) == 0;
}
inline qstr gk_obj_get_type_qstr(gk_obj_t o) {
    return gk_obj_get_type(o)->name;
}

// Printing. The helper checks the stack, runs background work, prints nothing
// while an exception is pending, and prints "(nil)" for a null word.
void gk_obj_print_helper(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind);
void gk_obj_print(gk_obj_t o, gk_print_kind_t kind);
void gk_obj_print_exception(const gk_print_t *print, gk_obj_t exc);
void gk_obj_print_exception_with_limit(const gk_print_t *print, gk_obj_t exc, gk_int_t limit);

bool gk_obj_is_callable(gk_obj_t o);
bool gk_obj_is_true(gk_obj_t o);
bool gk_obj_equal(gk_obj_t o1, gk_obj_t o2);
// op is GK_BINARY_OP_EQUAL or GK_BINARY_OP_NOT_EQUAL; returns True or False.
gk_obj_t gk_obj_equal_not_equal(gk_binary_op_t op, gk_obj_t o1, gk_obj_t o2);

[[nodiscard]] bool gk_obj_get_int_maybe(gk_obj_t o, gk_int_t *value);
gk_int_t gk_obj_get_int(gk_obj_t o);
gk_int_t gk_obj_get_int_truncated(gk_obj_t o);
[[nodiscard]] bool gk_obj_get_float_maybe(gk_obj_t o, gk_float_t *value);
gk_float_t gk_obj_get_float(gk_obj_t o);
[[nodiscard]] bool gk_obj_get_complex_maybe(gk_obj_t o, gk_float_t *real, gk_float_t *imag);
void gk_obj_get_complex(gk_obj_t o, gk_float_t *real, gk_float_t *imag);
void gk_obj_get_array(gk_obj_t o, size_t *len, gk_obj_t **items);
void gk_obj_get_array_fixed_n(gk_obj_t o, size_t n, gk_obj_t **items);
size_t gk_get_index(const gk_obj_type_t *type, size_t len, gk_obj_t index, bool is_slice);
// `index` as an int object (itself when it is one), converted through a
// user's __index__ otherwise; raises TypeError as gk_get_index does. A
// mutable container converts its index with this before it reads its
// length and storage: the conversion may run code that resizes it, and
// gk_get_index on the result runs none.
gk_obj_t gk_obj_index_value(const gk_obj_type_t *type, gk_obj_t index);
gk_obj_t gk_obj_id(gk_obj_t o);
[[nodiscard]] gk_obj_t gk_obj_len_maybe(gk_obj_t o);
gk_obj_t gk_obj_len(gk_obj_t o);
gk_obj_t gk_obj_subscr(gk_obj_t base, gk_obj_t index, gk_obj_t value);
[[nodiscard]] bool gk_get_buffer(gk_obj_t o, gk_buffer_info_t *info, gk_uint_t flags);
void gk_get_buffer_raise(gk_obj_t o, gk_buffer_info_t *info, gk_uint_t flags);
