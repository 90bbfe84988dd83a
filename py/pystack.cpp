// The pystack: a bump allocator between pystack_start and pystack_end.
//
// pystack_cur is the first free byte; everything below it is in use and is
// scanned by the collector. Allocations are rounded to GORSK_PYSTACK_ALIGN so
// records holding 8-byte fields stay aligned on the board.
#include "py/pystack.h"

#include "py/gkstate.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

void gk_pystack_init(void *start, void *end) {
    size_t size = size_t(static_cast<uint8_t *>(end) - static_cast<uint8_t *>(start));
    GK_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    GK_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(start) + (size & ~size_t(GORSK_PYSTACK_ALIGN - 1));
    GK_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void gk_pystack_exhausted() {
    gk_raise_msg(&gk_type_RuntimeError, GK_ERROR_TEXT("pystack exhausted"));
}

size_t gk_pystack_usage() {
    return size_t(GK_STATE_THREAD(pystack_cur) - GK_STATE_THREAD(pystack_start));
}

size_t gk_pystack_limit() {
    return size_t(GK_STATE_THREAD(pystack_end) - GK_STATE_THREAD(pystack_start));
}
