// Interned strings: every name the interpreter handles is a small number.
//
// A qstr is an index into a chain of pools, newest first. Two pools are built
// into the image by tools/gen_tables.py: the static pool (qstrs 0 to
// GK_QSTRnumber_of_static - 1, a fixed list whose numbering compiled module
// files rely on, so it never changes) and the const pool (every other name the
// firmware's code uses, sorted by bytes so lookups can bisect). Pools created
// at run time live in the garbage-collected heap; their character data is
// packed back to back in chunks. The invariant: a text is added only when no
// pool holds it, so each text has exactly one number, and numbers only grow
// along the chain (`total_prev_len` of a pool is the number of its entry 0).
// Every entry carries a two-byte hash (never 0) and a one-byte length, so a
// name is at most 255 bytes. The hash is as wide as GORSK_QSTR_BYTES_IN_HASH
// says: it is where a string key starts its probe in a dict or set, so it
// must spread over tables of thousands of slots, and texts that differ only
// in their last characters ("key1234", "key1235") must not get neighbouring
// hashes, which would line their keys up in one run of slots. So the
// character hash is multiplied by an odd constant near 2^16 / phi before it
// is cut to width: one multiplication per text hashed, none per lookup.
//
// Names in code. `GK_QSTR_<name>` is the compile-time number of a built-in
// qstr; writing one in any scanned source file is enough for the generator to
// add the text to the const pool on the next build. The text of `<name>` is
// `<name>` itself, except for texts that are not identifiers: each character
// outside [A-Za-z0-9_] is spelled `_<mnemonic>_`, with the mnemonics
//     lt <   gt >   hyphen -   dot .   slash /   star *   space ' '
//     newline \n   percent %   comma ,   colon :   equals =   plus +
//     paren_open (   paren_close )   bracket_open [   bracket_close ]
//     brace_open {   brace_close }   hash #   at @   bang !   question ?
//     and x<hh> for any other byte (two lower-case hex digits)
// so "<module>" is GK_QSTR__lt_module_gt_, "utf-8" is GK_QSTR_utf_hyphen_8,
// "\n" is GK_QSTR__newline_ and "" is GK_QSTR_. Because such spellings could
// also be read as plain identifiers, the generator decodes a name only for the
// texts it knows are special: the static pool and the list in py/qstrdefs.txt.
// A new non-identifier text goes into py/qstrdefs.txt (one C string literal a
// line); every other name is taken literally. GK_QSTRnull (0) is no string;
// GK_QSTRnumber_of_static and GK_QSTRnumber_of count the built-in qstrs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"

typedef size_t qstr;

#define GORSK_QSTR_BYTES_IN_HASH (2)
#define GORSK_QSTR_BYTES_IN_LEN (1)

#if GORSK_QSTR_BYTES_IN_HASH == 1
typedef uint8_t qstr_hash_t;
#elif GORSK_QSTR_BYTES_IN_HASH == 2
typedef uint16_t qstr_hash_t;
#else
#error "GORSK_QSTR_BYTES_IN_HASH is 1 or 2"
#endif
typedef uint8_t qstr_len_t;
// The hash keeps this many low bits of the hash function.
#define QSTR_HASH_MASK ((size_t(1) << (8 * GORSK_QSTR_BYTES_IN_HASH)) - 1)

#include "genhdr/qstrdefs.generated.h"

// One pool: a header and `qstrs`, whose length is `alloc` for a heap pool (the
// block holds the pointers, then `alloc` hashes, then `alloc` length bytes)
// and `len` for a built-in pool, where `alloc` only seeds the capacity of the
// first heap pool.
struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : (8 * sizeof(size_t) - 1);
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[];
};
static_assert(sizeof(qstr_pool_t) == 6 * sizeof(void *), "a heap pool is 24 + 14 x old alloc bytes");

extern const qstr_pool_t gk_qstr_const_pool_static;
// For each built-in pool: its entry indices ordered by the low byte of their
// hash, and where the run of each low byte starts in that order (entry b + 1
// ends it).
extern const uint16_t gk_qstr_static_by_hash[];
extern const uint16_t gk_qstr_static_hash_start[257];
extern const uint16_t gk_qstr_const_by_hash[];
extern const uint16_t gk_qstr_const_hash_start[257];
extern const qstr_pool_t gk_qstr_const_pool;
// Bit (hash + 256 * (len % 16)) % QSTR_BUILTIN_FILTER_BITS is set for every
// text of the built-in pools; a text whose bit is clear is in neither.
#define QSTR_BUILTIN_FILTER_BITS (4096)
extern const uint32_t gk_qstr_builtin_filter[QSTR_BUILTIN_FILTER_BITS / 32];

