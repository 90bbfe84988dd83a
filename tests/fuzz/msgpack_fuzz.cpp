// Fuzz target over the msgpack reader (and the writer, on what it reads).
//
// The data is a BytesIO stream read by msgpack.unpack. Flags (the low bits
// of the first byte, see module_fuzz.h): 0x01 reads arrays as tuples
// (use_list=False); 0x02 reads values until the stream fails or ends, not
// just one; 0x04 packs every value read into a new stream and reads it
// back.
#include "tests/fuzz/module_fuzz.h"
#include "py/objstringio.h"
#include "py/stream.h"

namespace {

gk_obj_t unpack(gk_obj_t stream, bool use_list) {
    gk_obj_t args[3] = {stream, GK_OBJ_NEW_QSTR(GK_QSTR_use_list), use_list ? gk_const_true : gk_const_false};
    return module_fuzz::call_maybe(GK_QSTR_msgpack, GK_QSTR_unpack, 1, 1, args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return module_fuzz::run("msgpack_fuzz", data, size, [](uint8_t flags, gk_obj_t bytes) {
        bool use_list = !(flags & 0x01);
        gk_obj_t stream = gk_call_function_1(GK_OBJ_FROM_PTR(&gk_type_bytesio), bytes);
        gk_obj_t value;
        while ((value = unpack(stream, use_list)) != GK_OBJ_NULL) {
            if (flags & 0x04) {
                gk_obj_t out = gk_call_function_0(GK_OBJ_FROM_PTR(&gk_type_bytesio));
                gk_obj_t args[2] = {value, out};
                if (module_fuzz::call_maybe(GK_QSTR_msgpack, GK_QSTR_pack, 2, 0, args) != GK_OBJ_NULL) {
                    gk_stream_seek(out, 0, 0);
                    (void)unpack(out, use_list);
                }
            }
            if (!(flags & 0x02)) {
                break;
            }
        }
    });
}
