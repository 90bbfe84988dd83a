// Two-level segregated fit allocator (see tlsf.h for the design).
//
// Pool layout, in address order:
//   [2 reserved words][control record][block][block]...[end marker]
// Every block starts with a two-word header: the address of its physical
// predecessor and its size (header included) with two flag bits. A free block
// also holds its two free-list links right after the header, so the smallest
// block is four words. The end marker is a header of size 0 marked used, which
// stops merging and walking without bounds checks.
//
// Size classes: blocks under 128 bytes are filed exactly, one list per multiple
// of 8 (first level 0); above that, first level f holds [2^(f+6), 2^(f+7)) split
// into 16 equal second-level lists. Invariants kept after every call: no two
// free blocks are adjacent; every free block is in the list its size maps to;
// a bitmap bit is set exactly when its list is non-empty; every block's
// predecessor pointer and "previous is free" flag agree with the chain.
#include "lib/tlsf/tlsf.h"

#include <bit>
#include <cstring>

namespace {

constexpr size_t ALIGN_LOG2 = 3;
constexpr size_t ALIGN = size_t{1} << ALIGN_LOG2;
constexpr unsigned SL_LOG2 = 4;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;  // log2 of the first non-exact size
constexpr size_t SMALL_BLOCK = size_t{1} << FL_SHIFT;
constexpr unsigned FL_INDEX_MAX = 24;                // largest block < 2^25 bytes
constexpr unsigned FL_COUNT = FL_INDEX_MAX - FL_SHIFT + 2;
constexpr size_t MAX_BLOCK = (size_t{1} << (FL_INDEX_MAX + 1)) - ALIGN;

constexpr size_t FLAG_FREE = 1;
constexpr size_t FLAG_PREV_FREE = 2;
constexpr size_t FLAG_MASK = FLAG_FREE | FLAG_PREV_FREE;

struct block {
    block *prev_phys;
    size_t size_flags;
    block *next_free;  // free blocks only
    block *prev_free;  // free blocks only
};

constexpr size_t HEADER = offsetof(block, next_free);
constexpr size_t MIN_BLOCK = sizeof(block);
static_assert(HEADER % ALIGN == 0 && MIN_BLOCK % ALIGN == 0);
static_assert(FL_COUNT <= 32 && SL_COUNT <= 32, "bitmaps are 32-bit words");

}  // namespace

struct tlsf_control {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[FL_COUNT];
    block *heads[FL_COUNT][SL_COUNT];
    block *first;
    block *end_marker;
};

namespace {

size_t size_of(const block *b) { return b->size_flags & ~FLAG_MASK; }
bool is_free(const block *b) { return b->size_flags & FLAG_FREE; }
bool is_prev_free(const block *b) { return b->size_flags & FLAG_PREV_FREE; }
void set_size(block *b, size_t size) { b->size_flags = size | (b->size_flags & FLAG_MASK); }
void set_flag(block *b, size_t flag, bool on) {
    b->size_flags = on ? (b->size_flags | flag) : (b->size_flags & ~flag);
}
block *next_phys(const block *b) {
    return reinterpret_cast<block *>(reinterpret_cast<uintptr_t>(b) + size_of(b));
}
block *from_payload(const void *ptr) {
    return reinterpret_cast<block *>(reinterpret_cast<uintptr_t>(ptr) - HEADER);
}
void *to_payload(block *b) { return reinterpret_cast<char *>(b) + HEADER; }

unsigned highest_bit(size_t value) { return unsigned(std::bit_width(value)) - 1; }

struct list_index {
    unsigned fl;
    unsigned sl;
};

// The list a block of exactly `size` bytes is filed in.
list_index mapping_insert(size_t size) {
    if (size < SMALL_BLOCK) {
        return {0, unsigned(size >> ALIGN_LOG2)};
    }
    unsigned high = highest_bit(size);
    return {high - FL_SHIFT + 1, unsigned(size >> (high - SL_LOG2)) - SL_COUNT};
}

// The first list whose every block holds `size` bytes.
list_index mapping_search(size_t size) {
    if (size >= SMALL_BLOCK) {
        size += (size_t{1} << (highest_bit(size) - SL_LOG2)) - 1;
    }
    return mapping_insert(size);
}

// Smallest block size filed in list `index`.
size_t list_lower_bound(list_index index) {
    if (index.fl == 0) {
        return size_t{index.sl} << ALIGN_LOG2;
    }
    unsigned high = index.fl + FL_SHIFT - 1;
    return size_t{SL_COUNT + index.sl} << (high - SL_LOG2);
}

void insert_free(tlsf_control *t, block *b) {
    list_index i = mapping_insert(size_of(b));
    block *head = t->heads[i.fl][i.sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head) {
        head->prev_free = b;
    }
    t->heads[i.fl][i.sl] = b;
    t->fl_bitmap |= 1u << i.fl;
    t->sl_bitmap[i.fl] |= 1u << i.sl;
}

void remove_free(tlsf_control *t, block *b) {
    list_index i = mapping_insert(size_of(b));
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        t->heads[i.fl][i.sl] = b->next_free;
        if (!b->next_free) {
            t->sl_bitmap[i.fl] &= ~(1u << i.sl);
            if (!t->sl_bitmap[i.fl]) {
                t->fl_bitmap &= ~(1u << i.fl);
            }
        }
    }
}

