// The pystack: a bump allocator for activation records.
//
// Memory between pystack_start and pystack_cur is in use; an allocation takes
// the next multiple of 8 bytes and a free releases the block and everything
// allocated after it. pystack_end lies a multiple of 8 bytes after
// pystack_start (the init drops a shorter tail, which no allocation could
// have used). Protected regions record pystack_cur on entry and a jump
// restores it, so frames of the abandoned calls are released at once. The used
// part is a collector root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"
#include "py/gkstate.h"
#include "py/misc.h"

void gk_pystack_init(void *start, void *end);
[[noreturn]] void gk_pystack_exhausted();
// Raises RuntimeError("pystack exhausted") when the request does not fit.
// Inline (also where the compiler favours size): every Python call takes
// its activation record here. The room
// left is a multiple of the alignment (gk_pystack_init makes it so), so a
// request fits exactly when its rounded size does.
[[nodiscard]] inline __attribute__((always_inline)) void *gk_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = GK_STATE_THREAD(pystack_cur);
    size_t room = size_t(GK_STATE_THREAD(pystack_end) - cur);
    if (GK_UNLIKELY(n_bytes > room)) {
        gk_pystack_exhausted();
    }
    GK_STATE_THREAD(pystack_cur) = cur + GK_ALIGN_UP(n_bytes, size_t(GORSK_PYSTACK_ALIGN));
    return cur;
}
// Releases p and everything allocated after it.
inline __attribute__((always_inline)) void gk_pystack_free(void *p) {
    uint8_t *ptr = static_cast<uint8_t *>(p);
    GK_ASSERT(ptr >= GK_STATE_THREAD(pystack_start) && ptr <= GK_STATE_THREAD(pystack_cur));
    GK_STATE_THREAD(pystack_cur) = ptr;
}
size_t gk_pystack_usage();
size_t gk_pystack_limit();
