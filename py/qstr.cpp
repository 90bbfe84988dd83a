// Interned strings: lookup along the pool chain and adding new texts.
//
// The chain starts at GK_STATE_VM(last_pool) and ends at the static pool; the
// built-in pools are generated (genhdr/qstrpools.generated.cpp). Texts made
// at run time are copied into a character chunk (GK_STATE_VM(qstr_last_chunk),
// `qstr_last_used` of `qstr_last_alloc` bytes taken) and indexed by heap pools
// that double in capacity. The chunk is allocated without collecting: the
// text being interned may be reachable only through an interior pointer of
// the caller, which would not keep its block alive through a collection. The
// pool allocation comes after the copy and may collect. All four state fields
// lie inside the collector's root range, which keeps the heap pools and the
// current chunk alive; older chunks are reachable from the pools' pointers.
// A lookup probes an index of the dynamic pools by hash, then the built-in
// pools through their by-hash indexes when their generated filter allows it.
#include "py/qstr.h"

#include <cstring>

#include "py/misc.h"
#include "py/gkstate.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

static_assert(GK_QSTRnumber_of_static == 217, "the static pool's numbering is fixed");
static_assert(GK_QSTR_ == 1 && GK_QSTR___dir__ == 2 && GK_QSTR__lt_module_gt_ == 7 && GK_QSTR_gorsk == 115 &&
              GK_QSTR_utf_hyphen_8 == 161 && GK_QSTR___xor__ == 216);

// Bytes of a heap pool of `alloc` entries: header, pointers, hashes, lengths.
static size_t pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

// The newest pool. Before the first qstr_init (the supervisor prints messages
// that may name built-in qstrs before any interpreter exists) the chain is
// the built-in pools alone.
static const qstr_pool_t *find_dynamic_pool(qstr q, size_t *index);

static const qstr_pool_t *newest_pool() {
    const qstr_pool_t *pool = GK_STATE_VM(last_pool);
    return pool != nullptr ? pool : &gk_qstr_const_pool;
}

namespace {

// The filter of the interned texts (see qstr.h): a bit for each key of
// length and first, middle and last byte that some interned text has. It is
// derived data like the index below: rebuilt from the built-in pools and the
// chain whenever the newest pool is not the one it was built for, and kept
// current as texts are added while it is in step.
//
// Queries answered without the filter since the last reset: a run that makes
// few strings never pays for building it (it reads every built-in text).
size_t filter_deferred;
constexpr size_t FILTER_DEFERRED_QUERIES = 256;

void filter_add(const char *text, size_t len) {
    if (len != 0) {
        size_t bit = qstr_filter_bit(reinterpret_cast<const uint8_t *>(text), len);
        gk_qstr_filter[bit / 32] |= uint32_t(1) << (bit % 32);
    }
}

void filter_sync(const qstr_pool_t *newest) {
    if (newest == gk_qstr_filter_pool) {
        return;
    }
    memset(gk_qstr_filter, 0, sizeof(gk_qstr_filter));
    for (const qstr_pool_t *pool = newest; pool != nullptr; pool = pool->prev) {
        for (size_t at = 0; at < pool->len; at++) {
            filter_add(pool->qstrs[at], pool->lengths[at]);
        }
    }
    gk_qstr_filter_pool = newest;
}

// An index of the dynamic pools: an open-addressed table (linear probing
// from the low bits of the hash) of the numbers of the first INDEX_MAX texts
// made at run time, each slot holding the number less GK_QSTRnumber_of, plus
// 1 (0 is an empty slot), and in its top bits more bits of the hash, which
// reject most other texts in a probe sequence without decoding them. A
// lookup probes it instead of scanning the pools; only texts added after the
// first INDEX_MAX are scanned. It is derived data, not interpreter state:
// whenever the newest pool is not the one it was built for (a reset, a new
// interpreter) it is rebuilt from the chain, and qstr_from_strn keeps it
// current as it adds.
constexpr size_t INDEX_SLOTS = 1024;
constexpr size_t INDEX_MAX = 768;
constexpr unsigned INDEX_NUMBER_BITS = 10;
static_assert(INDEX_MAX < (size_t(1) << INDEX_NUMBER_BITS) && INDEX_MAX * 4 <= INDEX_SLOTS * 3);
uint16_t index_slots[INDEX_SLOTS];
const qstr_pool_t *index_pool;

inline uint16_t index_tag(size_t hash) {
    return uint16_t((hash >> INDEX_NUMBER_BITS) << INDEX_NUMBER_BITS);
}

inline void index_add(size_t hash, qstr q) {
    size_t offset = q - GK_QSTRnumber_of;
    if (offset >= INDEX_MAX) {
        return;
    }
    size_t i = hash % INDEX_SLOTS;
    while (index_slots[i] != 0) {
        i = (i + 1) % INDEX_SLOTS;
    }
    index_slots[i] = uint16_t(index_tag(hash) | (offset + 1));
}

inline bool is_builtin_pool(const qstr_pool_t *pool) {
    return pool == &gk_qstr_const_pool || pool == &gk_qstr_const_pool_static;
}

void index_sync(const qstr_pool_t *newest) {
    if (newest == index_pool) {
        return;
    }
    memset(index_slots, 0, sizeof(index_slots));
    for (const qstr_pool_t *pool = newest; pool != nullptr && !is_builtin_pool(pool); pool = pool->prev) {
        for (size_t at = 0; at < pool->len; at++) {
            index_add(pool->hashes[at], pool->total_prev_len + at);
        }
    }
    index_pool = newest;
}

inline bool entry_is(const qstr_pool_t *pool, size_t at, size_t hash, const char *str, size_t len) {
    return pool->hashes[at] == hash && pool->lengths[at] == len && memcmp(pool->qstrs[at], str, len) == 0;
}

} // namespace

