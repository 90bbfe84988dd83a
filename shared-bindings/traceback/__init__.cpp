// The traceback module: print_exception and format_exception, the run's own
// report of an exception with a choice of traceback, limit and chain.
//
// Both take (exc, /, value, tb, limit=None, file=None, chain=True). The
// exception reported is `value` when given, else `exc`. A given `tb`
// replaces the exception's traceback: a traceback object, shown within the
// limit, or an empty one when it is None or the limit given is 0. Without
// `tb`, a limit of 0 (like None) shows every entry. print_exception writes to
// the console or to `file` (a stream, or any object with a write method);
// format_exception returns the text as a list of one str and takes no
// `file`. Output for `file` is made whole first and written in one call, so
// the stream sees complete text.
#include "py/args.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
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
    bool limit_given = limit != gk_const_none;
    report.limit = limit_given ? gk_obj_get_int(limit) : 0;
    report.traceback = GK_OBJ_SENTINEL;
    gk_obj_t tb = args[ARG_tb].u_obj;
    if (tb != GK_OBJ_NULL) {
        // A limit of 0 given with a traceback shows none of it; no limit
        // (None) shows all of it, as print_exception(type(e), e, tb) asks.
        if (tb == gk_const_none || (limit_given && report.limit == 0)) {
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
    gk_stream_write_text(file, format_report(report));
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
