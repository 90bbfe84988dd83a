// Module objects and the tables of built-in modules.
//
// A module's attributes are its globals. Loading falls back to __dict__ (the
// globals themselves), then to a module-level __getattr__, then to the
// module's delegation handler; only sys has one (py/modsys.cpp), for the
// attributes that change at run time (path, modules, argv), which live in the
// VM state and so cannot sit in its constant table. Modules whose globals are
// a constant table refuse stores and deletes, except builtins: those go to
// the override dictionary in the VM state, which name lookups consult first.
// The built-in __main__ is the main program's module: its globals are the
// run's __main__ scope.
#include "py/objmodule.h"

#include "py/builtin.h"
#include "py/gkstate.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

gk_obj_module_t *as_module(gk_obj_t o) { return gk_obj_cast<gk_obj_module_t>(o); }

// The main program's module. Its globals are the run's __main__ scope, which
// every run makes afresh, so the constant record holds none itself.
const gk_obj_module_t module_main = {{&gk_type_module}, nullptr};

gk_obj_dict_t *module_globals(const gk_obj_module_t *module) {
    return module == &module_main ? GK_STATE_VM(dict_main) : module->globals;
}

void print_text(const gk_print_t *print, gk_obj_t str) {
    size_t len;
    const char *data = gk_obj_str_get_data(str, &len);
    print->print_strn(print->data, data, len);
}

void module_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t) {
    gk_map_t *globals = &module_globals(as_module(self_in))->map;
    gk_map_elem_t *name = gk_map_lookup(globals, GK_OBJ_NEW_QSTR(GK_QSTR___name__), GK_MAP_LOOKUP);
    gk_map_elem_t *file = gk_map_lookup(globals, GK_OBJ_NEW_QSTR(GK_QSTR___file__), GK_MAP_LOOKUP);
    gk_print_str(print, "<module '");
    if (name != nullptr && gk_obj_is_str(name->value)) {
        print_text(print, name->value);
    }
    if (file != nullptr && gk_obj_is_str(file->value)) {
        gk_print_str(print, "' from '");
        print_text(print, file->value);
    }
    gk_print_str(print, "'>");
}

// Modules with special attributes handle what the globals do not.
void module_delegate(gk_obj_module_t *self, qstr attr, gk_obj_t *dest) {
    if (self == &gk_module_sys) {
        gk_module_sys_attr(GK_OBJ_FROM_PTR(self), attr, dest);
    }
}

