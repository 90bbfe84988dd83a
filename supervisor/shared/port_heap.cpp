// The pool covers [port_heap_get_bottom, port_heap_get_top); the allocator
// leaves the pool's first two words alone, so the saved word (the first word
// of the region) survives port_heap_init.
#include "supervisor/shared/port_heap.h"

#include "lib/tlsf/tlsf.h"
#include "supervisor/port.h"
#include "py/gc.h"
#include "py/obj.h"
#include "supervisor/shared/integration_hooks.h"

namespace {
tlsf_t heap = nullptr;
}

void port_heap_init() {
    uint32_t *bottom = port_heap_get_bottom();
    uint32_t *top = port_heap_get_top();
    heap = tlsf_create_with_pool(bottom, size_t(reinterpret_cast<char *>(top) - reinterpret_cast<char *>(bottom)));
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    return heap ? tlsf_malloc(heap, size) : nullptr;
}

void port_free(void *ptr) {
    if (heap) {
        tlsf_free(heap, ptr);
    }
}

size_t port_heap_get_largest_free_size() { return heap ? tlsf_largest_free_request(heap) : 0; }

size_t gc_get_max_new_split() { return port_heap_get_largest_free_size(); }

void korvane_free_obj(void *obj) {
    if (obj == nullptr || GK_OBJ_FROM_PTR(obj) == gk_const_none) {
        return;
    }
    if (gc_alloc_possible() && gc_ptr_on_heap(obj)) {
        gc_free(obj);
    } else {
        port_free(obj);
    }
}
