// The garbage-collected heap, the pystack and the machine-stack check.
//
// Most tests turn off machine-stack scanning and keep their objects in the
// board's explicit root array, so what survives a collection is exactly what
// the test rooted. The block tables are read directly to check the layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/objdict.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/py/objects_fixture.h"

using namespace otest;

namespace {

using area_t = gk_state_mem_area_t;

constexpr unsigned FREE = 0, HEAD = 1, TAIL = 2, MARK = 3;

unsigned kind(const area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3u;
}
size_t blocks(const area_t *area) {
    return area->gc_alloc_table_byte_len * 4;
}
const area_t *area_of(const void *p) {
    for (const area_t *a = &GK_STATE_MEM(area); a != nullptr; a = a->next) {
        if (static_cast<const uint8_t *>(p) >= a->gc_pool_start && static_cast<const uint8_t *>(p) < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}
size_t block_of(const void *p) {
    return size_t(static_cast<const uint8_t *>(p) - area_of(p)->gc_pool_start) / 16;
}
unsigned kind_of(const void *p) {
    return kind(area_of(p), block_of(p));
}
int area_count() {
    int n = 0;
    for (const area_t *a = &GK_STATE_MEM(area); a != nullptr; a = a->next) {
        ++n;
    }
    return n;
}

// The table invariants every operation keeps (outside a collection).
void check_invariants() {
    for (const area_t *a = &GK_STATE_MEM(area); a != nullptr; a = a->next) {
        size_t n = blocks(a);
        ASSERT_EQ(a->gc_alloc_table_start[a->gc_alloc_table_byte_len], 0) << "spare byte";
        ASSERT_EQ(size_t(a->gc_pool_end - a->gc_pool_start), n * 16);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(a->gc_pool_start) % 16, 0u);
        ASSERT_GE(a->gc_pool_start, a->gc_collect_table_start + (n + 7) / 8);
        ASSERT_TRUE(a->gc_last_used_block < n || n == 0);
        for (size_t b = 0; b < n; ++b) {
            unsigned k = kind(a, b);
            ASSERT_NE(k, MARK) << "mark outside a collection at " << b;
            if (k == TAIL) {
                ASSERT_TRUE(b > 0 && kind(a, b - 1) != FREE) << "orphan tail at " << b;
            }
            if (k != FREE) {
                ASSERT_LE(b, a->gc_last_used_block) << "used block above the last-used index";
            } else {
                ASSERT_GE(b / 4, a->gc_last_free_atb_index) << "free block below the hint";
            }
        }
    }
}

class Heap : public ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        board.scan_stack = false;
        gc_set_stress_interval(0);  // these tests count collections and place blocks
    }
    void *root(int slot, size_t bytes, unsigned flags = 0) {
        void *p = gc_alloc(bytes, flags);
        board.roots[slot] = p;
        return p;
    }
    void random_operations(size_t max_bytes, unsigned collect_one_in = 10);
};

