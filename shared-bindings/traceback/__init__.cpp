// The traceback module: print_exception and format_exception, the run's own
// report of an exception with a choice of traceback, limit and chain.
//
// Both take (exc, /, value, tb, limit=None, file=None, chain=True). The
// exception reported is `value` when given, else `exc`. A given `tb`
// replaces the exception's traceback: a traceback object when it is not None
// and the limit is not 0, otherwise an empty one. print_exception writes to
// the console or to `file`; format_exception returns the text as a list of
// one str and takes no `file`. Output for `file` is made whole first and
// written with one call of its write method, so a stream sees complete text.
#include "py/args.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-module/traceback/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain, ARG_COUNT };
// Absent `value`, `tb` and `file` are null, which no argument can be.
const gk_arg_t allowed_args[] = {
    {GK_QSTR_exc, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
    {GK_QSTR_value, GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
    {GK_QSTR_tb, GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
    {GK_QSTR_limit, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    {GK_QSTR_file, GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
    {GK_QSTR_chain, GK_ARG_BOOL, {.u_bool = true}},
};
static_assert(GK_ARRAY_SIZE(allowed_args) == ARG_COUNT);

struct report_t {
    gk_obj_t exception;
    gk_obj_t traceback;  // as shared_module_traceback_print_exception takes it
    gk_int_t limit;
    bool chain;
};

report_t parse_report(const gk_arg_val_t *args) {
    report_t report;
    report.exception = args[ARG_value].u_obj != GK_OBJ_NULL ? args[ARG_value].u_obj : args[ARG_exc].u_obj;
    if (!gk_obj_is_exception_instance(report.exception)) {
        gk_raise_TypeError(GK_ERROR_TEXT("invalid exception"));
    }
    gk_obj_t limit = args[ARG_limit].u_obj;
    report.limit = limit == gk_const_none ? 0 : gk_obj_get_int(limit);
    report.traceback = GK_OBJ_SENTINEL;
    gk_obj_t tb = args[ARG_tb].u_obj;
    if (tb != GK_OBJ_NULL) {
        if (tb == gk_const_none || report.limit == 0) {
            report.traceback = GK_OBJ_NULL;
        } else if (gk_obj_is_exact_type(tb, &gk_type_traceback)) {
            report.traceback = tb;
        } else {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR_tb, GK_QSTR_traceback,
                                    gk_obj_get_type_qstr(tb));
        }
    }
    report.chain = args[ARG_chain].u_bool;
    return report;
}

// The report as a str.
gk_obj_t format_report(const report_t &report) {
    vstr_t text;
    gk_print_t print;
    vstr_init_print(&text, 64, &print);
    shared_module_traceback_print_exception(&print, report.exception, report.traceback, report.limit, report.chain);
    return gk_obj_new_str_from_vstr(&text);
}

gk_obj_t traceback_print_exception(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    gk_arg_val_t args[ARG_COUNT];
    gk_arg_parse_all(n_args, pos_args, kw_args, ARG_COUNT, allowed_args, args);
    report_t report = parse_report(args);
    gk_obj_t file = args[ARG_file].u_obj;
    if (file == GK_OBJ_NULL || file == gk_const_none) {
        shared_module_traceback_print_exception(&gk_plat_print, report.exception, report.traceback, report.limit,
                                                report.chain);
        return gk_const_none;
    }
    gk_obj_t write[3];
    gk_load_method(file, GK_QSTR_write, write);  // before any output: a file that cannot write fails here
    write[2] = format_report(report);
    gk_call_method_n_kw(1, 0, write);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

gk_obj_t traceback_format_exception(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    gk_arg_val_t args[ARG_COUNT];
    gk_arg_parse_all(n_args, pos_args, kw_args, ARG_COUNT, allowed_args, args);
    if (args[ARG_file].u_obj != GK_OBJ_NULL) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("unexpected keyword argument '%q'"), GK_QSTR_file);
    }
    gk_obj_t text = format_report(parse_report(args));
    return gk_obj_new_list(1, &text);
}
GK_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const gk_rom_map_elem_t traceback_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_traceback)},
    {GK_ROM_QSTR(GK_QSTR_format_exception), GK_ROM_PTR(&traceback_format_exception_obj)},
    {GK_ROM_QSTR(GK_QSTR_print_exception), GK_ROM_PTR(&traceback_print_exception_obj)},
};
GK_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(traceback, traceback_module_globals);