void module_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    gk_obj_module_t *self = as_module(self_in);
    gk_obj_dict_t *globals_dict = module_globals(self);
    gk_map_t *globals = &globals_dict->map;
    if (dest[0] == GK_OBJ_NULL) {
        gk_map_elem_t *elem = gk_map_lookup(globals, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
            return;
        }
        if (attr == GK_QSTR___dict__) {
            dest[0] = GK_OBJ_FROM_PTR(globals_dict);
            return;
        }
        if (attr != GK_QSTR___getattr__) {
            elem = gk_map_lookup(globals, GK_OBJ_NEW_QSTR(GK_QSTR___getattr__), GK_MAP_LOOKUP);
            if (elem != nullptr) {
                dest[0] = gk_call_function_1(elem->value, GK_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        module_delegate(self, attr, dest);
        return;
    }
    if (globals->is_fixed) {
        if (globals_dict != &gk_module_builtins_globals) {
            module_delegate(self, attr, dest);
            return;
        }
        // Changes to builtins go to the override dictionary.
        gk_obj_dict_t *over = GK_STATE_VM(gk_module_builtins_override_dict);
        if (dest[1] != GK_OBJ_NULL) {
            if (over == nullptr) {
                over = gk_obj_cast<gk_obj_dict_t>(gk_obj_new_dict(1));
                GK_STATE_VM(gk_module_builtins_override_dict) = over;
            }
            gk_obj_dict_store(GK_OBJ_FROM_PTR(over), GK_OBJ_NEW_QSTR(attr), dest[1]);
            dest[0] = GK_OBJ_NULL;
        } else if (over != nullptr &&
                   gk_map_lookup(&over->map, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = GK_OBJ_NULL;
        }
        return;
    }
    if (dest[1] != GK_OBJ_NULL) {
        gk_obj_dict_store(GK_OBJ_FROM_PTR(globals_dict), GK_OBJ_NEW_QSTR(attr), dest[1]);
        dest[0] = GK_OBJ_NULL;
    } else if (gk_map_lookup(globals, GK_OBJ_NEW_QSTR(attr), GK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        dest[0] = GK_OBJ_NULL;
    }
}

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_module, GK_QSTR_module, GK_TYPE_FLAG_NONE,
    print, module_print,
    attr, module_attr);

gk_obj_dict_t *gk_obj_module_get_globals(gk_obj_t module) { return module_globals(as_module(module)); }

gk_obj_t gk_obj_new_module(qstr module_name) {
    gk_obj_t key = GK_OBJ_NEW_QSTR(module_name);
    gk_map_t *loaded = &GK_STATE_VM(gk_loaded_modules_dict)->map;
    gk_map_elem_t *elem = gk_map_lookup(loaded, key, GK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    gk_obj_module_t *module = m_new_obj(gk_obj_module_t);
    module->base.type = &gk_type_module;
    module->globals = nullptr;
    module->globals = gk_obj_cast<gk_obj_dict_t>(gk_obj_new_dict(1));
    gk_obj_dict_store(GK_OBJ_FROM_PTR(module->globals), GK_OBJ_NEW_QSTR(GK_QSTR___name__), key);
    gk_obj_dict_store(GK_OBJ_FROM_PTR(GK_STATE_VM(gk_loaded_modules_dict)), key, GK_OBJ_FROM_PTR(module));
    return GK_OBJ_FROM_PTR(module);
}

void gk_module_generic_attr(qstr attr, gk_obj_t *dest, const uint16_t *keys, gk_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; ++i) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == GK_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != GK_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = GK_OBJ_NULL;
        }
        return;
    }
}

namespace {
const gk_obj_module_t module_builtins = {{&gk_type_module}, &gk_module_builtins_globals};
} // namespace

// Every module of the firmware has its entry here. A module is defined in its
// own file (gk_module_<name>) and reached only through these weak references:
// a build that does not link the module (the core on its own, a host tool
// without the board's layers) holds null in its entry, and a null entry is
// neither found nor listed. The core's own modules are named strongly.
extern const gk_obj_module_t gk_module_collections;
extern const gk_obj_module_t gk_module_array;
extern const gk_obj_module_t gk_module_errno;
extern const gk_obj_module_t gk_module_gc;
extern const gk_obj_module_t gk_module_gorsk;
extern const gk_obj_module_t gk_module_io;
extern const gk_obj_module_t gk_module___future__ __attribute__((weak));
extern const gk_obj_module_t gk_module__asyncio __attribute__((weak));
extern const gk_obj_module_t gk_module_aesio __attribute__((weak));
extern const gk_obj_module_t gk_module_atexit __attribute__((weak));
extern const gk_obj_module_t gk_module_binascii __attribute__((weak));
extern const gk_obj_module_t gk_module_bitbangio __attribute__((weak));
extern const gk_obj_module_t gk_module_board __attribute__((weak));
extern const gk_obj_module_t gk_module_busio __attribute__((weak));
extern const gk_obj_module_t gk_module_codeop __attribute__((weak));
extern const gk_obj_module_t gk_module_digitalio __attribute__((weak));
extern const gk_obj_module_t gk_module_getpass __attribute__((weak));
extern const gk_obj_module_t gk_module_json __attribute__((weak));
extern const gk_obj_module_t gk_module_locale __attribute__((weak));
extern const gk_obj_module_t gk_module_math __attribute__((weak));
extern const gk_obj_module_t gk_module_microcontroller __attribute__((weak));
extern const gk_obj_module_t gk_module_msgpack __attribute__((weak));
extern const gk_obj_module_t gk_module_onewireio __attribute__((weak));
extern const gk_obj_module_t gk_module_os __attribute__((weak));
extern const gk_obj_module_t gk_module_rainbowio __attribute__((weak));
extern const gk_obj_module_t gk_module_random __attribute__((weak));
extern const gk_obj_module_t gk_module_re __attribute__((weak));
extern const gk_obj_module_t gk_module_rtc __attribute__((weak));
extern const gk_obj_module_t gk_module_select __attribute__((weak));
extern const gk_obj_module_t gk_module_storage __attribute__((weak));
extern const gk_obj_module_t gk_module_struct __attribute__((weak));
extern const gk_obj_module_t gk_module_supervisor __attribute__((weak));
extern const gk_obj_module_t gk_module_time __attribute__((weak));
extern const gk_obj_module_t gk_module_touchio __attribute__((weak));
extern const gk_obj_module_t gk_module_traceback __attribute__((weak));
extern const gk_obj_module_t gk_module_usb_cdc __attribute__((weak));
extern const gk_obj_module_t gk_module_usb_hid __attribute__((weak));
extern const gk_obj_module_t gk_module_usb_midi __attribute__((weak));
extern const gk_obj_module_t gk_module_warnings __attribute__((weak));
extern const gk_obj_module_t gk_module_zlib __attribute__((weak));
namespace {
const gk_rom_map_elem_t builtin_module_table[] = {
    {GK_ROM_QSTR(GK_QSTR___future__), GK_ROM_PTR(&gk_module___future__)},
    {GK_ROM_QSTR(GK_QSTR___main__), GK_ROM_PTR(&module_main)},
    {GK_ROM_QSTR(GK_QSTR__asyncio), GK_ROM_PTR(&gk_module__asyncio)},
    {GK_ROM_QSTR(GK_QSTR_aesio), GK_ROM_PTR(&gk_module_aesio)},
    {GK_ROM_QSTR(GK_QSTR_atexit), GK_ROM_PTR(&gk_module_atexit)},
    {GK_ROM_QSTR(GK_QSTR_bitbangio), GK_ROM_PTR(&gk_module_bitbangio)},
    {GK_ROM_QSTR(GK_QSTR_board), GK_ROM_PTR(&gk_module_board)},
    {GK_ROM_QSTR(GK_QSTR_builtins), GK_ROM_PTR(&module_builtins)},
    {GK_ROM_QSTR(GK_QSTR_busio), GK_ROM_PTR(&gk_module_busio)},
    {GK_ROM_QSTR(GK_QSTR_codeop), GK_ROM_PTR(&gk_module_codeop)},
    {GK_ROM_QSTR(GK_QSTR_digitalio), GK_ROM_PTR(&gk_module_digitalio)},
    {GK_ROM_QSTR(GK_QSTR_gc), GK_ROM_PTR(&gk_module_gc)},
    {GK_ROM_QSTR(GK_QSTR_getpass), GK_ROM_PTR(&gk_module_getpass)},
    {GK_ROM_QSTR(GK_QSTR_gorsk), GK_ROM_PTR(&gk_module_gorsk)},
    {GK_ROM_QSTR(GK_QSTR_locale), GK_ROM_PTR(&gk_module_locale)},
    {GK_ROM_QSTR(GK_QSTR_math), GK_ROM_PTR(&gk_module_math)},
    {GK_ROM_QSTR(GK_QSTR_microcontroller), GK_ROM_PTR(&gk_module_microcontroller)},
    {GK_ROM_QSTR(GK_QSTR_msgpack), GK_ROM_PTR(&gk_module_msgpack)},
    {GK_ROM_QSTR(GK_QSTR_onewireio), GK_ROM_PTR(&gk_module_onewireio)},
    {GK_ROM_QSTR(GK_QSTR_os), GK_ROM_PTR(&gk_module_os)},
    {GK_ROM_QSTR(GK_QSTR_rainbowio), GK_ROM_PTR(&gk_module_rainbowio)},
    {GK_ROM_QSTR(GK_QSTR_random), GK_ROM_PTR(&gk_module_random)},
    {GK_ROM_QSTR(GK_QSTR_rtc), GK_ROM_PTR(&gk_module_rtc)},
    {GK_ROM_QSTR(GK_QSTR_storage), GK_ROM_PTR(&gk_module_storage)},
    {GK_ROM_QSTR(GK_QSTR_struct), GK_ROM_PTR(&gk_module_struct)},
    {GK_ROM_QSTR(GK_QSTR_supervisor), GK_ROM_PTR(&gk_module_supervisor)},
    {GK_ROM_QSTR(GK_QSTR_sys), GK_ROM_PTR(&gk_module_sys)},
    {GK_ROM_QSTR(GK_QSTR_time), GK_ROM_PTR(&gk_module_time)},
    {GK_ROM_QSTR(GK_QSTR_touchio), GK_ROM_PTR(&gk_module_touchio)},
    {GK_ROM_QSTR(GK_QSTR_traceback), GK_ROM_PTR(&gk_module_traceback)},
    {GK_ROM_QSTR(GK_QSTR_usb_cdc), GK_ROM_PTR(&gk_module_usb_cdc)},
    {GK_ROM_QSTR(GK_QSTR_usb_hid), GK_ROM_PTR(&gk_module_usb_hid)},
    {GK_ROM_QSTR(GK_QSTR_usb_midi), GK_ROM_PTR(&gk_module_usb_midi)},
    {GK_ROM_QSTR(GK_QSTR_warnings), GK_ROM_PTR(&gk_module_warnings)},
    {GK_ROM_QSTR(GK_QSTR_zlib), GK_ROM_PTR(&gk_module_zlib)},
};
// A file on sys.path of one of these names is imported in place of the
// built-in.
const gk_rom_map_elem_t builtin_extensible_module_table[] = {
    {GK_ROM_QSTR(GK_QSTR_array), GK_ROM_PTR(&gk_module_array)},
    {GK_ROM_QSTR(GK_QSTR_binascii), GK_ROM_PTR(&gk_module_binascii)},
    {GK_ROM_QSTR(GK_QSTR_collections), GK_ROM_PTR(&gk_module_collections)},
    {GK_ROM_QSTR(GK_QSTR_errno), GK_ROM_PTR(&gk_module_errno)},
    {GK_ROM_QSTR(GK_QSTR_io), GK_ROM_PTR(&gk_module_io)},
    {GK_ROM_QSTR(GK_QSTR_json), GK_ROM_PTR(&gk_module_json)},
    {GK_ROM_QSTR(GK_QSTR_re), GK_ROM_PTR(&gk_module_re)},
    {GK_ROM_QSTR(GK_QSTR_select), GK_ROM_PTR(&gk_module_select)},
};
} // namespace

GK_DEFINE_CONST_MAP(gk_builtin_module_table, builtin_module_table);
GK_DEFINE_CONST_MAP(gk_builtin_extensible_module_table, builtin_extensible_module_table);

gk_obj_t gk_module_get_builtin(qstr module_name, bool extensible) {
    const gk_map_t *table = extensible ? &gk_builtin_extensible_module_table : &gk_builtin_module_table;
    if (!extensible && module_name == GK_QSTR_usys) {
        module_name = GK_QSTR_sys;
    }
    gk_map_elem_t *elem =
        gk_map_lookup(const_cast<gk_map_t *>(table), GK_OBJ_NEW_QSTR(module_name), GK_MAP_LOOKUP);
    if (elem == nullptr || elem->value == GK_OBJ_NULL) {
        return GK_OBJ_NULL;
    }
    gk_obj_t module = elem->value;
    gk_map_t *globals = &module_globals(as_module(module))->map;
    // A function the program itself calls __init__ is not the module's
    // initialisation: only constant tables are.
    gk_map_elem_t *init =
        globals->is_fixed ? gk_map_lookup(globals, GK_OBJ_NEW_QSTR(GK_QSTR___init__), GK_MAP_LOOKUP) : nullptr;
    if (init != nullptr) {
        gk_call_function_0(init->value);
    }
    return module;
}

// `_` at the prompt lives in the writable part of builtins.
void gk_module_builtins_store_underscore(gk_obj_t value) {
    gk_obj_t dest[2] = {GK_OBJ_SENTINEL, value};
    module_attr(GK_OBJ_FROM_PTR(&module_builtins), GK_QSTR__, dest);
}
