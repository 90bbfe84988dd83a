// The outer heap: one TLSF pool over the whole port-heap region (the
// port_heap_* and port_malloc/port_free operations are declared in
// supervisor/port.h).
#pragma once

#include <cstddef>

// Frees an object wherever it lives: on the interpreter heap through the
// collector, otherwise in the outer heap. The None object is left alone.
void korvane_free_obj(void *obj);
// The largest block the outer heap can still give (used when the interpreter
// heap grows).
size_t gc_get_max_new_split();