block *find_suitable(tlsf_control *t, list_index i) {
    if (i.fl >= FL_COUNT) {
        return nullptr;
    }
    uint32_t sl_map = t->sl_bitmap[i.fl] & (~0u << i.sl);
    if (!sl_map) {
        uint32_t fl_map = i.fl + 1 < 32 ? t->fl_bitmap & (~0u << (i.fl + 1)) : 0;
        if (!fl_map) {
            return nullptr;
        }
        i.fl = unsigned(std::countr_zero(fl_map));
        sl_map = t->sl_bitmap[i.fl];
    }
    i.sl = unsigned(std::countr_zero(sl_map));
    return t->heads[i.fl][i.sl];
}

uintptr_t align_up(uintptr_t value, size_t alignment) {
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
}

}  // namespace

size_t tlsf_max_pool_size() {
    return TLSF_POOL_RESERVED + sizeof(tlsf_control) + ALIGN + MAX_BLOCK + HEADER;
}

tlsf_t tlsf_create_with_pool(void *memory, size_t bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    if (bytes > tlsf_max_pool_size()) {
        bytes = tlsf_max_pool_size();
    }
    uintptr_t end = (start + bytes) & ~uintptr_t(ALIGN - 1);
    uintptr_t control = align_up(start + TLSF_POOL_RESERVED, alignof(tlsf_control));
    uintptr_t first = align_up(control + sizeof(tlsf_control), ALIGN);
    if (end < first || end - first < MIN_BLOCK + HEADER) {
        return nullptr;
    }
    auto *t = reinterpret_cast<tlsf_control *>(control);
    std::memset(t, 0, sizeof *t);
    size_t size = end - first - HEADER;
    auto *b = reinterpret_cast<block *>(first);
    b->prev_phys = nullptr;
    b->size_flags = size | FLAG_FREE;
    block *marker = next_phys(b);
    marker->prev_phys = b;
    marker->size_flags = 0 | FLAG_PREV_FREE;
    t->first = b;
    t->end_marker = marker;
    insert_free(t, b);
    return t;
}

void *tlsf_malloc(tlsf_t t, size_t size) {
    if (size == 0 || size > MAX_BLOCK - HEADER) {
        return nullptr;
    }
    size_t needed = align_up(size + HEADER, ALIGN);
    if (needed < MIN_BLOCK) {
        needed = MIN_BLOCK;
    }
    block *b = find_suitable(t, mapping_search(needed));
    if (!b) {
        return nullptr;
    }
    remove_free(t, b);
    size_t have = size_of(b);
    if (have - needed >= MIN_BLOCK) {
        // Split: the tail stays free; its successor keeps "previous is free".
        set_size(b, needed);
        block *rest = next_phys(b);
        rest->prev_phys = b;
        rest->size_flags = (have - needed) | FLAG_FREE;
        next_phys(rest)->prev_phys = rest;
        insert_free(t, rest);
    } else {
        set_flag(next_phys(b), FLAG_PREV_FREE, false);
    }
    set_flag(b, FLAG_FREE, false);
    return to_payload(b);
}