void qstr_init() { qstr_reset(); }

void qstr_reset() {
    GK_STATE_VM(last_pool) = const_cast<qstr_pool_t *>(&gk_qstr_const_pool);
    GK_STATE_VM(qstr_last_chunk) = nullptr;
    gk_qstr_data_pool = &gk_qstr_const_pool_static;
    gk_qstr_filter_pool = &gk_qstr_const_pool_static;
    filter_deferred = 0;
    index_sync(GK_STATE_VM(last_pool));
}

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t hash = QSTR_HASH_SEED;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        hash = (hash * 33) ^ data[i];
        hash = (hash * 33) ^ data[i + 1];
        hash = (hash * 33) ^ data[i + 2];
        hash = (hash * 33) ^ data[i + 3];
    }
    for (; i < len; i++) {
        hash = (hash * 33) ^ data[i];
    }
    hash = (hash * QSTR_HASH_SPREAD) & QSTR_HASH_MASK;
    // 0 is never a real hash
    return hash == 0 ? 1 : hash;
}

namespace {

// A built-in pool holds each text once: only the entries whose hash has the
// key's low byte can match, and its by-hash index lists them.
inline qstr find_in_builtin(const qstr_pool_t *pool, const uint16_t *order, const uint16_t *start, size_t hash,
                            const char *str, size_t len) {
    size_t low = hash & 0xff;
    for (size_t k = start[low]; k < start[low + 1]; k++) {
        size_t at = order[k];
        if (pool->hashes[at] == hash && pool->lengths[at] == len && memcmp(pool->qstrs[at], str, len) == 0) {
            return pool->total_prev_len + at;
        }
    }
    return GK_QSTRnull;
}

} // namespace

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return GK_QSTR_;
    }
    if (len > 255) {
        return GK_QSTRnull; // no entry is longer: lengths are one byte
    }
    return qstr_find_strn_hashed(str, len, qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), len));
}

