// The locale module: the board has one fixed locale, US English in UTF-8,
// and getlocale() reports it.
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

struct locale_pair_t {
    gk_obj_base_t base;
    size_t len;
    gk_rom_obj_t items[2];
};
const locale_pair_t locale_obj = {{&gk_type_tuple}, 2, {GK_ROM_QSTR(GK_QSTR_en_US), GK_ROM_QSTR(GK_QSTR_utf_hyphen_8)}};

gk_obj_t locale_getlocale() { return GK_OBJ_FROM_PTR(&locale_obj); }
GK_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

const gk_rom_map_elem_t locale_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_locale)},
    {GK_ROM_QSTR(GK_QSTR_getlocale), GK_ROM_PTR(&locale_getlocale_obj)},
};
GK_DEFINE_CONST_DICT(locale_module_globals, locale_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(locale, locale_module_globals);
