// Fuzz target over the json reader (and the writer, on what it reads).
//
// Flags (the low bits of the first byte, see module_fuzz.h): 0x01 reads the
// data with json.load from a BytesIO instead of json.loads; 0x02 dumps a
// value that was read and reads the text back.
#include "tests/fuzz/module_fuzz.h"
#include "py/objstringio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return module_fuzz::run("json_fuzz", data, size, [](uint8_t flags, gk_obj_t bytes) {
        gk_obj_t value;
        if (flags & 0x01) {
            gk_obj_t stream = gk_call_function_1(GK_OBJ_FROM_PTR(&gk_type_bytesio), bytes);
            value = module_fuzz::call_maybe(GK_QSTR_json, GK_QSTR_load, 1, 0, &stream);
        } else {
            value = module_fuzz::call_maybe(GK_QSTR_json, GK_QSTR_loads, 1, 0, &bytes);
        }
        if (value != GK_OBJ_NULL && (flags & 0x02)) {
            gk_obj_t text = module_fuzz::call_maybe(GK_QSTR_json, GK_QSTR_dumps, 1, 0, &value);
            if (text != GK_OBJ_NULL) {
                (void)module_fuzz::call_maybe(GK_QSTR_json, GK_QSTR_loads, 1, 0, &text);
            }
        }
    });
}