qstr qstr_find_strn_hashed(const char *str, size_t len, size_t hash) {
    if (len == 0) {
        return GK_QSTR_;
    }
    if (len > 255) {
        return GK_QSTRnull;
    }
    // Each text has one number, so the pools may be searched in any order:
    // the dynamic ones through their index (and past it, newest first), then
    // the two built-in ones when their filter allows.
    const qstr_pool_t *newest = newest_pool();
    index_sync(newest);
    uint16_t tag = index_tag(hash);
    for (size_t i = hash % INDEX_SLOTS; index_slots[i] != 0; i = (i + 1) % INDEX_SLOTS) {
        uint16_t slot = index_slots[i];
        if ((slot & ~((1u << INDEX_NUMBER_BITS) - 1)) == tag) {
            qstr q = GK_QSTRnumber_of + (slot & ((1u << INDEX_NUMBER_BITS) - 1)) - 1;
            size_t at;
            const qstr_pool_t *pool = find_dynamic_pool(q, &at);
            if (entry_is(pool, at, hash, str, len)) {
                return q;
            }
        }
    }
    constexpr size_t unindexed = GK_QSTRnumber_of + INDEX_MAX;
    for (const qstr_pool_t *pool = newest; !is_builtin_pool(pool) && pool->total_prev_len + pool->len > unindexed;
         pool = pool->prev) {
        size_t at = pool->total_prev_len >= unindexed ? 0 : unindexed - pool->total_prev_len;
        for (; at < pool->len; at++) {
            if (entry_is(pool, at, hash, str, len)) {
                return pool->total_prev_len + at;
            }
        }
    }
    size_t bit = (hash + 256 * (len % 16)) % QSTR_BUILTIN_FILTER_BITS;
    if (!((gk_qstr_builtin_filter[bit / 32] >> (bit % 32)) & 1)) {
        return GK_QSTRnull;
    }
    qstr q = find_in_builtin(&gk_qstr_const_pool, gk_qstr_const_by_hash, gk_qstr_const_hash_start, hash, str, len);
    if (q == GK_QSTRnull) {
        q = find_in_builtin(&gk_qstr_const_pool_static, gk_qstr_static_by_hash, gk_qstr_static_hash_start, hash, str,
                            len);
    }
    return q;
}

uint32_t gk_qstr_filter[QSTR_FILTER_BITS / 32];
// Never the newest pool (the chain's newest is at least the main built-in
// one), so the first query builds the filter.
const qstr_pool_t *gk_qstr_filter_pool = &gk_qstr_const_pool_static;

bool qstr_may_be_interned_sync(const char *str, size_t len) {
    if (len == 0 || len > 255) {
        return len == 0;
    }
    if (filter_deferred < FILTER_DEFERRED_QUERIES) {
        filter_deferred++;
        return true;
    }
    filter_sync(newest_pool());
    size_t bit = qstr_filter_bit(reinterpret_cast<const uint8_t *>(str), len);
    return ((gk_qstr_filter[bit / 32] >> (bit % 32)) & 1) != 0;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, strlen(str)); }

