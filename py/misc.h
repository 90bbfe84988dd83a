// Basic utilities of the core and the memory front end.
//
// The m_malloc family is the only way core code allocates: every block comes
// from the garbage-collected heap (gc.h), arrives zero-filled, and is found by
// the collector through the roots (so nothing here needs to be freed, although
// m_free may hand a buffer back early). The raising forms never return null;
// the _maybe forms return null instead of raising. Typed helpers m_new & co.
// check the count times size product, so an oversized request raises
// MemoryError instead of wrapping around to a small block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/gkconfig.h"

#define GK_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define GK_LIKELY(x) __builtin_expect(!!(x), 1)
#define GK_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define GK_NOINLINE __attribute__((noinline))
#define GK_ALWAYSINLINE inline __attribute__((always_inline))
// Round up to a multiple of a power of two.
#define GK_ALIGN_UP(x, a) (((x) + ((a) - 1)) & ~((a) - 1))

// Allocation options of m_malloc_helper.
enum : uint8_t {
    M_MALLOC_ENSURE_ZEROED = 1,
    M_MALLOC_RAISE_ERROR = 2,
    M_MALLOC_COLLECT = 4,
    M_MALLOC_WITH_FINALISER = 8,
};

// General form: gc_alloc with the options above; with M_MALLOC_RAISE_ERROR a
// failed nonzero request raises MemoryError (m_malloc_fail).
[[nodiscard]] void *m_malloc_helper(size_t num_bytes, uint8_t options);
// Collected (contents scanned for pointers), raises on failure.
[[nodiscard]] void *m_malloc(size_t num_bytes);
// Collected, returns null on failure.
[[nodiscard]] void *m_malloc_maybe(size_t num_bytes);
// Same as m_malloc: heap memory is always zeroed.
[[nodiscard]] void *m_malloc0(size_t num_bytes);
// Byte buffers: contents never scanned; raises on failure.
[[nodiscard]] void *m_malloc_without_collect(size_t num_bytes);
// Byte buffers, returns null on failure.
[[nodiscard]] void *m_malloc_maybe_without_collect(size_t num_bytes);
// Collected, with the finaliser mark (the collector calls __del__); raises.
[[nodiscard]] void *m_malloc_with_finaliser(size_t num_bytes);
// Resize allowing a move; raises on failure for a nonzero size. The bytes
// added by growth are zero.
[[nodiscard]] void *m_realloc(void *ptr, size_t new_num_bytes);
// Resize; null on failure with the old block intact.
[[nodiscard]] void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
// Raises MemoryError: "heap is locked" while the collector is locked, else
// "allocating %u bytes".
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// count * size, or raise MemoryError if the product does not fit a size_t.
inline size_t m_mul_size(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    return total;
}

#define m_new(type, num) ((type *)m_malloc(m_mul_size((num), sizeof(type))))
#define m_new_maybe(type, num) ((type *)m_malloc_maybe(m_mul_size((num), sizeof(type))))
#define m_new0(type, num) m_new(type, num)
#define m_new_obj(type) ((type *)m_malloc(sizeof(type)))
#define m_renew(type, ptr, old_num, new_num) ((type *)m_realloc((ptr), m_mul_size((new_num), sizeof(type))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    ((type *)m_realloc_maybe((ptr), m_mul_size((new_num), sizeof(type)), (allow_move)))
#define m_del(type, ptr, num) m_free(ptr)
#define m_del_obj(type, ptr) m_free(ptr)

// Internal consistency checks that stay on in every build: a failure prints
// the expression and resets the board into safe mode (the supervisor's
// __assert_func; tests supply their own).
extern "C" [[noreturn]] void __assert_func(const char *file, int line, const char *func, const char *expr);
#define GK_ASSERT(expr) \
    ((expr) ? (void)0 : __assert_func(__FILE__, __LINE__, __func__, #expr))
