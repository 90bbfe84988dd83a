// The garbage-collected heap: areas, block tables, allocation and collection.
//
// An area covers a region of memory laid out as
//     [allocation table: a bytes][spare 0 byte][finaliser table][collect table]
//     [gap][block pool: 4a blocks of 16 bytes, ending at the region's end]
// Each allocation-table byte holds the 2-bit kinds of four blocks (FREE, HEAD,
// TAIL, MARK), lowest bits first; the finaliser and collect tables hold one bit
// per block. An allocation is a HEAD followed by its TAILs. The spare zero byte
// ends any walk over tails that runs past the last block.
//
// Invariants kept by every operation:
//   - no free block lies in allocation-table bytes below an area's hint
//     (gc_last_free_atb_index), so the first-fit search may start there;
//   - no allocated block lies above an area's gc_last_used_block, so the sweep
//     and the finaliser scan stop there;
//   - MARK appears only while a collection runs (GC_COLLECT_FLAG set);
//   - in each of the first HINTED_AREAS areas, fewer than len[k]
//     consecutive free blocks start at any block below at[k] of its search
//     hints, so a search for that many blocks or
//     more may start there. Taking blocks only shortens runs; freeing blocks
//     lowers a hint to where the merged free run could first hold such a
//     run (less than that length below the freed ones); a collection
//     resets them.
// The first area's record is GK_STATE_MEM(area); added areas keep theirs at the
// start of the memory taken from the port heap.
//
// The table is read sixteen blocks at a time: four table bytes as one
// little-endian word, from which a few bit operations give a mask with one
// bit per block of a kind (free, tail, mark). The first-fit search, the run
// walks, the rescan and the sweep all step through these words, and each
// finds the same blocks a block-by-block walk would.
//
// Marking is conservative: a word counts only if it is 16-byte aligned, lies
// in some area's pool and addresses an unmarked HEAD. Tracing is depth first
// over a fixed 64-entry stack; when that overflows, the heads stay marked and
// gc_collect_end rescans every marked block until nothing new is found.
// The machine stack is scanned from the collection's own frame up, and the
// frames there may hold words that finished calls left in slots they have
// not written yet; each collection therefore asks the interpreter's next
// service point to zero the stack below its frame (background_callback.h).
#include "py/gc.h"

#include <cstdlib>
#include <cstring>

#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/safe_mode.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the table scans read table bytes as little-endian words");

namespace {

constexpr size_t BLOCKS_PER_ATB = 4;
constexpr size_t BLOCKS_PER_FTB = 8;
constexpr size_t BLOCKS_PER_CTB = 8;
constexpr size_t BITS_PER_ATB_BYTE = 8 + BLOCKS_PER_ATB * (1 + 1) + BLOCKS_PER_ATB * BYTES_PER_BLOCK * 8;
static_assert(BITS_PER_ATB_BYTE == 528);

enum : uint8_t {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

using area_t = gk_state_mem_area_t;

GK_ALWAYSINLINE unsigned atb_get_kind(const area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3u;
}
GK_ALWAYSINLINE void atb_set_kind(area_t *area, size_t block, unsigned kind) {
    uint8_t &byte = area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    byte = uint8_t((byte & ~(3u << shift)) | (kind << shift));
}
GK_ALWAYSINLINE void atb_head_to_mark(area_t *area, size_t block) {
    area->gc_alloc_table_start[block / BLOCKS_PER_ATB] |= uint8_t(AT_MARK << (2 * (block % BLOCKS_PER_ATB)));
}
GK_ALWAYSINLINE void atb_mark_to_head(area_t *area, size_t block) {
    area->gc_alloc_table_start[block / BLOCKS_PER_ATB] &= uint8_t(~(AT_TAIL << (2 * (block % BLOCKS_PER_ATB))));
}

// A table byte of four blocks of one kind.
constexpr uint8_t atb_byte_of(unsigned kind) {
    return uint8_t(kind * 0x55u);
}

// The 2-bit entries of table byte i that lie in blocks [first, last].
GK_ALWAYSINLINE uint8_t atb_run_mask(size_t i, size_t first, size_t last) {
    size_t lo = first > i * BLOCKS_PER_ATB ? first - i * BLOCKS_PER_ATB : 0;
    size_t hi = last < i * BLOCKS_PER_ATB + BLOCKS_PER_ATB - 1 ? last - i * BLOCKS_PER_ATB : BLOCKS_PER_ATB - 1;
    return uint8_t((0xFFu << (2 * lo)) & (0xFFu >> (6 - 2 * hi)));
}

// Sets blocks [first, last] (first <= last) to `kind`: the partial table
// bytes at either end through a mask, the whole bytes between with memset.
GK_ALWAYSINLINE void atb_set_run(area_t *area, size_t first, size_t last, unsigned kind) {
    uint8_t *atb = area->gc_alloc_table_start;
    uint8_t pattern = atb_byte_of(kind);
    size_t first_i = first / BLOCKS_PER_ATB;
    size_t last_i = last / BLOCKS_PER_ATB;
    uint8_t mask = atb_run_mask(first_i, first, last);
    atb[first_i] = uint8_t((atb[first_i] & ~mask) | (pattern & mask));
    if (last_i == first_i) {
        return;
    }
    if (last_i > first_i + 1) {
        memset(atb + first_i + 1, pattern, last_i - first_i - 1);
    }
    mask = atb_run_mask(last_i, first, last);
    atb[last_i] = uint8_t((atb[last_i] & ~mask) | (pattern & mask));
}

// The sixteen 2-bit kinds of table bytes [i, i + 4) as a little-endian
// word: byte i holds the lowest blocks. Bytes from `len` on read as MARK,
// neither free nor a tail, so no run reaches past the area's last block.
GK_ALWAYSINLINE uint32_t atb_word(const uint8_t *atb, size_t i, size_t len) {
    uint32_t word = 0xFFFFFFFFu;
    if (GK_LIKELY(i + 4 <= len)) {
        memcpy(&word, atb + i, sizeof(word));
    } else {
        for (size_t k = 0; i + k < len; ++k) {
            word &= ~(uint32_t(0xFF) << (8 * k));
            word |= uint32_t(atb[i + k]) << (8 * k);
        }
    }
    return word;
}

// Free-block mask of those sixteen blocks: bit 2j is set when block 4i + j
// is free (both bits of its kind clear).
GK_ALWAYSINLINE uint32_t atb_free_mask(const uint8_t *atb, size_t i, size_t len) {
    uint32_t word = atb_word(atb, i, len);
    return ~(word | (word >> 1)) & 0x55555555u;
}

// Tail mask of those sixteen blocks: bit 2j is set when block 4i + j is a tail.
GK_ALWAYSINLINE uint32_t atb_tail_mask(const uint8_t *atb, size_t i, size_t len) {
    uint32_t word = atb_word(atb, i, len);
    return (word >> 1) & ~word & 0x55555555u;
}

// The number of blocks of one kind from block b up, at most `max`, sixteen
// at a time through that kind's mask; the walk stops at the area's last block.
template <uint32_t (*kind_mask)(const uint8_t *, size_t, size_t)>
size_t kind_run_up(const area_t *area, size_t b, size_t max) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t len = area->gc_alloc_table_byte_len;
    size_t count = 0;
    while (count < max && b < len * BLOCKS_PER_ATB) {
        size_t p = b % BLOCKS_PER_ATB;  // the word starts at b's table byte
        uint32_t other = ~(kind_mask(atb, b / BLOCKS_PER_ATB, len) >> (2 * p)) & (0x55555555u >> (2 * p));
        if (other != 0) {
            count += size_t(__builtin_ctz(other)) / 2;
            break;
        }
        count += 16 - p;
        b += 16 - p;
    }
    return count < max ? count : max;
}

GK_ALWAYSINLINE size_t free_run_up(const area_t *area, size_t b, size_t max) {
    return kind_run_up<atb_free_mask>(area, b, max);
}

// The number of blocks of the allocation whose head is `block`: the head and
// the tails after it. Most allocations are a block or two, so the next block
// is looked at first; the spare zero byte ends the table.
GK_ALWAYSINLINE size_t atb_run_blocks(const area_t *area, size_t block) {
    if (atb_get_kind(area, block + 1) != AT_TAIL) {
        return 1;
    }
    return 2 + kind_run_up<atb_tail_mask>(area, block + 2, SIZE_MAX);
}

// The number of free blocks from block b up, at most `max`. Every block
// above the area's last used block is free, so the walk stops there.
size_t free_run_above(const area_t *area, size_t b, size_t max) {
    size_t limit = area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    size_t top_free = area->gc_last_used_block + 1;
    size_t count = 0;
    if (b < top_free) {
        size_t below = top_free - b;
        count = free_run_up(area, b, below < max ? below : max);
        if (count < below) {
            return count;
        }
        b = top_free;
    }
    size_t rest = b < limit ? limit - b : 0;
    count += rest;
    return count < max ? count : max;
}

// The number of free blocks just below block b, at most `max`, sixteen at a
// time: each step reads the word whose last table byte holds block b - 1.
size_t free_run_down(const area_t *area, size_t b, size_t max) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t len = area->gc_alloc_table_byte_len;
    size_t count = 0;
    while (count < max && b > 0) {
        size_t top = b - 1;
        size_t i = top / BLOCKS_PER_ATB >= 3 ? top / BLOCKS_PER_ATB - 3 : 0;
        size_t p = top - i * BLOCKS_PER_ATB;  // top's entry in the word
        uint32_t free = atb_free_mask(atb, i, len) << (2 * (15 - p));
        uint32_t used = ~free & (0x55555555u << (2 * (15 - p)));
        if (used != 0) {
            count += 15 - size_t(31 - __builtin_clz(used)) / 2;
            break;
        }
        count += p + 1;
        b -= p + 1;
    }
    return count < max ? count : max;
}