// Room for n bytes of text in the current chunk, or in a new one.
static char *chunk_space(size_t n) {
    char *chunk = GK_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && GK_STATE_VM(qstr_last_used) + n > GK_STATE_VM(qstr_last_alloc)) {
        size_t grown = GK_STATE_VM(qstr_last_alloc) + n;
        if (grown >= n && m_realloc_maybe(chunk, grown, false) != nullptr) {
            GK_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Give the unused tail back and start a new chunk.
            if (GK_STATE_VM(qstr_last_used) > 0) {
                (void)m_realloc_maybe(chunk, GK_STATE_VM(qstr_last_used), false);
            }
            GK_STATE_VM(qstr_last_chunk) = chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = n > GORSK_ALLOC_QSTR_CHUNK_INIT ? n : GORSK_ALLOC_QSTR_CHUNK_INIT;
        // No collection while the caller's text may hang on an interior pointer.
        uint16_t auto_collect = GK_STATE_MEM(gc_auto_collect_enabled);
        GK_STATE_MEM(gc_auto_collect_enabled) = 0;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        }
        GK_STATE_MEM(gc_auto_collect_enabled) = auto_collect;
        if (chunk == nullptr) {
            m_malloc_fail(n);
        }
        GK_STATE_VM(qstr_last_chunk) = chunk;
        GK_STATE_VM(qstr_last_alloc) = alloc;
        GK_STATE_VM(qstr_last_used) = 0;
    }
    char *space = chunk + GK_STATE_VM(qstr_last_used);
    GK_STATE_VM(qstr_last_used) += n;
    return space;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != GK_QSTRnull) {
        return q;
    }
    if (len > 255) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("name too long"));
    }
    char *text = chunk_space(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    size_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len);

    qstr_pool_t *pool = GK_STATE_VM(last_pool);
    if (pool->len >= pool->alloc) {
        size_t new_alloc = pool->alloc * 2;
        size_t bytes = pool_bytes(new_alloc);
        qstr_pool_t *fresh = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (fresh == nullptr) {
            // The text stays in the dropped chunk, unreachable: nothing is added.
            GK_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(bytes);
        }
        fresh->prev = pool;
        fresh->total_prev_len = pool->total_prev_len + pool->len;
        fresh->is_sorted = 0;
        fresh->alloc = new_alloc;
        fresh->len = 0;
        fresh->hashes = reinterpret_cast<qstr_hash_t *>(&fresh->qstrs[new_alloc]);
        fresh->lengths = reinterpret_cast<qstr_len_t *>(fresh->hashes + new_alloc);
        if (index_pool == pool) {
            index_pool = fresh; // it holds nothing yet: the index stays right
        }
        if (gk_qstr_filter_pool == pool) {
            gk_qstr_filter_pool = fresh;
        }
        GK_STATE_VM(last_pool) = pool = fresh;
    }
    index_sync(pool);
    size_t at = pool->len++;
    index_add(hash, pool->total_prev_len + at);
    if (gk_qstr_filter_pool == pool) {
        filter_add(text, len); // else the next sync reads it from the pool
    }
    pool->hashes[at] = static_cast<qstr_hash_t>(hash);
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = text;
    return pool->total_prev_len + at;
}

// The pool that holds a number made at run time, and its index there.
static const qstr_pool_t *find_dynamic_pool(qstr q, size_t *index) {
    const qstr_pool_t *pool = newest_pool();
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *index = q - pool->total_prev_len;
    GK_ASSERT(*index < pool->len && "invalid qstr number");
    return pool;
}

// The pool that holds q and q's index in it. Built-in numbers come first
// in the chain, so their pool is known without walking the dynamic ones.
static inline const qstr_pool_t *find_pool(qstr q, size_t *index) {
    if (q >= GK_QSTRnumber_of) {
        return find_dynamic_pool(q, index);
    }
    const qstr_pool_t *pool = q < GK_QSTRnumber_of_static ? &gk_qstr_const_pool_static : &gk_qstr_const_pool;
    *index = q - pool->total_prev_len;
    return pool;
}

const qstr_pool_t *gk_qstr_data_pool = &gk_qstr_const_pool_static;

size_t qstr_dynamic_hash(qstr q) {
    const qstr_pool_t *pool = gk_qstr_data_pool;
    if (q - pool->total_prev_len >= pool->len) {
        size_t at;
        pool = find_dynamic_pool(q, &at);
        gk_qstr_data_pool = pool;
    }
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    size_t at;
    const qstr_pool_t *pool = find_pool(q, &at);
    return pool->lengths[at];
}

const char *qstr_str(qstr q) {
    size_t at;
    const qstr_pool_t *pool = find_pool(q, &at);
    return pool->qstrs[at];
}

const uint8_t *qstr_data_of_dynamic(qstr q, size_t *len) {
    size_t at;
    const qstr_pool_t *pool = find_dynamic_pool(q, &at);
    gk_qstr_data_pool = pool;
    *len = pool->lengths[at];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[at]);
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = *n_qstr = *n_str_data_bytes = *n_total_bytes = 0;
    for (const qstr_pool_t *pool = GK_STATE_VM(last_pool); pool != nullptr && pool != &gk_qstr_const_pool;
         pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t at = 0; at < pool->len; at++) {
            *n_str_data_bytes += pool->lengths[at] + 1u;
        }
        *n_total_bytes += pool_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