void tlsf_free(tlsf_t t, void *ptr) {
    if (!ptr) {
        return;
    }
    block *b = from_payload(ptr);
    set_flag(b, FLAG_FREE, true);
    if (is_prev_free(b)) {
        block *prev = b->prev_phys;
        remove_free(t, prev);
        set_size(prev, size_of(prev) + size_of(b));
        b = prev;
    }
    block *next = next_phys(b);
    if (is_free(next)) {
        remove_free(t, next);
        set_size(b, size_of(b) + size_of(next));
        next = next_phys(b);
    }
    next->prev_phys = b;
    set_flag(next, FLAG_PREV_FREE, true);
    insert_free(t, b);
}

size_t tlsf_block_size(const void *ptr) { return size_of(from_payload(ptr)) - HEADER; }

size_t tlsf_largest_free_request(tlsf_t t) {
    if (!t->fl_bitmap) {
        return 0;
    }
    list_index top;
    top.fl = highest_bit(t->fl_bitmap);
    top.sl = highest_bit(t->sl_bitmap[top.fl]);
    // Every block of the top list is at least its lower bound, and a request of
    // exactly that block size searches this very list.
    return list_lower_bound(top) - HEADER;
}

void tlsf_walk_pool(tlsf_t t, tlsf_walker walker, void *context) {
    for (block *b = t->first; size_of(b) != 0; b = next_phys(b)) {
        walker(to_payload(b), size_of(b) - HEADER, !is_free(b), context);
    }
}

int tlsf_check(tlsf_t t) {
    int faults = 0;
    size_t free_in_chain = 0;
    block *prev = nullptr;
    block *b = t->first;
    for (;; prev = b, b = next_phys(b)) {
        if (b > t->end_marker) {
            return faults + 1;  // a size leads out of the pool
        }
        size_t size = size_of(b);
        faults += b->prev_phys != prev && prev != nullptr;
        faults += is_prev_free(b) != (prev != nullptr && is_free(prev));
        if (size == 0) {
            faults += is_free(b) || b != t->end_marker;  // the marker is "used"
            break;
        }
        if (size < MIN_BLOCK || size % ALIGN != 0 || size > size_t(
                reinterpret_cast<uintptr_t>(t->end_marker) - reinterpret_cast<uintptr_t>(b))) {
            return faults + 1;
        }
        if (is_free(b)) {
            ++free_in_chain;
            faults += prev != nullptr && is_free(prev);
        }
    }
    size_t free_in_lists = 0;
    for (unsigned fl = 0; fl < FL_COUNT; ++fl) {
        faults += bool(t->fl_bitmap & (1u << fl)) != (t->sl_bitmap[fl] != 0);
        for (unsigned sl = 0; sl < SL_COUNT; ++sl) {
            block *head = t->heads[fl][sl];
            faults += bool(t->sl_bitmap[fl] & (1u << sl)) != (head != nullptr);
            faults += head != nullptr && head->prev_free != nullptr;
            for (block *f = head; f; f = f->next_free) {
                ++free_in_lists;
                if (f < t->first || f >= t->end_marker) {
                    return faults + 1;
                }
                list_index i = mapping_insert(size_of(f));
                faults += !is_free(f) || i.fl != fl || i.sl != sl;
                faults += f->next_free != nullptr && f->next_free->prev_free != f;
                if (free_in_lists > free_in_chain) {
                    return faults + 1;  // a list links blocks outside the chain
                }
            }
        }
    }
    faults += free_in_lists != free_in_chain;
    return faults;
}