// Start of every interpreter instance; same as qstr_reset.
void qstr_init();
// Forget every qstr made at run time: the newest pool becomes the const pool.
void qstr_reset();

// The character hash's starting value, and the multiplier that spreads it.
#define QSTR_HASH_SEED (5381u)
#define QSTR_HASH_SPREAD (40503u)
// The hash of a text: h = 5381, h = h * 33 ^ c for each byte (32 bits,
// wrapping), then the low 16 bits of h * 40503; 0 becomes 1.
size_t qstr_compute_hash(const uint8_t *data, size_t len);
// The hash of the empty text, for constant objects that carry it.
constexpr size_t QSTR_HASH_OF_EMPTY = (uint32_t(QSTR_HASH_SEED) * QSTR_HASH_SPREAD) & QSTR_HASH_MASK;
static_assert(QSTR_HASH_OF_EMPTY != 0);

// The number of an existing text, or GK_QSTRnull; never adds.
qstr qstr_find_strn(const char *str, size_t len);
// The same for a caller that has the text's hash (qstr_compute_hash) already.
qstr qstr_find_strn_hashed(const char *str, size_t len, size_t hash);
// A filter of the interned texts by their length and first, middle and last
// byte: a clear bit tells that no interned text equals a text with that bit,
// without hashing it, so a result made at run time needs no search. Valid
// while gk_qstr_filter_pool is the newest pool; qstr_may_be_interned_sync
// rebuilds it for the current chain and answers (true: one may, search).
constexpr size_t QSTR_FILTER_BITS = 4096;
extern uint32_t gk_qstr_filter[QSTR_FILTER_BITS / 32];
extern const qstr_pool_t *gk_qstr_filter_pool; // the newest pool it was built for
bool qstr_may_be_interned_sync(const char *str, size_t len);
inline size_t qstr_filter_bit(const uint8_t *d, size_t len) {
    uint32_t key = uint32_t(len) * 0x9e3779b1u ^ uint32_t(d[0]) * 0x85ebca77u ^ uint32_t(d[len / 2]) * 0x27d4eb2fu ^
        uint32_t(d[len - 1]) * 0xc2b2ae3du;
    return key >> 20;
}
static_assert(QSTR_FILTER_BITS == size_t(1) << (32 - 20));
// The number of a text, adding it when new. Raises RuntimeError "name too
// long" above 255 bytes and MemoryError when the heap is exhausted; may
// collect (only when a new pool is needed).
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);

// Properties of a valid number (an invalid one is an assertion failure).
// The hash of a built-in qstr is read inline (every lookup of a name in a
// hashed table starts with it); one made at run time is found in its pool.
size_t qstr_dynamic_hash(qstr q);
inline size_t qstr_hash(qstr q) {
    if (q < GK_QSTRnumber_of_static) {
        return gk_qstr_const_pool_static.hashes[q];
    }
    if (q < GK_QSTRnumber_of) {
        return gk_qstr_const_pool.hashes[q - GK_QSTRnumber_of_static];
    }
    return qstr_dynamic_hash(q);
}
size_t qstr_len(qstr q);
// The NUL-terminated text.
const char *qstr_str(qstr q);
// The text and, through `len`, its length.
// The pool of the last dynamic number qstr_data looked up: a hint, taken only
// when the number lies in its range (qstr_reset points it at the static pool,
// which holds no dynamic number).
extern const qstr_pool_t *gk_qstr_data_pool;
const uint8_t *qstr_data_of_dynamic(qstr q, size_t *len);
inline const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool;
    if (q < GK_QSTRnumber_of) {
        pool = q < GK_QSTRnumber_of_static ? &gk_qstr_const_pool_static : &gk_qstr_const_pool;
    } else {
        pool = gk_qstr_data_pool;
        if (q - pool->total_prev_len >= pool->len) { // also when q is below the pool
            return qstr_data_of_dynamic(q, len);
        }
    }
    size_t at = q - pool->total_prev_len;
    *len = pool->lengths[at];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[at]);
}

// Pool statistics for the `gorsk` module: pools made at run time, qstrs in
// them, bytes of their text and bytes of their blocks.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);
