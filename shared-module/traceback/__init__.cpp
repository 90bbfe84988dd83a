// The traceback module's printing: the exception's traceback and chain are
// swapped for what the caller asked for, the core's printer runs, and a jump
// callback puts the exception back as it was, on the normal path and on a
// raise out of the printing alike (a print slot of an argument may raise).
#include "shared-module/traceback/__init__.h"

#include "py/nlr.h"
#include "py/objexcept.h"

namespace {

struct saved_exception_t {
    nlr_jump_callback_node_t callback;
    gk_obj_exception_t *exception;
    gk_obj_traceback_t *traceback;
    gk_obj_t cause;
    gk_obj_t context;
};

void restore_exception(void *context) {
    auto *saved = static_cast<saved_exception_t *>(context);
    saved->exception->traceback = saved->traceback;
    saved->exception->cause = saved->cause;
    saved->exception->context = saved->context;
}

}  // namespace

void shared_module_traceback_print_exception(const gk_print_t *print, gk_obj_t exception, gk_obj_t traceback,
                                             gk_int_t limit, bool chain) {
    gk_obj_exception_t *native = gk_obj_exception_get_native(exception);
    saved_exception_t saved = {{}, native, native->traceback, native->cause, native->context};
    nlr_push_jump_callback(&saved.callback, restore_exception);
    if (traceback == GK_OBJ_NULL) {
        native->traceback = const_cast<gk_obj_traceback_t *>(&gk_const_empty_traceback_obj);
    } else if (traceback != GK_OBJ_SENTINEL) {
        native->traceback = gk_obj_cast<gk_obj_traceback_t>(traceback);
    }
    if (!chain) {
        native->cause = GK_OBJ_NULL;
        native->context = GK_OBJ_NULL;
    }
    gk_obj_print_exception_with_limit(print, exception, limit);
    nlr_pop_jump_callback(true);
}