GK_ALWAYSINLINE bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1u;
}
GK_ALWAYSINLINE void bit_set(uint8_t *table, size_t block) {
    table[block / 8] |= uint8_t(1u << (block % 8));
}
GK_ALWAYSINLINE void bit_clear(uint8_t *table, size_t block) {
    table[block / 8] &= uint8_t(~(1u << (block % 8)));
}

GK_ALWAYSINLINE size_t area_blocks(const area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}
GK_ALWAYSINLINE size_t block_of(const area_t *area, const void *ptr) {
    return size_t(static_cast<const uint8_t *>(ptr) - area->gc_pool_start) / BYTES_PER_BLOCK;
}
GK_ALWAYSINLINE uint8_t *ptr_of(const area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}
inline area_t *first_area() {
    return &GK_STATE_MEM(area);
}

// Search hints of the first HINTED_AREAS areas of the list, by position
// (the heap grows by doubling, so the first few hold nearly all of it, and
// an added area goes away only in a sweep, after which every hint is
// cleared): entry k says that fewer than len[k] consecutive free blocks of
// the area start at any block below at[k] (a length of
// 0 marks an unused entry). A search of n blocks fills entry n % 16, so the
// sizes a program keeps asking for keep their own entries. They are derived
// state: set up with the area, cleared by every collection, and they only
// let the first-fit search skip blocks it would pass over anyway.
constexpr size_t RUN_HINTS = 16;
constexpr size_t HINTED_AREAS = 8;
struct run_hints_t {
    size_t len[RUN_HINTS];
    size_t at[RUN_HINTS];
    uint32_t used;  // bit k set: entry k is in use (the loops visit only those)
};
run_hints_t area_hints[HINTED_AREAS];
static_assert(RUN_HINTS <= 32);

void run_hints_reset() {
    memset(area_hints, 0, sizeof(area_hints));
}

// The hints of the area at `position` in the list, or null past the hinted ones.
GK_ALWAYSINLINE run_hints_t *hints_at(size_t position) {
    return position < HINTED_AREAS ? &area_hints[position] : nullptr;
}

// The hints of `area`, found by its position in the list.
run_hints_t *hints_of(const area_t *area) {
    size_t position = 0;
    for (const area_t *a = first_area(); a != area; a = a->next) {
        ++position;
    }
    return hints_at(position);
}

