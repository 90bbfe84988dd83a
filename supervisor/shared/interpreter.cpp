// The supervisor's side of the interpreter (see interpreter.h).
//
// gc_collect is the collector's entry point: the heap calls it when an
// allocation fails, and it marks everything the supervisor knows to be live
// besides the interpreter state (which the collector scans itself): the
// registers and the machine stack, the mount table, the port's roots and the
// data of queued background callbacks.
#include "supervisor/shared/interpreter.h"

#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/print.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_ptr(GK_STATE_VM(vfs_mount_table));
    port_gc_collect();
    background_callback_gc_collect();
    gc_collect_end();
}

void gk_sys_path_reset() {
    static constexpr qstr entries[] = {GK_QSTR_, GK_QSTR__slash_, GK_QSTR__slash_lib};
    gk_obj_t path = GK_STATE_VM(sys_mutable)[GK_SYS_MUTABLE_PATH];
    gk_obj_list_clear(path);
    for (qstr entry : entries) {
        gk_obj_list_append(path, GK_OBJ_NEW_QSTR(entry));
    }
    gk_obj_list_clear(GK_STATE_VM(gk_sys_argv_obj));
}

namespace {
struct bounded_text {
    char *out;
    size_t size;
    size_t length;
};

void bounded_text_strn(void *data, const char *str, size_t len) {
    auto *text = static_cast<bounded_text *>(data);
    for (size_t i = 0; i < len; i++, text->length++) {
        if (text->length < text->size) {
            text->out[text->length] = str[i];
        }
    }
}
}  // namespace

size_t kr_render_exception(gk_obj_t exception, char *out, size_t size) {
    bounded_text text = {out, size, 0};
    gk_print_t print = {&text, bounded_text_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_print_exception(&print, exception);
        nlr_pop();
    }
    return text.length;
}

bool kr_obj_is_reload_exception(gk_obj_t exception) {
    return exception == GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_reload_exception));
}

bool kr_exception_pending() { return GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL; }
