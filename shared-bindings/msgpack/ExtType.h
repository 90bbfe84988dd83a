// msgpack.ExtType: a MessagePack extension value, an application-defined
// type code (0 to 127 when made from Python) and its data, which must offer
// a readable buffer by the time the value is packed.
#pragma once

#include "py/obj.h"

struct mod_msgpack_extype_obj_t {
    gk_obj_base_t base;
    gk_int_t code;
    gk_obj_t data;
};

extern const gk_obj_type_t mod_msgpack_exttype_type;

// A new ExtType; raises ValueError "code must be 0-127" for another code.
gk_obj_t mod_msgpack_exttype_new(gk_int_t code, gk_obj_t data);