// Blocks [first, last] of `area` became free. A run of some length or more
// can now start only inside the free run that holds them, and less than that
// length below `first`; a merged run shorter than an entry's length leaves
// that entry as it was. Only entries whose hint lies above the lowest start
// a run of their length could take here can move, and the walks over the
// free blocks around need go no further than the longest of those lengths
// (ahead, only until the merged run is that long).
void run_hints_lower(const area_t *area, size_t first, size_t last) {
    run_hints_t *hints = hints_of(area);
    if (hints == nullptr || hints->used == 0) {
        return;
    }
    size_t *run_len = hints->len;
    size_t *run_hint = hints->at;
    uint32_t live = 0;
    size_t longest = 0;
    for (uint32_t used = hints->used; used != 0; used &= used - 1) {
        size_t k = size_t(__builtin_ctz(used));
        size_t lowest = first - (run_len[k] - 1 < first ? run_len[k] - 1 : first);
        if (run_hint[k] > lowest) {
            live |= uint32_t(1) << k;
            longest = run_len[k] > longest ? run_len[k] : longest;
        }
    }
    if (live == 0) {
        return;
    }
    if (area != first_area()) {
        // Added areas: without the walks, each live entry drops to the
        // lowest start a run of its length could take here. Less exact, and
        // much cheaper where frees are many and the heap is small.
        for (; live != 0; live &= live - 1) {
            size_t k = size_t(__builtin_ctz(live));
            run_hint[k] = first - (run_len[k] - 1 < first ? run_len[k] - 1 : first);
        }
        return;
    }
    constexpr size_t walk_cap = 1024;  // longer counts as unbounded
    longest = longest < walk_cap ? longest : walk_cap;
    size_t back = free_run_down(area, first, longest - 1);
    // The walk ahead need only find as many free blocks as make the merged
    // run as long as the longest live entry's.
    size_t freed = last - first + 1;
    size_t wanted = back + freed < longest ? longest - back - freed : 0;
    size_t ahead = free_run_above(area, last + 1, wanted);
    // A walk that reached its bound found a run as long as any live entry's.
    bool capped = ahead == wanted || back == longest - 1;
    size_t merged = capped ? SIZE_MAX : back + freed + ahead;
    for (; live != 0; live &= live - 1) {
        size_t k = size_t(__builtin_ctz(live));
        size_t run = run_len[k];
        if (merged < run) {
            continue;
        }
        // Past a capped walk back the run may reach lower than `back` says.
        size_t reach = back < longest - 1 ? back : run - 1;
        if (reach > run - 1) {
            reach = run - 1;
        }
        if (reach > first) {
            reach = first;
        }
        size_t floor = first - reach;
        if (floor < run_hint[k]) {
            run_hint[k] = floor;
        }
    }
}
inline size_t table_bytes_for_blocks(size_t blocks, size_t per_byte) {
    return (blocks + per_byte - 1) / per_byte;
}

// The area whose pool holds ptr, or null.
GK_ALWAYSINLINE area_t *area_of(const void *ptr) {
    const uint8_t *p = static_cast<const uint8_t *>(ptr);
    for (area_t *area = first_area(); area != nullptr; area = area->next) {
        if (p >= area->gc_pool_start && p < area->gc_pool_end) {
            return area;
        }
    }
    return nullptr;
}

// Lays out an area over [start, end): tables at start, pool at the end.
void area_setup(area_t *area, uint8_t *start, uint8_t *end) {
    end = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(end) & ~uintptr_t(BYTES_PER_BLOCK - 1));
    size_t total = end > start ? size_t(end - start) : 0;
    size_t a = total > 0 ? ((total - 1) * 8) / BITS_PER_ATB_BYTE : 0;
    // The finaliser and collect tables round up; give back a byte of table if
    // that rounding would run the tables into the pool.
    while (a > 0 && a + 1 + 2 * table_bytes_for_blocks(a * BLOCKS_PER_ATB, BLOCKS_PER_FTB) + a * 64 > total) {
        --a;
    }
    size_t ftb_len = table_bytes_for_blocks(a * BLOCKS_PER_ATB, BLOCKS_PER_FTB);
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = a;
    area->gc_finaliser_table_start = start + a + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + ftb_len;
    area->gc_pool_end = end;
    area->gc_pool_start = end - a * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    GK_ASSERT(area->gc_pool_start >= area->gc_collect_table_start + ftb_len);
    memset(start, 0, a + 1 + 2 * ftb_len);
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    if (area == first_area()) {
        run_hints_reset();
    }
}

// Bytes of port-heap memory an added area needs to hold `blocks` blocks.
size_t area_size_for_blocks(size_t blocks) {
    size_t m = GK_ALIGN_UP(blocks, BLOCKS_PER_ATB);
    size_t size = BYTES_PER_BLOCK * m + table_bytes_for_blocks(blocks, BLOCKS_PER_ATB) +
                  2 * table_bytes_for_blocks(m, BLOCKS_PER_FTB) + 68;
    return size & ~size_t(BYTES_PER_BLOCK - 1);
}

// Appends a new area from the port heap able to hold n_blocks. Growth ahead
// of need (`ahead`) never takes the reserve. Kept out of line: it runs
// rarely, and when inlined its size arithmetic was hoisted into every
// allocation.
[[gnu::noinline]] bool heap_grow(size_t n_blocks, bool ahead) {
    size_t needed = area_size_for_blocks(n_blocks);
    size_t largest = gc_get_max_new_split();
    // Ordinary growth leaves the reserve in the port heap.
    size_t avail = largest > GORSK_GC_RESERVE_BYTES ? largest - GORSK_GC_RESERVE_BYTES : 0;
    bool from_reserve = avail < needed;
    if (from_reserve) {
        if (ahead || !GK_STATE_MEM(gc_reserve_open) || largest < needed) {
            return false;
        }
        avail = largest;
    }
    size_t total_blocks = 0;
    size_t position = 0;  // the new area's in the list
    area_t *last = nullptr;
    for (area_t *area = first_area(); area != nullptr; area = area->next) {
        total_blocks += area_blocks(area);
        last = area;
        ++position;
    }
    // At least doubling the heap, or from the reserve a small area.
    size_t total = from_reserve ? GORSK_GC_RESERVE_AREA_BYTES : area_size_for_blocks(total_blocks);
    size_t size = total > needed ? total : needed;
    if (size > avail) {
        size = avail;
    }
    uint8_t *block = static_cast<uint8_t *>(port_malloc(size, false));
    if (block == nullptr) {
        return false;
    }
    area_t *area = reinterpret_cast<area_t *>(block);
    area_setup(area, block + sizeof(area_t), block + size);
    last->next = area;
    if (run_hints_t *hints = hints_at(position)) {
        memset(hints, 0, sizeof(*hints));
    }
    return true;
}

