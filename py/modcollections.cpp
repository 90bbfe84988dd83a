// The collections module: the container types that are not built-ins. deque,
// namedtuple and OrderedDict are defined with their types; this file only
// names them.
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

namespace {
const gk_rom_map_elem_t collections_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_collections)},
    {GK_ROM_QSTR(GK_QSTR_OrderedDict), GK_ROM_PTR(&gk_type_ordereddict)},
    {GK_ROM_QSTR(GK_QSTR_deque), GK_ROM_PTR(&gk_type_deque)},
    {GK_ROM_QSTR(GK_QSTR_namedtuple), GK_ROM_PTR(&gk_namedtuple_obj)},
};
GK_DEFINE_CONST_DICT(collections_globals, collections_globals_table);
} // namespace

GK_DEFINE_BUILTIN_MODULE(collections, collections_globals);
