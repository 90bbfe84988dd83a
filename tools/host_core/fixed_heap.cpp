// The outer heap of host tools whose collected heap is one fixed block (the
// gkc compiler, the fuzz targets, unit tests): it has nothing to give, so the
// collected heap never grows. gorsk links the board's outer heap instead.
#include <cstddef>

#include "py/gc.h"
#include "supervisor/port.h"

void *port_malloc(size_t, bool) { return nullptr; }
void port_free(void *) {}
size_t gc_get_max_new_split() { return 0; }
