// Enumeration constants of the firmware's modules (supervisor.RunReason,
// microcontroller.ResetReason, ...).
//
// A member is a constant record: its enumeration type, a 16-bit value and its
// interned name. An enumeration type has a print slot (kr_enum_print) and a
// constant table whose first entry is `__module__` (the qstr of the module
// that defines it) and whose other entries are the members, in order. A member
// prints as "module.Type.MEMBER".
#pragma once

#include <cstdint>

#include "py/obj.h"

struct kr_enum_obj_t {
    gk_obj_base_t base;
    int16_t value;
    uint16_t name;  // qstr
};

// A member object `obj_name` of `type`; the table entry names it again:
//   KR_ENUM_MEMBER(reason_startup, supervisor_run_reason_type, GK_QSTR_STARTUP, 0);
//   {GK_ROM_QSTR(GK_QSTR_STARTUP), GK_ROM_PTR(&reason_startup)},
#define KR_ENUM_MEMBER(obj_name, type, name_qstr, number) \
    const kr_enum_obj_t obj_name = {{&type}, (number), (name_qstr)}

void kr_enum_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind);
// The member of `type` with `value`, scanning its table in order, or None.
gk_obj_t kr_enum_find(const gk_obj_type_t *type, int value);
