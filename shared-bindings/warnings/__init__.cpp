// The warnings module: warn() reports a warning on the console, raises it or
// drops it, by the one global filter that simplefilter() sets. The filter is
// kept in the thread state and is not reset at the start of a run, so
// "error" set by one program holds for the next until it is changed.
// "default" and "always" behave alike: the board keeps no record of the
// places that have warned already.
#include "py/args.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_t warnings_warn(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_message, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_category, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_PTR(&gk_type_Warning)}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all(n_args, pos_args, kw_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    gk_obj_t message = args[ARG_message].u_obj;
    gk_obj_t category = args[ARG_category].u_obj;
    if (!gk_obj_is_type_obj(category) || !gk_obj_type_is_subclass(gk_obj_as_type(category), &gk_type_Warning)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be a subclass of %q"), GK_QSTR_category, GK_QSTR_Warning);
    }
    switch (GK_STATE_THREAD(warnings_action)) {
        case WARNINGS_ERROR:
            nlr_raise(gk_make_raise_obj(gk_call_function_1(category, message)));
        case WARNINGS_IGNORE:
            break;
        case WARNINGS_DEFAULT:
        case WARNINGS_ALWAYS:
            gk_printf(&gk_plat_print, "%q: ", gk_obj_as_type(category)->name);
            gk_obj_print_helper(&gk_plat_print, message, PRINT_STR);
            gk_print_str(&gk_plat_print, "\n");
            break;
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

gk_obj_t warnings_simplefilter(gk_obj_t action_in) {
    // Looked up, not interned: an unknown text is refused without being kept.
    size_t length;
    const char *text = gk_obj_str_get_data(gk_arg_validate_type_string(action_in, GK_QSTR_action), &length);
    qstr action = qstr_find_strn(text, length);
    if (action == GK_QSTR_error) {
        GK_STATE_THREAD(warnings_action) = WARNINGS_ERROR;
    } else if (action == GK_QSTR_ignore) {
        GK_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    } else if (action == GK_QSTR_always) {
        GK_STATE_THREAD(warnings_action) = WARNINGS_ALWAYS;
    } else {
        gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

const gk_rom_map_elem_t warnings_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_warnings)},
    {GK_ROM_QSTR(GK_QSTR_warn), GK_ROM_PTR(&warnings_warn_obj)},
    {GK_ROM_QSTR(GK_QSTR_simplefilter), GK_ROM_PTR(&warnings_simplefilter_obj)},
};
GK_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(warnings, warnings_module_globals);
