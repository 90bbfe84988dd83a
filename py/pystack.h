// The pystack: a bump allocator for activation records.
//
// Memory between pystack_start and pystack_cur is in use; an allocation takes
// the next multiple of 8 bytes and a free releases the block and everything
// allocated after it. Protected regions record pystack_cur on entry and a jump
// restores it, so frames of the abandoned calls are released at once. The used
// part is a collector root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"

void gk_pystack_init(void *start, void *end);
// Raises RuntimeError("pystack exhausted") when the request does not fit.
[[nodiscard]] void *gk_pystack_alloc(size_t n_bytes);
// Releases p and everything allocated after it.
void gk_pystack_free(void *p);
size_t gk_pystack_usage();
size_t gk_pystack_limit();
