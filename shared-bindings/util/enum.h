// Enumeration constants of the hardware modules (microcontroller.RunMode,
// digitalio.Direction, ...).
//
// A member is a constant record: its enumeration type, a number (the value
// the hardware layer uses) and its interned name. An enumeration type is a
// constant type whose locals table lists its members; it prints a member as
// "<module>.<type>.<member>" (microcontroller.ResetReason.UNKNOWN). Members
// compare by identity. A member is defined as
//   const kr_enum_obj_t direction_input_obj = {{&digitalio_direction_type}, DIRECTION_INPUT, GK_QSTR_INPUT};
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/objdict.h"

struct kr_enum_obj_t {
    gk_obj_base_t base;
    uint16_t value;
    uint16_t name;  // qstr
};

// The member of `type` whose value is `value`, scanning its table in order,
// or None.
gk_obj_t kr_enum_find(const gk_obj_type_t *type, int value);
// The value of `member`, which must be a member of `type` (the caller checked).
inline int kr_enum_value(gk_obj_t member) { return gk_obj_cast<const kr_enum_obj_t>(member)->value; }
void kr_enum_print(const gk_print_t *print, gk_obj_t member, qstr module);

// Defines the enumeration type `var` named `type_name`, of module
// `module_name`, whose members are listed in the constant dict `locals`.
#define KR_DEFINE_ENUM_TYPE(var, module_name, type_name, locals) \
    namespace { \
    void var##_print(const gk_print_t *print, gk_obj_t member, gk_print_kind_t) { \
        kr_enum_print(print, member, module_name); \
    } \
    } \
    GK_DEFINE_CONST_OBJ_TYPE(var, type_name, GK_TYPE_FLAG_NONE, print, var##_print, locals_dict, &locals)
