// The msgpack module's codec (shared-module/msgpack): Python values to and
// from MessagePack over a stream.
#pragma once

#include "py/obj.h"

// Writes `obj` to the stream (which must support writing). Objects the
// format has no encoding for are replaced by default(obj) when `default` is
// not None (its result packed with no default), else ValueError "no
// default packer". Stream errors raise OSError, a write of nothing
// EOFError; nesting deeper than the stack allows raises RuntimeError.
void common_hal_msgpack_pack(gk_obj_t obj, gk_obj_t stream, gk_obj_t default_fn);

// Reads one value from the stream (which must support reading): arrays as
// lists when use_list, else tuples; extensions as ext_hook(code, data), or
// ExtType when ext_hook is None. EOFError at the end of the stream,
// ValueError "short read" for truncated data, "Invalid format" for the
// code 0xC1; nesting deeper than the stack allows raises RuntimeError.
gk_obj_t common_hal_msgpack_unpack(gk_obj_t stream, gk_obj_t ext_hook, bool use_list);
