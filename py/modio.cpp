// The io module: open (the built-in, served by the file system) and the
// in-memory streams (objstringio.cpp).
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstringio.h"

namespace {
const gk_rom_map_elem_t io_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_io)},
    {GK_ROM_QSTR(GK_QSTR_open), GK_ROM_PTR(&gk_builtin_open_obj)},
    {GK_ROM_QSTR(GK_QSTR_StringIO), GK_ROM_PTR(&gk_type_stringio)},
    {GK_ROM_QSTR(GK_QSTR_BytesIO), GK_ROM_PTR(&gk_type_bytesio)},
};
GK_DEFINE_CONST_DICT(io_globals, io_globals_table);
} // namespace

GK_DEFINE_BUILTIN_MODULE(io, io_globals);
