// Lines made for Pin arguments belong to their bus and go with it; lines the
// program passed in stay the program's.
#include "shared-module/bitbangio/lines.h"

#include "py/gc.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "supervisor/shared/port_heap.h"

gk_obj_t shared_module_bitbangio_take_line(const void *owner, gk_obj_t obj, qstr arg_name, bool allow_none,
                                           bool *owns) {
    bool use_port_allocation = !gc_alloc_possible() || !gc_ptr_on_heap(owner);
    return digitalinout_protocol_from_pin(obj, arg_name, allow_none, use_port_allocation, owns);
}

void shared_module_bitbangio_release_line(gk_obj_t line, bool owns) {
    if (owns && line != GK_OBJ_NULL && line != gk_const_none) {
        digitalinout_protocol_deinit(line);
        korvane_free_obj(GK_OBJ_TO_PTR(line));
    }
}
