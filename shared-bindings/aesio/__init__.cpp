// The aesio module: AES encryption of buffers in ECB, CBC and CTR modes.
#include <cstddef>

#include "py/obj.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "shared-bindings/aesio/AES.h"

namespace {

// key_size: a constant tuple, laid out as every tuple record is.
struct key_size_tuple_t {
    gk_obj_base_t base;
    size_t len;
    gk_obj_t items[3];
};
static_assert(offsetof(key_size_tuple_t, items) == offsetof(gk_obj_tuple_t, items));
const key_size_tuple_t aesio_key_size_obj = {{&gk_type_tuple}, 3, {GK_ROM_INT(16), GK_ROM_INT(24), GK_ROM_INT(32)}};

const gk_rom_map_elem_t aesio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_aesio)},
    {GK_ROM_QSTR(GK_QSTR_AES), GK_ROM_PTR(&aesio_aes_type)},
    {GK_ROM_QSTR(GK_QSTR_MODE_ECB), GK_ROM_INT(AES_MODE_ECB)},
    {GK_ROM_QSTR(GK_QSTR_MODE_CBC), GK_ROM_INT(AES_MODE_CBC)},
    {GK_ROM_QSTR(GK_QSTR_MODE_CTR), GK_ROM_INT(AES_MODE_CTR)},
    {GK_ROM_QSTR(GK_QSTR_block_size), GK_ROM_INT(AES_BLOCKLEN)},
    {GK_ROM_QSTR(GK_QSTR_key_size), GK_ROM_PTR(&aesio_key_size_obj)},
};
GK_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(aesio, aesio_module_globals);
