// Pairing heap operations (see pairheap.h). Meld links two roots in O(1);
// pairing melds a sibling list two by two, left to right, then folds the
// pairs together, which gives the amortised O(log n) pop.
#include "py/pairheap.h"

namespace {

bool is_parent_mark(const gk_pairheap_t *p) { return (reinterpret_cast<uintptr_t>(p) & 1) != 0; }
gk_pairheap_t *parent_mark(gk_pairheap_t *p) {
    return reinterpret_cast<gk_pairheap_t *>(reinterpret_cast<uintptr_t>(p) | 1);
}
gk_pairheap_t *from_mark(gk_pairheap_t *p) {
    return reinterpret_cast<gk_pairheap_t *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(1));
}
// The first real sibling after `next`, or null at the end of the list.
gk_pairheap_t *sibling(gk_pairheap_t *next) { return next == nullptr || is_parent_mark(next) ? nullptr : next; }

}  // namespace

gk_pairheap_t *gk_pairheap_meld(gk_pairheap_lt_t lt, gk_pairheap_t *heap1, gk_pairheap_t *heap2) {
    if (heap1 == nullptr) {
        return heap2;
    }
    if (heap2 == nullptr) {
        return heap1;
    }
    if (lt(heap1, heap2)) {
        // heap2 becomes the last child of heap1.
        if (heap1->child == nullptr) {
            heap1->child = heap2;
        } else {
            heap1->child_last->next = heap2;
        }
        heap1->child_last = heap2;
        heap2->next = parent_mark(heap1);
        return heap1;
    }
    // heap1 becomes the first child of heap2.
    heap1->next = heap2->child;
    heap2->child = heap1;
    if (heap1->next == nullptr) {
        heap2->child_last = heap1;
        heap1->next = parent_mark(heap2);
    }
    return heap2;
}

gk_pairheap_t *gk_pairheap_pairing(gk_pairheap_lt_t lt, gk_pairheap_t *child) {
    gk_pairheap_t *heap = nullptr;
    child = sibling(child);
    while (child != nullptr) {
        gk_pairheap_t *first = child;
        child = sibling(first->next);
        first->next = nullptr;
        if (child != nullptr) {
            gk_pairheap_t *second = child;
            child = sibling(second->next);
            second->next = nullptr;
            first = gk_pairheap_meld(lt, first, second);
        }
        heap = gk_pairheap_meld(lt, heap, first);
    }
    if (heap != nullptr) {
        heap->next = nullptr;
    }
    return heap;
}

gk_pairheap_t *gk_pairheap_delete(gk_pairheap_lt_t lt, gk_pairheap_t *heap, gk_pairheap_t *node) {
    if (node == heap) {
        gk_pairheap_t *rest = gk_pairheap_pairing(lt, heap->child);
        heap->child = nullptr;
        heap->child_last = nullptr;
        heap->next = nullptr;
        return rest;
    }
    if (node->next == nullptr) {
        return heap;  // in no heap
    }
    gk_pairheap_t *last = node;
    while (!is_parent_mark(last->next)) {
        last = last->next;
    }
    gk_pairheap_t *parent = from_mark(last->next);
    gk_pairheap_t *prev = nullptr;
    for (gk_pairheap_t *c = parent->child; c != node; c = c->next) {
        prev = c;
    }
    // The node's children, paired, take its place in the sibling list.
    gk_pairheap_t *replacement = gk_pairheap_pairing(lt, node->child);
    gk_pairheap_t *after = node->next;
    if (replacement != nullptr) {
        replacement->next = after;
        after = replacement;
    }
    if (prev == nullptr) {
        parent->child = sibling(after);
    } else {
        prev->next = after;
    }
    if (parent->child_last == node) {
        parent->child_last = replacement != nullptr ? replacement : prev;
    }
    node->child = nullptr;
    node->child_last = nullptr;
    node->next = nullptr;
    return heap;
}
