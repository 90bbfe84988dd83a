// Intrusive pairing heap: the priority queue of the asyncio task queue.
//
// A node is embedded at the start of a heap object. A heap is a pointer to
// its root (null when empty). Children form a singly linked sibling list from
// `child` to `child_last`; the last child's `next` holds its parent's
// address with bit 0 set, so a node reaches its parent by walking its
// siblings, and `next` is null exactly when the node is in no heap. Ordering
// comes from a caller's less-than on two nodes; ties keep the second heap's
// root on top, so pushing equal keys keeps first-in order at the root.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct gk_pairheap_t {
    gk_obj_base_t base;
    gk_pairheap_t *child;
    gk_pairheap_t *child_last;
    gk_pairheap_t *next;
};

typedef int (*gk_pairheap_lt_t)(gk_pairheap_t *a, gk_pairheap_t *b);

gk_pairheap_t *gk_pairheap_meld(gk_pairheap_lt_t lt, gk_pairheap_t *heap1, gk_pairheap_t *heap2);
// Melds a sibling list (from its first node) into one heap.
gk_pairheap_t *gk_pairheap_pairing(gk_pairheap_lt_t lt, gk_pairheap_t *child);
// Removes `node` (the root or any node; one in no heap is ignored).
gk_pairheap_t *gk_pairheap_delete(gk_pairheap_lt_t lt, gk_pairheap_t *heap, gk_pairheap_t *node);

inline void gk_pairheap_init_node(gk_pairheap_lt_t, gk_pairheap_t *node) {
    node->child = nullptr;
    node->child_last = nullptr;
    node->next = nullptr;
}
inline gk_pairheap_t *gk_pairheap_push(gk_pairheap_lt_t lt, gk_pairheap_t *heap, gk_pairheap_t *node) {
    gk_pairheap_init_node(lt, node);
    return gk_pairheap_meld(lt, node, heap);
}
inline gk_pairheap_t *gk_pairheap_pop(gk_pairheap_lt_t lt, gk_pairheap_t *heap) {
    return gk_pairheap_delete(lt, heap, heap);
}
