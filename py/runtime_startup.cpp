// Start-up and teardown of the interpreter state.
//
// Every run of the board gets a fresh interpreter: the supervisor hands the
// heap and the Python stack over, then gk_init builds the state every run
// starts from (interned strings, pre-built exceptions, sys.modules, the
// __main__ scope, sys.path and sys.argv). Nothing survives a run but what the
// supervisor keeps outside the heap, so gk_deinit has nothing to release.
#include "py/runtime.h"

#include "py/gkstate.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"

namespace {
gk_obj_dict_t *new_dict(size_t room) { return gk_obj_cast<gk_obj_dict_t>(gk_obj_new_dict(room)); }
}

void gk_init() {
    qstr_init();
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    GK_STATE_THREAD(stop_iteration_arg) = GK_OBJ_NULL;
    gk_exceptions_init();
    GK_STATE_VM(gk_optimise_value) = 0;

    GK_STATE_VM(gk_loaded_modules_dict) = new_dict(3);
    gk_obj_dict_t *main_dict = new_dict(1);
    gk_obj_dict_store(GK_OBJ_FROM_PTR(main_dict), GK_OBJ_NEW_QSTR(GK_QSTR___name__),
        GK_OBJ_NEW_QSTR(GK_QSTR___main__));
    GK_STATE_VM(dict_main) = main_dict;
    GK_STATE_THREAD(dict_locals) = main_dict;
    GK_STATE_THREAD(dict_globals) = main_dict;
    GK_STATE_VM(gk_module_builtins_override_dict) = nullptr;

    gk_obj_t empty = GK_OBJ_NEW_QSTR(GK_QSTR_);
    GK_STATE_VM(sys_mutable)[GK_SYS_MUTABLE_PATH] = gk_obj_new_list(1, &empty);
    GK_STATE_VM(gk_sys_argv_obj) = gk_obj_new_list(0, nullptr);
}

void gk_deinit() {}
