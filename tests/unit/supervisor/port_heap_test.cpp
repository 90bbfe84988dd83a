// The outer heap over a stand-in port-heap region: the saved word at its start
// survives heap creation, and the largest-free answer is usable as it is.
#include "supervisor/shared/port_heap.h"

#include <gtest/gtest.h>

#include <vector>

#include "supervisor/port.h"

namespace {
// 985872 bytes, or 246468 words. The tests share this one buffer and nothing clears it between
// them, so each calls port_heap_init() to build the heap afresh.
std::vector<uint32_t> region(985872 / 4);
int gc_frees = 0;
}  // namespace

uint32_t *port_heap_get_bottom() { return region.data(); }
uint32_t *port_heap_get_top() { return region.data() + region.size(); }
bool gc_alloc_possible() { return true; }
// Only the address of gc_frees counts as lying on the collected heap, so passing it stands in for
// a collected object.
bool gc_ptr_on_heap(const void *ptr) { return ptr == &gc_frees; }
void gc_free(void *) { ++gc_frees; }
bool kr_obj_is_none(void *) { return false; }

namespace {

TEST(PortHeap, SavedWordSurvivesHeapCreationAndUse) {
    region[0] = 0xAD0004AF;
    port_heap_init();
    void *a = port_malloc(1000, false);
    void *b = port_malloc(50000, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    port_free(a);
    port_free(b);
    EXPECT_EQ(region[0], 0xAD0004AFu);
}

TEST(PortHeap, LargestFreeSizeCanBeTaken) {
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_GT(largest, 900000u);
    EXPECT_EQ(gc_get_max_new_split(), largest);
    void *all = port_malloc(largest, false);
    ASSERT_NE(all, nullptr);
    // With over 900000 bytes taken in one piece, less than one percent of that may remain, so the
    // same request must then fail with null.
    EXPECT_LT(port_heap_get_largest_free_size(), largest / 100);
    EXPECT_EQ(port_malloc(largest, false), nullptr);
    port_free(all);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST(PortHeap, FreeObjPicksTheHeapTheObjectLivesOn) {
    port_heap_init();
    size_t before = port_heap_get_largest_free_size();
    void *outer = port_malloc(4000, false);
    korvane_free_obj(outer);
    // The size only returns to its old value if the object went back to the outer heap.
    EXPECT_EQ(port_heap_get_largest_free_size(), before);
    korvane_free_obj(&gc_frees);
    EXPECT_EQ(gc_frees, 1);
    korvane_free_obj(nullptr);
    EXPECT_EQ(gc_frees, 1);
}

}  // namespace
