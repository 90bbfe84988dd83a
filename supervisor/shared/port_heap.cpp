// The pool covers [port_heap_get_bottom, port_heap_get_top); the allocator
// leaves the pool's first two words alone, so the saved word (the first word
// of the region) survives port_heap_init.
//
// Under AddressSanitizer a freed block is poisoned until it is given out
// again, so a pointer kept past a free (into a run's interpreter heap, which
// is one such block, or into anything else the supervisor gave back) is
// reported where it is used. The allocator's own bookkeeping inside free
// blocks is not instrumented (lib/tlsf is built without the sanitizer's
// checks).
#include "supervisor/shared/port_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PORT_HEAP_POISON(ptr, size) ASAN_POISON_MEMORY_REGION(ptr, size)
#define PORT_HEAP_UNPOISON(ptr, size) ASAN_UNPOISON_MEMORY_REGION(ptr, size)
#else
#define PORT_HEAP_POISON(ptr, size) ((void)(ptr), (void)(size))
#define PORT_HEAP_UNPOISON(ptr, size) ((void)(ptr), (void)(size))
#endif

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
    void *block = heap ? tlsf_malloc(heap, size) : nullptr;
    if (block) {
        PORT_HEAP_UNPOISON(block, tlsf_block_size(block));
    }
    return block;
}

void port_free(void *ptr) {
    if (heap && ptr) {
        PORT_HEAP_POISON(ptr, tlsf_block_size(ptr));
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