TEST_F(Heap, AllocationSizesInBlocks) {
    struct {
        size_t bytes;
        size_t blocks;
    } const cases[] = {{1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {100, 7}, {1000, 63}};
    int slot = 0;
    for (const auto &c : cases) {
        uint8_t *p = static_cast<uint8_t *>(root(slot++, c.bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
        EXPECT_EQ(kind_of(p), HEAD);
        for (size_t b = 1; b < c.blocks; ++b) {
            EXPECT_EQ(kind_of(p + 16 * b), TAIL);
        }
        for (size_t i = 0; i < c.blocks * 16; ++i) {
            ASSERT_EQ(p[i], 0) << "not zero-filled";
        }
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(gc_alloc(SIZE_MAX, 0), nullptr);
    check_invariants();
}

TEST_F(Heap, AreaLayoutFollowsTheRegionSize) {
    // a = ((T - 1) * 8) / 528 table bytes for a region of T bytes.
    const area_t *a = &GK_STATE_MEM(area);
    EXPECT_EQ(a->gc_alloc_table_byte_len, ((heap_bytes() - 1) * 8) / 528);
    EXPECT_EQ(a->gc_pool_end, heap_ + heap_bytes());
    EXPECT_EQ(a->gc_finaliser_table_start, a->gc_alloc_table_start + a->gc_alloc_table_byte_len + 1);
    check_invariants();
}

TEST_F(Heap, StartPointersKeepObjectsAliveInteriorPointersDoNot) {
    uint8_t *kept = static_cast<uint8_t *>(gc_alloc(16, 0));
    uint8_t *interior = static_cast<uint8_t *>(gc_alloc(16, 0));
    uint8_t *tail_ptr = static_cast<uint8_t *>(gc_alloc(32, 0));
    uint8_t *reached = static_cast<uint8_t *>(gc_alloc(16, 0));
    uint8_t *through_bytes = static_cast<uint8_t *>(gc_alloc(16, 0));
    uint8_t *bytes = static_cast<uint8_t *>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    uint8_t *holder = static_cast<uint8_t *>(gc_alloc(16, 0));
    board.roots[0] = kept;
    board.roots[1] = interior + 4;
    board.roots[2] = tail_ptr + 16;
    board.roots[3] = holder;
    board.roots[4] = bytes;
    reinterpret_cast<void **>(holder)[1] = reached;       // traced: holder has the collect bit
    reinterpret_cast<void **>(bytes)[0] = through_bytes;  // not traced: a byte buffer
    gc_collect();
    EXPECT_EQ(kind_of(kept), HEAD);
    EXPECT_EQ(kind_of(interior), FREE);
    EXPECT_EQ(kind_of(tail_ptr), FREE);
    EXPECT_EQ(kind_of(tail_ptr + 16), FREE);
    EXPECT_EQ(kind_of(holder), HEAD);
    EXPECT_EQ(kind_of(reached), HEAD);
    EXPECT_EQ(kind_of(bytes), HEAD);
    EXPECT_EQ(kind_of(through_bytes), FREE);
    check_invariants();
}

TEST_F(Heap, RegistersAndMachineStackAreRoots) {
    board.scan_stack = true;
    void *volatile on_stack = gc_alloc(16, 0);
    gc_collect();
    EXPECT_EQ(kind_of(on_stack), HEAD);
}

namespace {

// Pointers below are held only XORed with this, so no frame of the test
// itself roots them (volatile: the compiler may not undo the XOR and keep
// the plain pointer instead).
volatile uintptr_t disguise = 0x55aa5500u;

// Fills this frame's slots with the pointer and returns, leaving them below
// the caller's stack position.
GK_NOINLINE void leave_on_stack(uintptr_t disguised) {
    volatile uintptr_t slots[256];
    for (auto &slot : slots) {
        slot = disguised ^ disguise;
    }
}

// A live frame over the same memory whose slots it never writes, as a large
// interpreter frame leaves some unwritten; the collection runs inside it.
GK_NOINLINE void collect_under_unwritten_slots() {
    uintptr_t slots[256];
    __asm__ volatile("" : : "r"(slots) : "memory");
    gc_collect();
}

}  // namespace

TEST_F(Heap, DeadStackWordsRootUntilTheStackIsScrubbed) {
    board.scan_stack = true;
    uintptr_t kept = reinterpret_cast<uintptr_t>(gc_alloc(16, 0)) ^ disguise;
    leave_on_stack(kept);
    collect_under_unwritten_slots();
    EXPECT_EQ(kind_of(reinterpret_cast<void *>(kept ^ disguise)), HEAD) << "the hazard the scrub removes";
    uintptr_t freed = reinterpret_cast<uintptr_t>(gc_alloc(16, 0)) ^ disguise;
    leave_on_stack(freed);
    gk_cstack_scrub();
    collect_under_unwritten_slots();
    EXPECT_EQ(kind_of(reinterpret_cast<void *>(freed ^ disguise)), FREE);
    // Every collection asks the next service point for the scrub; a word
    // left after a collection survives only until then.
    EXPECT_TRUE(background_callback_wanted & BACKGROUND_WANT_STACK_SCRUB);
    background_callback_service();
    EXPECT_FALSE(background_callback_wanted & BACKGROUND_WANT_STACK_SCRUB);
    uintptr_t later = reinterpret_cast<uintptr_t>(gc_alloc(16, 0)) ^ disguise;
    leave_on_stack(later);
    collect_under_unwritten_slots();
    EXPECT_EQ(kind_of(reinterpret_cast<void *>(later ^ disguise)), HEAD);
    background_callback_service();
    collect_under_unwritten_slots();
    EXPECT_EQ(kind_of(reinterpret_cast<void *>(later ^ disguise)), FREE);
}

TEST_F(Heap, DeepAndWideStructuresSurviveMarkStackOverflow) {
    // A linear chain of 2000 objects: the mark stack never holds more than one.
    void **head = static_cast<void **>(root(0, 16));
    void **node = head;
    for (int i = 0; i < 2000; ++i) {
        void **next = static_cast<void **>(gc_alloc(16, 0));
        node[0] = next;
        node = next;
    }
    // A fan-out of 200 children, each with a grandchild: more pending heads
    // than the stack has entries, so the rescan must reach the grandchildren.
    void **fan = static_cast<void **>(root(1, 200 * sizeof(void *)));
    for (int i = 0; i < 200; ++i) {
        void **child = static_cast<void **>(gc_alloc(16, 0));
        child[0] = gc_alloc(16, 0);
        fan[i] = child;
    }
    gc_collect();
    int chain = 0;
    for (node = head; node != nullptr; node = static_cast<void **>(node[0])) {
        ASSERT_EQ(kind_of(node), HEAD);
        ++chain;
    }
    EXPECT_EQ(chain, 2001);
    for (int i = 0; i < 200; ++i) {
        void **child = static_cast<void **>(fan[i]);
        ASSERT_EQ(kind_of(child), HEAD) << i;
        ASSERT_EQ(kind_of(child[0]), HEAD) << i;
    }
    check_invariants();
}

// Objects whose __del__ records their id; id 99 raises instead.
int del_order[16];
int del_count;
gk_obj_t record_del(gk_obj_t self) {
    int id = int(gk_obj_cast<uintptr_t>(self)[1]);
    del_order[del_count++] = id;
    if (id == 99) {
        gk_raise_ZeroDivisionError();
    }
    // Allocation is impossible while the collection runs.
    EXPECT_EQ(m_malloc_maybe(16), nullptr);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(record_del_obj, record_del);
const gk_rom_map_elem_t del_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&record_del_obj)},
};
GK_DEFINE_CONST_DICT(del_locals_dict, del_locals_table);
GK_DEFINE_CONST_OBJ_TYPE(del_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, locals_dict, &del_locals_dict);

uintptr_t *new_finalised(int id) {
    uintptr_t *o = reinterpret_cast<uintptr_t *>(gk_obj_malloc_with_finaliser(gk_obj_iter_buf_t, &del_type));
    o[1] = uintptr_t(id);
    return o;
}

TEST_F(Heap, FinalisersRunOnceInTableOrderAndSurviveExceptions) {
    del_count = 0;
    new_finalised(1);
    board.roots[0] = new_finalised(2);
    new_finalised(99);
    new_finalised(3);
    uintptr_t *typeless = reinterpret_cast<uintptr_t *>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    EXPECT_EQ(typeless[0], 0u);  // a finalised block starts without a type: no __del__
    gc_collect();
    ASSERT_EQ(del_count, 3);
    EXPECT_EQ(del_order[0], 1);
    EXPECT_EQ(del_order[1], 99);
    EXPECT_EQ(del_order[2], 3);
    EXPECT_EQ(kind_of(typeless), FREE);
    gc_collect();
    EXPECT_EQ(del_count, 3);  // each runs once
    board.roots[0] = nullptr;
    gc_deinit();  // the end of a run finalises what is left
    EXPECT_EQ(del_count, 4);
    EXPECT_EQ(del_order[3], 2);
}

// Size in bytes of an added area for k blocks.
size_t area_size(size_t k) {
    size_t m = (k + 3) & ~size_t(3);
    return (16 * m + (k + 3) / 4 + 2 * ((m + 7) / 8) + 68) & ~size_t(15);
}

class SmallHeap : public Heap {
protected:
    size_t heap_bytes() override { return 2048; }
    // Fills the first area with rooted one-block objects from slot 0 up.
    int fill() {
        int n = 0;
        const area_t *first = &GK_STATE_MEM(area);
        while (GK_STATE_MEM(area).next == nullptr) {
            void *p = root(n, 16);
            if (area_of(p) != first) {
                board.roots[n] = nullptr;
                gc_free(p);
                break;
            }
            ++n;
        }
        return n;
    }
};

TEST_F(SmallHeap, FullHeapCollectsOnceThenGrowsAndReturnsEmptyAreasAtTheSecondCollection) {
    size_t first_blocks = blocks(&GK_STATE_MEM(area));
    int n = fill();
    EXPECT_EQ(size_t(n), first_blocks);
    ASSERT_EQ(area_count(), 2);
    EXPECT_EQ(board.port_blocks, 1);
    EXPECT_EQ(board.collections, 1);
    // The added area at least doubles the heap.
    EXPECT_GE(blocks(GK_STATE_MEM(area).next), first_blocks);
    // A one-block survivor at block 0 of the added area keeps it.
    void *survivor = root(200, 16);
    ASSERT_EQ(area_of(survivor), GK_STATE_MEM(area).next);
    ASSERT_EQ(block_of(survivor), 0u);
    gc_collect();
    EXPECT_EQ(area_count(), 2);
    EXPECT_EQ(kind_of(survivor), HEAD);
    check_invariants();
    // Unrooted, it goes; the emptied area stays through that collection and
    // goes back at the next one that finds it still empty. The first area
    // always stays.
    board.roots[200] = nullptr;
    for (int i = 0; i < n; ++i) {
        board.roots[i] = nullptr;
    }
    gc_collect();
    EXPECT_EQ(area_count(), 2);
    check_invariants();
    gc_collect();
    EXPECT_EQ(area_count(), 1);
    EXPECT_EQ(board.port_blocks, 0);
    check_invariants();
}

TEST_F(SmallHeap, AnEmptiedAreaUsedAgainBeforeTheNextCollectionStays) {
    int n = fill();
    ASSERT_EQ(area_count(), 2);
    for (int i = 0; i < n; ++i) {
        board.roots[i] = nullptr;
    }
    gc_collect();  // empties the added area
    ASSERT_EQ(area_count(), 2);
    // Used again (past the first area), it holds a survivor at the next
    // collection, and only its next emptiness starts a new count.
    int slot = 0;
    while (area_of(root(slot, 16)) == &GK_STATE_MEM(area)) {
        ++slot;
    }
    ASSERT_EQ(area_of(board.roots[slot]), GK_STATE_MEM(area).next);
    gc_collect();
    EXPECT_EQ(area_count(), 2);
    for (int i = 0; i <= slot; ++i) {
        board.roots[i] = nullptr;
    }
    gc_collect();
    EXPECT_EQ(area_count(), 2);
    gc_collect();
    EXPECT_EQ(area_count(), 1);
}

// A collection that leaves the heap fuller of live blocks than free grows
// the heap at once, although the allocation that asked for it then fits.
TEST_F(SmallHeap, ACollectionLeavingLessFreeThanLiveGrowsTheHeap) {
    size_t first_blocks = blocks(&GK_STATE_MEM(area));
    // Two thirds live, the rest garbage.
    for (size_t i = 0; i < first_blocks; ++i) {
        void *p = gc_alloc(16, 0);
        ASSERT_NE(p, nullptr);
        board.roots[i] = i % 3 != 2 ? p : nullptr;
    }
    ASSERT_EQ(area_count(), 1);
    void *p = root(255, 16);
    EXPECT_EQ(board.collections, 1);
    EXPECT_EQ(area_count(), 2);
    EXPECT_EQ(area_of(p), &GK_STATE_MEM(area)) << "first fit after the collection";
    check_invariants();
}

// 2048 bytes give an odd table length, so the last four blocks share a
// finaliser-table byte with no blocks after them.
TEST_F(SmallHeap, FinaliserInTheLastBlockOfAnAreaRuns) {
    size_t last = blocks(&GK_STATE_MEM(area)) - 1;
    ASSERT_EQ(last % 8, 3u);
    int n = fill();
    ASSERT_EQ(size_t(n), last + 1);
    gc_free(board.roots[n - 1]);
    board.roots[n - 1] = nullptr;
    del_count = 0;
    uintptr_t *o = new_finalised(7);
    ASSERT_EQ(area_of(o), &GK_STATE_MEM(area));
    ASSERT_EQ(block_of(o), last);
    gc_collect();
    EXPECT_EQ(del_count, 1);
    EXPECT_EQ(kind_of(o), FREE);
}

TEST_F(SmallHeap, NoGrowthWhenThePortHeapIsTooSmall) {
    fill();
    root(201, 16);  // keeps the added area through the collections below
    ASSERT_EQ(area_count(), 2);
    // 200 blocks fit in neither area; offer one byte less than an area for
    // them and the prompt's reserve need: one collection, no growth, no
    // allocation.
    const size_t k = 200;
    ASSERT_LT(blocks(GK_STATE_MEM(area).next), k);
    int collections = board.collections;
    board.max_new_split = area_size(k) + GORSK_GC_RESERVE_BYTES - 1;
    EXPECT_EQ(gc_alloc(k * 16, 0), nullptr);
    EXPECT_EQ(board.collections, collections + 1);
    EXPECT_EQ(area_count(), 2);
    board.max_new_split = area_size(k) + GORSK_GC_RESERVE_BYTES;
    void *big = root(255, k * 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(area_count(), 3);
    EXPECT_GE(blocks(area_of(big)), k);
    check_invariants();
}

TEST_F(SmallHeap, TheReserveIsTakenOnlyWhileOpenAndInSmallAreas) {
    fill();
    ASSERT_EQ(area_count(), 2);
    // The port heap is down to its reserve; the added area is filled.
    board.max_new_split = GORSK_GC_RESERVE_BYTES;
    int slot = 150;
    for (size_t bytes : {256, 16}) {
        while (slot < 254 && root(slot, bytes) != nullptr) {
            ++slot;
        }
    }
    ASSERT_LT(slot, 254);
    EXPECT_EQ(area_count(), 2);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    // Open, growth takes a small area from the reserve, not a doubling one.
    gc_use_reserve(true);
    void *p = root(255, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(area_count(), 3);
    EXPECT_LE(blocks(area_of(p)) * 16, size_t(GORSK_GC_RESERVE_AREA_BYTES));
    gc_use_reserve(false);
    check_invariants();
}

TEST_F(SmallHeap, DisabledAutoCollectGrowsWithoutCollecting) {
    GK_STATE_MEM(gc_auto_collect_enabled) = 0;
    fill();
    EXPECT_EQ(board.collections, 0);
    EXPECT_EQ(area_count(), 2);
}

TEST_F(Heap, LockBlocksAllocationAndFreeingCollectFlagOnlyAllocation) {
    void *p = root(0, 16);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_free(p);
    EXPECT_EQ(kind_of(p), HEAD);  // freeing ignored under a lock
    gk_obj_t exc = raised([] { (void)m_malloc(16); });
    EXPECT_TRUE(gk_obj_is_exact_type(exc, &gk_type_MemoryError));
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    GK_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;  // as while finalisers run
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_free(p);
    EXPECT_EQ(kind_of(p), FREE);
    GK_STATE_THREAD(gc_lock_depth) = 0;
    EXPECT_EQ(raise_text([] { (void)m_malloc(1u << 30); }),
              "MemoryError: memory allocation failed, allocating 1073741824 bytes");
    check_invariants();
}

TEST_F(Heap, ReallocGrowsShrinksAndMoves) {
    uint8_t *p = static_cast<uint8_t *>(root(0, 32));
    memset(p, 0xab, 32);
    // Shrinking stays in place and frees the tail.
    EXPECT_EQ(gc_realloc(p, 16, false), p);
    EXPECT_EQ(kind_of(p + 16), FREE);
    // Growing into the free blocks behind returns the same pointer, zeroed.
    EXPECT_EQ(gc_realloc(p, 48, false), p);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_EQ(p[15], 0xab);
    EXPECT_EQ(p[16], 0);
    EXPECT_EQ(p[47], 0);
    // Blocked behind: no move allowed gives null, the block intact.
    void *blocker = root(1, 16);
    ASSERT_EQ(static_cast<uint8_t *>(blocker), p + 48);
    EXPECT_EQ(gc_realloc(p, 64, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    // With a move the contents and the finaliser/collect bits travel.
    uint8_t *q = static_cast<uint8_t *>(root(2, 16, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    memset(q, 0x5a, 16);
    void *blocker2 = root(3, 16);
    ASSERT_EQ(static_cast<uint8_t *>(blocker2), q + 16);
    uint8_t *moved = static_cast<uint8_t *>(gc_realloc(q, 64, true));
    ASSERT_NE(moved, q);
    board.roots[2] = moved;
    EXPECT_EQ(kind_of(q), FREE);
    EXPECT_EQ(moved[15], 0x5a);
    EXPECT_EQ(moved[16], 0);
    const area_t *a = area_of(moved);
    EXPECT_FALSE((a->gc_collect_table_start[block_of(moved) / 8] >> (block_of(moved) % 8)) & 1);
    EXPECT_EQ(gc_realloc(nullptr, 16, false) != nullptr, true);
    EXPECT_EQ(gc_realloc(moved, 0, true), nullptr);
    EXPECT_EQ(kind_of(moved), FREE);
    check_invariants();
}

TEST_F(Heap, GrowingToTheLastBlockKeepsTheLastUsedIndexInsideTheTable) {
    const area_t *a = &GK_STATE_MEM(area);
    size_t n = blocks(a);
    // Fill all but the last two blocks, then grow the last object by one.
    void *filler = root(0, (n - 2) * 16);
    ASSERT_NE(filler, nullptr);
    void *last = root(1, 16);
    ASSERT_EQ(block_of(last), n - 2);
    EXPECT_EQ(gc_realloc(last, 32, false), last);
    EXPECT_EQ(a->gc_last_used_block, n - 1);
    check_invariants();
    gc_collect();
    EXPECT_EQ(gc_nbytes(last), 32u);
}

TEST_F(Heap, InfoCountsBlocksAndRuns) {
    root(0, 16);
    root(1, 32);
    root(2, 16 * 5);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, blocks(&GK_STATE_MEM(area)) * 16);
    EXPECT_EQ(info.used, 8u * 16);
    EXPECT_EQ(gc_used_bytes(), info.used);
    EXPECT_EQ(info.free, info.total - info.used);
    EXPECT_EQ(info.num_1block, 1u);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.max_block, 5u);
    EXPECT_EQ(info.max_free, blocks(&GK_STATE_MEM(area)) - 8);
    EXPECT_EQ(info.max_new_split, board.max_new_split);
}

TEST_F(Heap, FatalConditions) {
    void *p = root(0, 32);
    EXPECT_EQ(fatal_reason([&] { gc_free(static_cast<uint8_t *>(p) + 16); }), FATAL_ASSERTION);
    EXPECT_EQ(fatal_reason([] {
                  gc_collect_start();
                  gc_collect_start();
              }),
              FATAL_ASSERTION);
    GK_STATE_THREAD(gc_lock_depth) = 0;
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(fatal_reason([] { (void)gc_alloc(16, 0); }), SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}

// Random operations against a model of what is live, checking the tables
// after every step. Allocations take 1..max_bytes bytes, reallocations
// 1..max_bytes * 5 / 3; one step in collect_one_in collects.
void Heap::random_operations(size_t max_bytes, unsigned collect_one_in) {
    const size_t stride = max_bytes > 200 ? 8 : 1;
    std::mt19937 rng(20261220);
    struct live_t {
        size_t bytes;
        uint8_t fill;
    };
    std::map<int, live_t> model;  // root slot -> expected contents (no GC pointers here)
    // After a collection the used blocks are exactly those of the rooted
    // allocations, besides what the fixture itself keeps alive.
    auto used_blocks = [] {
        size_t used = 0;
        for (const area_t *a = &GK_STATE_MEM(area); a != nullptr; a = a->next) {
            for (size_t b = 0; b < blocks(a); ++b) {
                used += kind(a, b) != FREE;
            }
        }
        return used;
    };
    gc_collect();
    const size_t fixture_blocks = used_blocks();
    auto check_live = [&] {
        for (const auto &[slot, live] : model) {
            const uint8_t *p = static_cast<const uint8_t *>(board.roots[slot]);
            ASSERT_EQ(kind_of(p), HEAD) << slot;
            ASSERT_GE(gc_nbytes(p), live.bytes);
            // Blocks are 16 bytes: any block another allocation took over
            // shows at a stride of 8, and the last byte is always read.
            for (size_t i = 0; i < live.bytes; i += stride) {
                ASSERT_EQ(p[i], live.fill) << "slot " << slot << " byte " << i;
            }
            ASSERT_EQ(p[live.bytes - 1], live.fill) << "slot " << slot << " last byte";
        }
    };
    for (int step = 0; step < 3000; ++step) {
        int slot = int(rng() % 256);
        // Operations 0-8 allocate, free and reallocate; the last collects.
        unsigned op = rng() % collect_one_in;
        op = op + 1 == collect_one_in ? 9 : op % 9;
        if (op < 5) {
            size_t bytes = 1 + rng() % max_bytes;
            uint8_t fill = uint8_t(0x11 * (1 + rng() % 14)) | 1;  // odd bytes: never a pointer
            board.roots[slot] = nullptr;
            model.erase(slot);
            // The first fit in the first area, by a plain scan of its table:
            // the search hints may only make the allocator find it sooner.
            const area_t &first = GK_STATE_MEM(area);
            size_t n_blocks = (bytes + 15) / 16;
            const uint8_t *expected = nullptr;
            for (size_t b = 0, run = 0; b < first.gc_alloc_table_byte_len * 4 && expected == nullptr; ++b) {
                bool free_block = ((first.gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3u) == 0;
                run = free_block ? run + 1 : 0;
                if (run == n_blocks) {
                    expected = first.gc_pool_start + 16 * (b + 1 - n_blocks);
                }
            }
            bool searched_first = GK_STATE_MEM(gc_last_free_area) == &first;
            int collections = board.collections;
            void *p = root(slot, bytes, rng() % 2 ? GC_ALLOC_FLAG_DO_NOT_COLLECT : 0);
            if (expected != nullptr && searched_first && board.collections == collections) {
                ASSERT_EQ(p, expected) << "first fit of " << n_blocks << " blocks at step " << step;
            }
            if (p != nullptr) {
                memset(p, fill, bytes);
                model[slot] = {bytes, fill};
            }
        } else if (op < 7) {
            if (model.count(slot)) {
                gc_free(board.roots[slot]);
                board.roots[slot] = nullptr;
                model.erase(slot);
            }
        } else if (op < 9) {
            if (model.count(slot)) {
                size_t bytes = 1 + rng() % (max_bytes * 5 / 3);
                void *p = gc_realloc(board.roots[slot], bytes, rng() % 2);
                if (p != nullptr) {
                    live_t &live = model[slot];
                    board.roots[slot] = p;
                    if (bytes > live.bytes) {
                        memset(static_cast<uint8_t *>(p) + live.bytes, live.fill, bytes - live.bytes);
                    }
                    live.bytes = bytes;
                }
            }
        } else {
            if (rng() % 2) {
                board.roots[slot] = nullptr;  // dropped without a free: garbage
                model.erase(slot);
            }
            gc_collect();
            size_t rooted = fixture_blocks;
            for (const auto &entry : model) {
                rooted += gc_nbytes(board.roots[entry.first]) / 16;
            }
            ASSERT_EQ(used_blocks(), rooted) << "blocks left used by the sweep at step " << step;
        }
        check_invariants();
        check_live();
        ASSERT_EQ(gc_used_bytes(), used_blocks() * 16) << "the word-wise count at step " << step;
        if (::testing::Test::HasFatalFailure()) {
            FAIL() << "at step " << step;
        }
    }
    EXPECT_GT(board.collections, 0);
}

TEST_F(SmallHeap, RandomOperationsKeepTheTablesConsistent) {
    random_operations(120);
}

// Long runs: whole table bytes of tails and free blocks, and search hints
// for lengths past a table byte.
class MidHeap : public Heap {
protected:
    size_t heap_bytes() override { return 16 * 1024; }
};

TEST_F(MidHeap, RandomLongRunsKeepTheTablesConsistent) {
    random_operations(1200);
}

// Rare collections: the search hints live long, through many frees that
// merge free runs across table words.
TEST_F(MidHeap, RandomLongRunsBetweenRareCollectionsStayFirstFit) {
    random_operations(1200, 100);
}

class Pystack : public ObjectsTest {};

TEST_F(Pystack, AllocatesInEightsAndReleasesEverythingAfterAFree) {
    uint8_t *a = static_cast<uint8_t *>(gk_pystack_alloc(1));
    uint8_t *b = static_cast<uint8_t *>(gk_pystack_alloc(9));
    uint8_t *c = static_cast<uint8_t *>(gk_pystack_alloc(8));
    EXPECT_EQ(a, pystack_);
    EXPECT_EQ(b, pystack_ + 8);
    EXPECT_EQ(c, pystack_ + 24);
    EXPECT_EQ(gk_pystack_usage(), 32u);
    gk_pystack_free(b);
    EXPECT_EQ(gk_pystack_usage(), 8u);
    EXPECT_EQ(raise_text([] { (void)gk_pystack_alloc(2048); }), "RuntimeError: pystack exhausted");
    EXPECT_EQ(raise_text([] { (void)gk_pystack_alloc(SIZE_MAX); }), "RuntimeError: pystack exhausted");
    EXPECT_EQ(gk_pystack_alloc(2040), pystack_ + 8);
    EXPECT_EQ(fatal_reason([&] { gk_pystack_free(pystack_ + 4096); }), FATAL_ASSERTION);
    // A size that is no multiple of 8: the tail is unusable, whatever the
    // request's own size.
    gk_pystack_init(pystack_, pystack_ + 2047);
    EXPECT_EQ(raise_text([] { (void)gk_pystack_alloc(2041); }), "RuntimeError: pystack exhausted");
    EXPECT_EQ(gk_pystack_alloc(2033), pystack_);
    EXPECT_EQ(raise_text([] { (void)gk_pystack_alloc(1); }), "RuntimeError: pystack exhausted");
    gk_pystack_init(pystack_, pystack_ + 2048);
}

TEST_F(Pystack, UsedPartIsARoot) {
    board.scan_stack = false;
    gc_set_stress_interval(0);
    void **frame = static_cast<void **>(gk_pystack_alloc(16));
    frame[1] = gc_alloc(16, 0);
    void *unrooted = gc_alloc(16, 0);
    gc_collect();
    EXPECT_EQ(kind_of(frame[1]), HEAD);
    EXPECT_EQ(kind_of(unrooted), FREE);
}

TEST_F(Pystack, MachineStackCheckRaisesAtTheLimit) {
    gk_cstack_check();  // well inside the limit
    size_t used = gk_stack_usage();
    gk_stack_set_limit(used + 64 * 1024);
    gk_cstack_check();
    gk_stack_set_limit(used / 2);
    gk_obj_t exc = raised([] { gk_cstack_check(); });
    gk_stack_set_limit(used + 64 * 1024);  // printing checks the stack too
    EXPECT_EQ(to_text(exc, PRINT_EXC), "RuntimeError: maximum recursion depth exceeded");
}

}  // namespace
