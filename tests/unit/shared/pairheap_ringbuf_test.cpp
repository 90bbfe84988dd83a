// The pairing heap against a sorted model under random pushes, pops and
// deletions, and the ring buffer's bounds and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "py/pairheap.h"
#include "py/ringbuf.h"
#include "tests/unit/shared/shared_support.h"

namespace {

struct node_t {
    // Must stay the first member: less_key and as_node cast a heap pointer straight to its node_t,
    // which only works while both share one address.
    gk_pairheap_t heap;
    int key;
};

// Strict order, so equal keys give 0 in either direction.
int less_key(gk_pairheap_t *a, gk_pairheap_t *b) {
    return reinterpret_cast<node_t *>(a)->key < reinterpret_cast<node_t *>(b)->key;
}

node_t *as_node(gk_pairheap_t *p) { return reinterpret_cast<node_t *>(p); }

TEST(PairHeap, RandomOperationsAgreeWithASortedModel) {
    // The fixed seed repeats the same sequence of operations on every run.
    std::mt19937 rng(7);
    std::vector<node_t> nodes(200);
    for (int round = 0; round < 20; round++) {
        gk_pairheap_t *heap = nullptr;
        std::vector<node_t *> model;  // nodes in the heap
        for (node_t &n : nodes) {
            n.heap.next = nullptr;
        }
        for (int step = 0; step < 600; step++) {
            // 0 and 1 push, 2 pops, 3 deletes, so pushes are drawn twice as often as either
            // removal. A 2 on an empty heap changes nothing.
            int what = int(rng() % 4);
            if (what <= 1) {
                node_t *n = &nodes[rng() % nodes.size()];
                // A null next does not prove that a node is outside the heap, since the root may
                // have one too; hence the separate comparison with the root.
                if (n->heap.next != nullptr || n == as_node(heap)) {
                    continue;  // already in the heap
                }
                n->key = int(rng() % 20);  // many ties
                heap = gk_pairheap_push(less_key, heap, &n->heap);
                model.push_back(n);
            } else if (what == 2 && heap != nullptr) {
                node_t *top = as_node(heap);
                // The root has the least key.
                auto best = std::min_element(model.begin(), model.end(),
                                             [](node_t *a, node_t *b) { return a->key < b->key; });
                // Keys are compared, not nodes: among ties min_element may pick a different node
                // than the heap's root. The model then drops the node that was really popped, so
                // both keep the same members.
                ASSERT_EQ(top->key, (*best)->key);
                heap = gk_pairheap_pop(less_key, heap);
                model.erase(std::find(model.begin(), model.end(), top));
            } else if (what == 3) {
                // Delete any node, in the heap or not.
                node_t *n = &nodes[rng() % nodes.size()];
                // For a node outside the heap the model stays as it is, so a delete that disturbed
                // the heap would show up in later checks.
                heap = gk_pairheap_delete(less_key, heap, &n->heap);
                auto at = std::find(model.begin(), model.end(), n);
                if (at != model.end()) {
                    model.erase(at);
                }
                EXPECT_EQ(n->heap.next, nullptr);
            }
            ASSERT_EQ(heap == nullptr, model.empty());
        }
        // Draining gives the keys in order.
        std::vector<int> drained;
        // The model is not shrunk here, so its size still tells how many nodes must come out; a
        // lost node would make the counts differ.
        while (heap != nullptr) {
            drained.push_back(as_node(heap)->key);
            heap = gk_pairheap_pop(less_key, heap);
        }
        EXPECT_TRUE(std::is_sorted(drained.begin(), drained.end()));
        EXPECT_EQ(drained.size(), model.size());
    }
}

TEST(PairHeap, SingleNodeAndNodesInNoHeap) {
    node_t a{}, b{};
    a.key = 1;
    gk_pairheap_t *heap = gk_pairheap_push(less_key, nullptr, &a.heap);
    EXPECT_EQ(gk_pairheap_delete(less_key, heap, &b.heap), heap);  // b is in no heap
    EXPECT_EQ(gk_pairheap_pop(less_key, heap), nullptr);
}

TEST(RingBuffer, BoundsOrderAndWrap) {
    uint8_t storage[4];
    ringbuf_t r;
    EXPECT_TRUE(ringbuf_init(&r, storage, sizeof storage));
    EXPECT_EQ(ringbuf_get(&r), -1);
    for (uint8_t b : {10, 20, 30, 40}) {
        EXPECT_EQ(ringbuf_put(&r, b), 0);
    }
    // All four bytes of storage are usable; the fifth put is refused.
    EXPECT_EQ(ringbuf_put(&r, 50), -1);
    EXPECT_EQ(ringbuf_num_filled(&r), 4u);
    EXPECT_EQ(ringbuf_get(&r), 10);
    EXPECT_EQ(ringbuf_get(&r), 20);
    const uint8_t more[] = {1, 2, 3, 4};
    EXPECT_EQ(ringbuf_put_n(&r, more, 4), 2u);  // room for two, across the wrap
    // Peeking sees the stored bytes in order, across the wrap, and takes none.
    EXPECT_EQ(ringbuf_peek(&r, 0), 30);
    // The content is now 30, 40, 1, 2, so index 3 is the last byte and index 4 is past the end.
    EXPECT_EQ(ringbuf_peek(&r, 3), 2);
    EXPECT_EQ(ringbuf_peek(&r, 4), -1);
    uint8_t out[8];
    EXPECT_EQ(ringbuf_get_n(&r, out, 8), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{30, 40, 1, 2}));
    // Stores a byte first, so that the empty result below comes from the clear and not from the
    // earlier drain.
    ringbuf_put(&r, 9);
    ringbuf_clear(&r);
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_FALSE(ringbuf_init(&r, nullptr, 8));
    EXPECT_EQ(ringbuf_put(&r, 1), -1);  // no buffer holds nothing
}

class RingBufferHeap : public ConsoleTest {};

TEST_F(RingBufferHeap, AllocatedFromTheCollectedHeap) {
    ringbuf_t r;
    EXPECT_TRUE(ringbuf_alloc(&r, 3));
    EXPECT_EQ(ringbuf_put_n(&r, reinterpret_cast<const uint8_t *>("abcd"), 4), 3u);
    EXPECT_EQ(ringbuf_get(&r), 'a');
    // Two bytes, b and c, are still stored here, yet the get that follows finds nothing.
    ringbuf_deinit(&r);
    EXPECT_EQ(ringbuf_get(&r), -1);
}

}  // namespace
