// The memory front end: the m_malloc family over the collector.
//
// Each form is gc_alloc with a fixed set of options; the raising forms turn a
// null result into MemoryError. The collector zero-fills every block, so
// M_MALLOC_ENSURE_ZEROED needs no work here.
#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

// The allocating forms all pass through here, so a change to the flags or the failure test reaches
// each of them.
void *m_malloc_helper(size_t num_bytes, uint8_t options) {
    unsigned int gc_flags = 0;
    if (options & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    // The sense flips here: the collector collects unless told not to, so options of 0 forbid it.
    if (!(options & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    // Null for a zero-byte request is not a failure, so even the raising forms can return null
    // then.
    if (ptr == nullptr && num_bytes != 0 && (options & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR);
}

// With no option set, failure comes back as null, which the caller must check.
void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR | M_MALLOC_WITH_FINALISER);
}

// The block may move, so callers must store the result over their old pointer.
void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

// Must not return: table_new in map.cpp calls this when n * size would overflow, and the
// multiplication follows directly.
void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        gk_raise_msg(&gk_type_MemoryError, GK_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    // The cast matches %u in the variable arguments; with 64-bit size_t and 32-bit unsigned,
    // SIZE_MAX prints as 4294967295.
    gk_raise_msg_varg(&gk_type_MemoryError, GK_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}