// Growth ahead of need: a collection that had to look at `w` words (roots
// and the contents of live objects) should make room for at least
// GC_GROWTH_WORK_FACTOR * w / 4 blocks of allocation before the next one.
constexpr size_t GC_GROWTH_WORK_FACTOR = 2;

// After a collection that an allocation asked for: true when it left less
// free than live, or when the heap had taken fewer blocks since the
// collection before than this one's marking work (it could not use the free
// blocks it had: they were scattered, or the heap is small beside its
// roots). Either way the next collections would come sooner than their cost
// is worth, so the heap grows now rather than when an allocation finds no
// room at all.
bool heap_too_full() {
    size_t total = 0;
    for (area_t *area = first_area(); area != nullptr; area = area->next) {
        total += area_blocks(area);
    }
    size_t live = GK_STATE_MEM(gc_live_blocks);
    size_t work = GK_STATE_MEM(gc_scanned_words) / WORDS_PER_BLOCK * GC_GROWTH_WORK_FACTOR;
    return total - live < live || GK_STATE_MEM(gc_grown_blocks) < work;
}

inline bool collecting() {
    return (GK_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) != 0;
}

// ---------------------------------------------------------------------------
// Marking.

// A head block found by the marker: its area, null when the word is no
// unmarked head.
struct marked_t {
    area_t *area;
    size_t block;
};

// Marks the head `word` addresses, if it is an unmarked head. The result
// comes back by value: these helpers are inlined into the marking loops,
// which the address sanitizer does not instrument, and an address-taken
// local of an instrumented inline function would leave its scope poison in
// those frames, where nothing clears it (a false report later, in whatever
// frame reuses that stack).
GK_ALWAYSINLINE marked_t mark_if_head(uintptr_t word) {
    if ((word & (BYTES_PER_BLOCK - 1)) != 0) {
        return {nullptr, 0};
    }
    void *ptr = reinterpret_cast<void *>(word);
    area_t *area = area_of(ptr);
    if (area == nullptr) {
        return {nullptr, 0};
    }
    size_t block = block_of(area, ptr);
    if (atb_get_kind(area, block) != AT_HEAD) {
        return {nullptr, 0};
    }
    atb_head_to_mark(area, block);
    return {area, block};
}

// Traces everything reachable from the marked head (area, block).
__attribute__((no_sanitize_address)) void mark_subtree(area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        size_t limit = area_blocks(area);
        size_t n_blocks = atb_run_blocks(area, block);
        GK_ASSERT(block + n_blocks <= limit);
        if (bit_get(area->gc_collect_table_start, block)) {
            const uintptr_t *words = reinterpret_cast<const uintptr_t *>(ptr_of(area, block));
            size_t n_words = n_blocks * WORDS_PER_BLOCK;
            GK_STATE_MEM(gc_scanned_words) += n_words;
            for (size_t i = 0; i < n_words; ++i) {
                marked_t child = mark_if_head(words[i]);
                if (child.area != nullptr) {
                    if (sp < GORSK_ALLOC_GC_STACK_SIZE) {
                        GK_STATE_MEM(gc_block_stack)[sp] = child.block;
                        GK_STATE_MEM(gc_area_stack)[sp] = child.area;
                        ++sp;
                    } else {
                        GK_STATE_MEM(gc_stack_overflow) = 1;
                    }
                }
            }
        }
        if (sp == 0) {
            break;
        }
        --sp;
        block = GK_STATE_MEM(gc_block_stack)[sp];
        area = GK_STATE_MEM(gc_area_stack)[sp];
    }
}

GK_ALWAYSINLINE void mark_word(uintptr_t word) {
    marked_t head = mark_if_head(word);
    if (head.area != nullptr) {
        mark_subtree(head.area, head.block);
    }
}

