// supervisor.RunReason: why the current run started.
#include "py/objdict.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/util/enum.h"
#include "supervisor/safe_mode.h"

namespace {
KR_ENUM_MEMBER(run_reason_startup, supervisor_run_reason_type, GK_QSTR_STARTUP, RUN_REASON_STARTUP);
KR_ENUM_MEMBER(run_reason_auto_reload, supervisor_run_reason_type, GK_QSTR_AUTO_RELOAD, RUN_REASON_AUTO_RELOAD);
KR_ENUM_MEMBER(run_reason_supervisor_reload, supervisor_run_reason_type, GK_QSTR_SUPERVISOR_RELOAD, RUN_REASON_SUPERVISOR_RELOAD);
KR_ENUM_MEMBER(run_reason_repl_reload, supervisor_run_reason_type, GK_QSTR_REPL_RELOAD, RUN_REASON_REPL_RELOAD);

const gk_rom_map_elem_t run_reason_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_supervisor)},
    {GK_ROM_QSTR(GK_QSTR_STARTUP), GK_ROM_PTR(&run_reason_startup)},
    {GK_ROM_QSTR(GK_QSTR_AUTO_RELOAD), GK_ROM_PTR(&run_reason_auto_reload)},
    {GK_ROM_QSTR(GK_QSTR_SUPERVISOR_RELOAD), GK_ROM_PTR(&run_reason_supervisor_reload)},
    {GK_ROM_QSTR(GK_QSTR_REPL_RELOAD), GK_ROM_PTR(&run_reason_repl_reload)},
};
GK_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);
}  // namespace

// No make_new is given, so scripts cannot create further members.
GK_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, GK_QSTR_RunReason, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &run_reason_locals_dict);
