// io.StringIO and io.BytesIO: streams over a byte buffer in memory.
//
// The contents live in a string builder (`vstr`, none once closed) and `pos`
// is the byte position of the next read or write (StringIO positions are
// byte offsets into its UTF-8 text too). A str or bytes given at creation is
// used in place, by a fixed builder over its bytes with the object kept in
// `ref_obj`, until the first write copies it. Writing past the end fills the
// gap with zero bytes. Both types offer the stream protocol (StringIO as a
// text stream) and the generic stream methods.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

struct gk_obj_stringio_t {
    gk_obj_base_t base;
    vstr_t *vstr;
    size_t pos;
    gk_obj_t ref_obj;
};

extern const gk_obj_type_t gk_type_stringio;
extern const gk_obj_type_t gk_type_bytesio;