// Traces every marked block again until the mark stack no longer overflows.
// Each pass goes through the table in order a word (sixteen blocks) at a
// time, visiting the marks through the word's mark mask; the word is read
// again after each trace, which may have marked blocks further on in it.
void rescan_after_overflow() {
    while (GK_STATE_MEM(gc_stack_overflow)) {
        GK_STATE_MEM(gc_stack_overflow) = 0;
        for (area_t *area = first_area(); area != nullptr; area = area->next) {
            const uint8_t *atb = area->gc_alloc_table_start;
            size_t len = area->gc_alloc_table_byte_len;
            for (size_t i = 0; i < len; i += 4) {
                uint32_t word = atb_word(atb, i, len);
                uint32_t marks = word & (word >> 1) & 0x55555555u;
                if (i + 4 > len) {
                    marks &= (uint32_t(1) << (8 * (len - i))) - 1;  // past the table reads as MARK
                }
                while (marks != 0) {
                    size_t j = size_t(__builtin_ctz(marks)) / 2;
                    mark_subtree(area, i * BLOCKS_PER_ATB + j);
                    word = atb_word(atb, i, len);
                    uint32_t after = j + 1 < 16 ? ~uint32_t(0) << (2 * j + 2) : 0;
                    marks = word & (word >> 1) & 0x55555555u & after;
                    if (i + 4 > len) {
                        marks &= (uint32_t(1) << (8 * (len - i))) - 1;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Finalisers and sweep.

// Calls __del__ of a dead object through the runtime's protected call: an
// exception is printed with its traceback and otherwise ignored.
void call_finaliser(void *obj) {
    gk_obj_t dest[2];
    gk_load_method_maybe(GK_OBJ_FROM_PTR(obj), GK_QSTR___del__, dest);
    if (dest[0] == GK_OBJ_NULL) {
        return;
    }
    // A method comes with its self in dest[1]; a plain attribute is called bare.
    if (dest[1] != GK_OBJ_NULL) {
        gk_call_function_1_protected(dest[0], dest[1]);
    } else {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            gk_call_function_0(dest[0]);
            nlr_pop();
        } else {
            gk_obj_print_exception(&gk_plat_print, nlr.ret_val);
        }
    }
}

// Calls the finaliser of every dead object (an unmarked head with its
// finaliser bit set) up to the area's last used block, reading the finaliser
// table a word (32 blocks) at a time and visiting only its set bits. A
// finaliser may free other objects, which clears their bits and frees their
// blocks, so each bit and kind is read again before it is acted on.
void run_finalisers() {
    for (area_t *area = first_area(); area != nullptr; area = area->next) {
        size_t limit = GK_ALIGN_UP(area->gc_last_used_block + 1, BLOCKS_PER_FTB);
        if (limit > area_blocks(area)) {
            limit = area_blocks(area);
        }
        uint8_t *ftb = area->gc_finaliser_table_start;
        // An area of an odd table length ends halfway through its last byte.
        size_t n_bytes = (limit + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
        for (size_t i = 0; i < n_bytes; i += 4) {
            uint32_t bits = 0;
            if (i + 4 <= n_bytes) {
                memcpy(&bits, ftb + i, sizeof(bits));
            } else {
                for (size_t k = 0; i + k < n_bytes; ++k) {
                    bits |= uint32_t(ftb[i + k]) << (8 * k);
                }
            }
            for (; bits != 0; bits &= bits - 1) {
                size_t block = i * BLOCKS_PER_FTB + size_t(__builtin_ctz(bits));
                if (block >= limit || !bit_get(ftb, block) || atb_get_kind(area, block) != AT_HEAD) {
                    continue;
                }
                void *obj = ptr_of(area, block);
                if (*static_cast<const gk_obj_type_t *const *>(obj) != nullptr) {
                    call_finaliser(obj);
                }
                bit_clear(ftb, block);
            }
        }
    }
}

// One table word of sixteen blocks swept: heads become free, marks become
// heads, and a tail becomes free when the switch is on at it. The switch is
// set by a head, cleared by a mark and kept by tails and free blocks, so at
// each block it is on exactly when the nearest head or mark at or before it
// (or, with none in the word, the switch carried in) is a head. That is a
// carry chain: heads generate, tails and free blocks propagate, and four
// doubling steps carry it across all sixteen entries at once.
GK_ALWAYSINLINE uint32_t sweep_word(uint32_t word, bool &free_tail) {
    uint32_t lo = word & 0x55555555u;
    uint32_t hi = (word >> 1) & 0x55555555u;
    uint32_t head = lo & ~hi;
    uint32_t mark = lo & hi;
    uint32_t tail = hi & ~lo;
    if (tail == 0) {
        // No tails to decide: the switch leaves the word as its last head
        // or mark sets it.
        if (lo != 0) {
            free_tail = (head >> (size_t(31 - __builtin_clz(lo)) & ~size_t(1))) & 1u;
        }
        return word & ~(head | (mark << 1));
    }
    uint32_t pass = ~lo & 0x55555555u;
    uint32_t on = head | (free_tail ? pass & 1u : 0u);
    uint32_t chain = pass;
    on |= (on << 2) & chain;
    chain &= chain << 2;
    on |= (on << 4) & chain;
    chain &= chain << 4;
    on |= (on << 8) & chain;
    chain &= chain << 8;
    on |= (on << 16) & chain;
    free_tail = (on >> 30) != 0;
    return word & ~(head | (mark << 1) | ((on & tail) << 1));
}

// The number of used blocks among the sixteen of a table word: the bits of
// the used mask added in place (neither target has a population-count
// instruction, and the library's routine is a call).
GK_ALWAYSINLINE size_t used_in_word(uint32_t word) {
    uint32_t used = (word | (word >> 1)) & 0x55555555u;
    used = (used & 0x33333333u) + ((used >> 2) & 0x33333333u);
    used = (used + (used >> 4)) & 0x0F0F0F0Fu;
    return size_t((used * 0x01010101u) >> 24);
}

// Frees unmarked allocations and unmarks the rest, over blocks 0 to each
// area's last used block, a table word at a time, and counts the blocks
// left used. The blocks still used afterwards are exactly the nonzero
// entries of the swept table, so the last of them is the new last used
// block; an area with none is empty (a last-used index of 0 alone cannot
// tell: it is also a live block 0). An added area goes back to the port
// heap when a second collection in a row finds it empty: a program that
// empties an area in one burst and fills it again in the next would
// otherwise give it back and take it again every time.
void sweep() {
    bool free_tail = false;
    area_t *prev = nullptr;
    area_t *area = first_area();
    uint32_t was_empty = GK_STATE_MEM(gc_empty_areas);
    uint32_t now_empty = 0;
    size_t live = 0;
    size_t before = 0;    // blocks used as the sweep found them
    size_t position = 0;  // the area's place in the list as it was
    size_t kept = 0;      // and as it will be
    while (area != nullptr) {
        GK_ASSERT(area->gc_last_used_block < area_blocks(area) || area_blocks(area) == 0);
        uint8_t *atb = area->gc_alloc_table_start;
        size_t end = area_blocks(area) == 0 ? 0 : area->gc_last_used_block + 1;
        size_t n_bytes = (end + BLOCKS_PER_ATB - 1) / BLOCKS_PER_ATB;
        size_t last_word_i = 0;
        uint32_t last_word = 0;  // the last swept word holding a used block
        for (size_t i = 0; i < n_bytes; i += 4) {
            uint32_t word;
            if (GK_LIKELY(i + 4 <= n_bytes && (i + 4) * BLOCKS_PER_ATB <= end)) {
                memcpy(&word, atb + i, sizeof(word));
                if (word == 0) {
                    continue;
                }
                before += used_in_word(word);
                if (word == 0xAAAAAAAAu) {  // sixteen tails of one allocation
                    if (free_tail) {
                        word = 0;
                        memcpy(atb + i, &word, sizeof(word));
                        continue;
                    }
                } else {
                    word = sweep_word(word, free_tail);
                    memcpy(atb + i, &word, sizeof(word));
                }
            } else {
                // The last word: blocks from `end` on are left alone and read
                // as free, which keeps the switch as it is.
                size_t n_entries = end - i * BLOCKS_PER_ATB;
                uint32_t inside = n_entries >= 16 ? 0xFFFFFFFFu : (uint32_t(1) << (2 * n_entries)) - 1;
                uint32_t full = 0;
                for (size_t k = 0; k < 4 && i + k < n_bytes; ++k) {
                    full |= uint32_t(atb[i + k]) << (8 * k);
                }
                before += used_in_word(full & inside);
                word = sweep_word(full & inside, free_tail);
                uint32_t stored = word | (full & ~inside);
                for (size_t k = 0; k < 4 && i + k < n_bytes; ++k) {
                    atb[i + k] = uint8_t(stored >> (8 * k));
                }
            }
            if (word != 0) {
                live += used_in_word(word);
                last_word_i = i;
                last_word = word;
            }
        }
        bool any_used = last_word != 0;
        area->gc_last_used_block =
            any_used ? last_word_i * BLOCKS_PER_ATB + size_t(31 - __builtin_clz(last_word)) / 2 : 0;
        area_t *next = area->next;
        // Past the mask's reach an area is given back the first time.
        bool empty_before = position >= 32 || ((was_empty >> position) & 1u) != 0;
        if (prev != nullptr && !any_used && empty_before) {
            prev->next = next;
            port_free(area);
        } else {
            if (!any_used && kept < 32) {
                now_empty |= uint32_t(1) << kept;
            }
            prev = area;
            ++kept;
        }
        ++position;
        area = next;
    }
    GK_STATE_MEM(gc_empty_areas) = now_empty;
    size_t live_before = GK_STATE_MEM(gc_live_blocks);
    GK_STATE_MEM(gc_grown_blocks) = before > live_before ? before - live_before : 0;
    GK_STATE_MEM(gc_live_blocks) = live;
}

// No run of n_blocks or more starts below `block` in the hints' area: raise
// the entries for that length or more, and give the length its own entry.
void run_hints_taken(run_hints_t *hints, size_t n_blocks, size_t block) {
    for (uint32_t used = hints->used; used != 0; used &= used - 1) {
        size_t k = size_t(__builtin_ctz(used));
        if (hints->len[k] >= n_blocks && hints->at[k] < block) {
            hints->at[k] = block;
        }
    }
    size_t k = n_blocks % RUN_HINTS;
    if (hints->len[k] != n_blocks) {
        hints->len[k] = n_blocks;
        hints->at[k] = block;
        hints->used |= uint32_t(1) << k;
    }
}

constexpr size_t NO_RUN = SIZE_MAX;

// The first block of the first run of at least n_blocks free blocks that
// starts at or after table byte `from` of `area`, or NO_RUN. It is the block
// a walk counting free blocks one by one from there would choose: runs are
// found sixteen blocks at a time through the free mask, a run that reaches
// the end of one table word carrying its length into the next.
size_t find_run(const area_t *area, size_t from, size_t n_blocks) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t len = area->gc_alloc_table_byte_len;
    size_t run = 0;  // free blocks from run_start to the end of the previous word
    size_t run_start = 0;
    for (size_t i = from; i < len; i += 4) {
        if (run != 0) {
            // Inside a run, whole words of free blocks need no mask.
            uint32_t word;
            while (i + 4 <= len && (memcpy(&word, atb + i, sizeof(word)), word == 0)) {
                run += 16;
                if (run >= n_blocks) {
                    return run_start;
                }
                i += 4;
            }
            if (i >= len) {
                break;
            }
        }
        uint32_t free = atb_free_mask(atb, i, len);
        if (run != 0) {
            uint32_t used = ~free & 0x55555555u;
            if (used == 0) {
                run += 16;
                if (run >= n_blocks) {
                    return run_start;
                }
                continue;
            }
            size_t lead = size_t(__builtin_ctz(used)) / 2;  // free blocks before the first used one
            if (run + lead >= n_blocks) {
                return run_start;
            }
            run = 0;
            free &= ~uint32_t(0) << (2 * lead);
        }
        while (free != 0) {
            size_t s = size_t(__builtin_ctz(free)) / 2;
            if (n_blocks == 1) {
                return i * BLOCKS_PER_ATB + s;
            }
            uint32_t used_after = (~free & 0x55555555u) >> (2 * s);
            if (used_after == 0) {  // the run goes on into the next word
                run = 16 - s;
                run_start = i * BLOCKS_PER_ATB + s;
                if (run >= n_blocks) {
                    return run_start;
                }
                break;
            }
            size_t length = size_t(__builtin_ctz(used_after)) / 2;
            if (length >= n_blocks) {
                return i * BLOCKS_PER_ATB + s;
            }
            free &= ~uint32_t(0) << (2 * (s + length));
        }
    }
    return NO_RUN;
}

// Makes blocks [start, start + n_blocks) of `area` a new zero-filled
// allocation with the finaliser and collect bits the flags ask for.
GK_ALWAYSINLINE void *take_blocks(area_t *area, size_t start, size_t n_blocks, unsigned int alloc_flags) {
    size_t end = start + n_blocks - 1;
    if (end > area->gc_last_used_block) {
        area->gc_last_used_block = end;
    }
    if (n_blocks > 1) {
        atb_set_run(area, start, end, AT_TAIL);
    }
    atb_set_kind(area, start, AT_HEAD);
    uint8_t *ptr = ptr_of(area, start);
    // The common small objects are zeroed by plain word stores in place of
    // a library call (which the board's size-optimised build would make).
    if (n_blocks <= 2) {
        uintptr_t *words = reinterpret_cast<uintptr_t *>(ptr);
        words[0] = words[1] = words[2] = words[3] = 0;
        if (n_blocks == 2) {
            words[4] = words[5] = words[6] = words[7] = 0;
        }
    } else {
        memset(ptr, 0, n_blocks * BYTES_PER_BLOCK);
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(area->gc_finaliser_table_start, start);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(area->gc_collect_table_start, start);
    } else {
        bit_set(area->gc_collect_table_start, start);
    }
    return ptr;
}

// Search for n_blocks free blocks, first fit over the areas from
// gc_last_free_area on; null when none.
void *find_and_take(size_t n_blocks, unsigned int alloc_flags) {
    area_t *area = GK_STATE_MEM(gc_last_free_area);
    // Searches of one or two blocks start at the last-free index and end
    // soon: small holes abound.
    if (n_blocks <= 2) {
        for (; area != nullptr; area = area->next) {
            size_t start = find_run(area, area->gc_last_free_atb_index, n_blocks);
            if (start != NO_RUN) {
                if (n_blocks == 1) {
                    GK_STATE_MEM(gc_last_free_area) = area;
                    area->gc_last_free_atb_index = (start + 1) / BLOCKS_PER_ATB;
                }
                return take_blocks(area, start, n_blocks, alloc_flags);
            }
            if (n_blocks == 1) {
                // Nothing free from the hint up: the whole table is the valid hint.
                area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
            }
        }
        return nullptr;
    }
    // Longer ones use the hints.
    size_t position = 0;
    for (const area_t *a = first_area(); a != area; a = a->next) {
        ++position;
    }
    for (; area != nullptr; area = area->next, ++position) {
        size_t len = area->gc_alloc_table_byte_len;
        size_t first_i = area->gc_last_free_atb_index;
        run_hints_t *hints = hints_at(position);
        bool hinted = hints != nullptr;
        if (hinted) {
            for (uint32_t used = hints->used; used != 0; used &= used - 1) {
                size_t k = size_t(__builtin_ctz(used));
                if (hints->len[k] <= n_blocks && hints->at[k] / BLOCKS_PER_ATB > first_i) {
                    first_i = hints->at[k] / BLOCKS_PER_ATB;
                }
            }
        }
        size_t start = find_run(area, first_i, n_blocks);
        if (start != NO_RUN) {
            if (hinted) {
                // No run of n_blocks or more starts below the one taken.
                run_hints_taken(hints, n_blocks, start + n_blocks);
            }
            return take_blocks(area, start, n_blocks, alloc_flags);
        }
        if (hinted) {
            // No run of n_blocks or more anywhere in the area.
            run_hints_taken(hints, n_blocks, len * BLOCKS_PER_ATB);
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

void gc_init(void *start, void *end) {
    area_setup(first_area(), static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    GK_STATE_MEM(gc_last_free_area) = first_area();
    GK_STATE_THREAD(gc_lock_depth) = 0;
    GK_STATE_MEM(gc_auto_collect_enabled) = 1;
    GK_STATE_MEM(gc_stack_overflow) = 0;
    GK_STATE_MEM(gc_stress_interval) = 0;
    GK_STATE_MEM(gc_reserve_open) = false;
    GK_STATE_MEM(gc_live_blocks) = 0;
    GK_STATE_MEM(gc_grown_blocks) = 0;
    GK_STATE_MEM(gc_empty_areas) = 0;
#if GORSK_GC_STRESS
    if (const char *env = getenv("GORSK_GC_STRESS")) {
        gc_set_stress_interval(uint32_t(strtoul(env, nullptr, 10)));
    }
#endif
}

void gc_use_reserve(bool open) {
    GK_STATE_MEM(gc_reserve_open) = open;
}

void gc_deinit() {
    if (!gc_alloc_possible()) {
        return;
    }
    GK_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    GK_STATE_MEM(gc_stack_overflow) = 0;
    GK_STATE_MEM(gc_empty_areas) = ~uint32_t(0);  // every added area goes back now
    gc_collect_end();
    memset(first_area(), 0, sizeof(area_t));
}

void gc_set_stress_interval(uint32_t interval) {
    GK_STATE_MEM(gc_stress_interval) = interval;
    GK_STATE_MEM(gc_stress_countdown) = interval;
}

void gc_lock() {
    GK_STATE_THREAD(gc_lock_depth) += 1 << GC_LOCK_DEPTH_SHIFT;
}

void gc_unlock() {
    GK_STATE_THREAD(gc_lock_depth) -= 1 << GC_LOCK_DEPTH_SHIFT;
}

bool gc_is_locked() {
    return GK_STATE_THREAD(gc_lock_depth) != 0;
}

bool gc_alloc_possible() {
    return first_area()->gc_pool_start != nullptr;
}

bool gc_ptr_on_heap(const void *ptr) {
    return area_of(ptr) != nullptr;
}

void gc_collect_start() {
    GK_ASSERT(!collecting());
    GK_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    GK_STATE_MEM(gc_stack_overflow) = 0;
    GK_STATE_MEM(gc_scanned_words) = 0;
    void **roots = gk_state_root_start();
    gc_collect_root(roots, size_t(gk_state_root_end() - roots));
    uint8_t *pystack = GK_STATE_THREAD(pystack_start);
    if (pystack != nullptr) {
        gc_collect_root(reinterpret_cast<void **>(pystack),
                        size_t(GK_STATE_THREAD(pystack_cur) - pystack) / sizeof(void *));
    }
}

__attribute__((no_sanitize_address)) void gc_collect_root(void **ptrs, size_t len) {
    GK_STATE_MEM(gc_scanned_words) += len;
    for (size_t i = 0; i < len; ++i) {
        mark_word(reinterpret_cast<uintptr_t>(ptrs[i]));
    }
}

void gc_collect_ptr(void *ptr) {
    mark_word(reinterpret_cast<uintptr_t>(ptr));
}

void gc_collect_end() {
    rescan_after_overflow();
    run_finalisers();
    sweep();
    GK_STATE_MEM(gc_last_free_area) = first_area();
    for (area_t *area = first_area(); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    run_hints_reset();
    // The next service point zeroes the dead machine stack, so that a word a
    // finished call left there is not found again by every later collection.
    background_callback_wanted |= BACKGROUND_WANT_STACK_SCRUB;
    GK_STATE_THREAD(gc_lock_depth) &= uint16_t(~GC_COLLECT_FLAG);
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    if (GK_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (GK_STATE_MEM(gc_last_free_area) == nullptr || !gc_alloc_possible()) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    bool collected = !GK_STATE_MEM(gc_auto_collect_enabled);
#if GORSK_GC_STRESS
    if (GK_STATE_MEM(gc_stress_interval) != 0 && !collected && --GK_STATE_MEM(gc_stress_countdown) == 0) {
        GK_STATE_MEM(gc_stress_countdown) = GK_STATE_MEM(gc_stress_interval);
        gc_collect();
    }
#endif
    if (n_blocks == 1) {
        // The general search's first step for one block, written out: the
        // free mask of the table word at the hint of the area searches start
        // at nearly always has a free block.
        area_t *area = GK_STATE_MEM(gc_last_free_area);
        size_t i = area->gc_last_free_atb_index;
        if (i + 4 <= area->gc_alloc_table_byte_len) {
            uint32_t free = atb_free_mask(area->gc_alloc_table_start, i, area->gc_alloc_table_byte_len);
            if (free != 0) {
                size_t block = i * BLOCKS_PER_ATB + size_t(__builtin_ctz(free)) / 2;
                area->gc_last_free_atb_index = (block + 1) / BLOCKS_PER_ATB;
                return take_blocks(area, block, 1, alloc_flags);
            }
        }
    }
    bool added = false;
    for (;;) {
        void *ptr = find_and_take(n_blocks, alloc_flags);
        if (ptr != nullptr) {
            return ptr;
        }
        if (!collected) {
            gc_collect();
            collected = true;
            // A heap that the collection left less free than live would
            // collect again soon, and again: grow it now.
            if (heap_too_full() && heap_grow(n_blocks, true)) {
                added = true;
            }
        } else if (!added && heap_grow(n_blocks, false)) {
            added = true;
        } else {
            return nullptr;
        }
    }
}

void gc_free(void *ptr) {
    if (ptr == nullptr || (GK_STATE_THREAD(gc_lock_depth) >> GC_LOCK_DEPTH_SHIFT) != 0) {
        return;
    }
    area_t *area = area_of(ptr);
    if (area == nullptr) {
        return;
    }
    GK_ASSERT((reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) == 0);
    size_t block = block_of(area, ptr);
    unsigned kind = atb_get_kind(area, block);
    GK_ASSERT(kind == AT_HEAD || (kind == AT_MARK && collecting()));
    bit_clear(area->gc_finaliser_table_start, block);
    if (area != GK_STATE_MEM(gc_last_free_area)) {
        GK_STATE_MEM(gc_last_free_area) = first_area();
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = block / BLOCKS_PER_ATB;
    }
    size_t last = block + atb_run_blocks(area, block) - 1;
    atb_set_run(area, block, last, AT_FREE);
    run_hints_lower(area, block, last);
}

size_t gc_nbytes(const void *ptr) {
    area_t *area = area_of(ptr);
    if (area == nullptr || (reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) != 0) {
        return 0;
    }
    size_t block = block_of(area, ptr);
    unsigned kind = atb_get_kind(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    return atb_run_blocks(area, block) * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (GK_STATE_THREAD(gc_lock_depth) != 0 || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    area_t *area = area_of(ptr);
    GK_ASSERT(area != nullptr && (reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) == 0);
    size_t block = block_of(area, ptr);
    GK_ASSERT(atb_get_kind(area, block) == AT_HEAD);

    // The allocation's own blocks, then (to grow) the free blocks after it,
    // counted only as far as the new size needs.
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t n_blocks = atb_run_blocks(area, block);
    size_t n_free = 0;
    if (new_blocks > n_blocks) {
        n_free = free_run_up(area, block + n_blocks, new_blocks - n_blocks);
    }

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        atb_set_run(area, block + new_blocks, block + n_blocks - 1, AT_FREE);
        if (area != GK_STATE_MEM(gc_last_free_area)) {
            GK_STATE_MEM(gc_last_free_area) = first_area();
        }
        size_t first_freed_byte = (block + new_blocks) / BLOCKS_PER_ATB;
        if (first_freed_byte < area->gc_last_free_atb_index) {
            area->gc_last_free_atb_index = first_freed_byte;
        }
        run_hints_lower(area, block + new_blocks, block + n_blocks - 1);
        return ptr;
    }
    if (n_blocks + n_free >= new_blocks) {
        atb_set_run(area, block + n_blocks, block + new_blocks - 1, AT_TAIL);
        // The last block of the grown allocation, not one past it.
        size_t last = block + new_blocks - 1;
        if (last > area->gc_last_used_block) {
            area->gc_last_used_block = last;
        }
        memset(ptr_of(area, block + n_blocks), 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return moved;
}

size_t gc_used_bytes() {
    size_t used = 0;
    for (const area_t *area = first_area(); area != nullptr; area = area->next) {
        const uint8_t *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        for (size_t i = 0; i < len; i += 4) {
            uint32_t word = atb_word(atb, i, len);
            if (i + 4 > len) {
                word &= (uint32_t(1) << (8 * (len - i))) - 1;  // past the table reads as MARK
            }
            used += used_in_word(word);
        }
    }
    return used * BYTES_PER_BLOCK;
}

size_t gc_total_bytes() {
    size_t total = 0;
    for (const area_t *area = first_area(); area != nullptr; area = area->next) {
        total += size_t(area->gc_pool_end - area->gc_pool_start);
    }
    return total;
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (area_t *area = first_area(); area != nullptr; area = area->next) {
        info->total += size_t(area->gc_pool_end - area->gc_pool_start);
        size_t limit = area_blocks(area);
        size_t run_free = 0;
        size_t run_alloc = 0;
        for (size_t block = 0; block <= limit; ++block) {
            unsigned kind = block < limit ? atb_get_kind(area, block) : unsigned(AT_FREE);
            if (kind != AT_TAIL && run_alloc != 0) {
                if (run_alloc == 1) {
                    ++info->num_1block;
                } else if (run_alloc == 2) {
                    ++info->num_2block;
                }
                if (run_alloc > info->max_block) {
                    info->max_block = run_alloc;
                }
                run_alloc = 0;
            }
            if (block == limit) {
                break;
            }
            if (kind == AT_FREE) {
                ++info->free;
                if (++run_free > info->max_free) {
                    info->max_free = run_free;
                }
            } else {
                ++info->used;
                run_free = 0;
                if (kind != AT_TAIL) {
                    run_alloc = 1;
                } else if (run_alloc != 0) {
                    ++run_alloc;
                }
            }
        }
    }
    info->used *= BYTES_PER_BLOCK;
    info->free *= BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}
