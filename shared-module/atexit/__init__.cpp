// The at-exit handlers: an array of records on the interpreter heap, in
// registration order, reached from the interpreter state's roots so the
// collector keeps it (and the arguments it points at) alive.
//
// The run loop executes the list after the program and after the prompt, and
// resets it when the run's heap is discarded. A handler may register or
// unregister handlers while the list runs: the loop reads the array afresh
// for every record, so a grown (moved) array is followed, and records added
// meanwhile sit past the ones still to run, so they do not run.
#include "shared-module/atexit/__init__.h"

#include <cstring>

#include "py/gkstate.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"

void shared_module_atexit_register(gk_obj_t func, size_t n_pos, const gk_obj_t *pos, gk_map_t *kw_args) {
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    gk_obj_t *args = nullptr;
    if (n_pos + n_kw > 0) {
        args = m_new(gk_obj_t, n_pos + 2 * n_kw);
        memcpy(args, pos, n_pos * sizeof(gk_obj_t));
        gk_obj_t *pair = args + n_pos;
        for (size_t i = 0; n_kw > 0 && i < kw_args->alloc; ++i) {
            if (gk_map_slot_is_filled(kw_args, i)) {
                *pair++ = kw_args->table[i].key;
                *pair++ = kw_args->table[i].value;
            }
        }
    }
    size_t count = GK_STATE_VM(atexit_callback_count);
    atexit_callback_t *records = m_renew(atexit_callback_t, GK_STATE_VM(atexit_callbacks), count, count + 1);
    records[count] = {n_pos, n_kw, func, args};
    GK_STATE_VM(atexit_callbacks) = records;
    GK_STATE_VM(atexit_callback_count) = count + 1;
}

void shared_module_atexit_unregister(gk_obj_t func) {
    atexit_callback_t *records = GK_STATE_VM(atexit_callbacks);
    for (size_t i = 0; i < GK_STATE_VM(atexit_callback_count); ++i) {
        if (records[i].func == func) {
            records[i] = {0, 0, gk_const_none, nullptr};
        }
    }
}

void shared_module_atexit_execute(pyexec_result_t *result) {
    for (size_t i = GK_STATE_VM(atexit_callback_count); i-- > 0;) {
        const atexit_callback_t record = GK_STATE_VM(atexit_callbacks)[i];
        if (record.func == gk_const_none) {
            continue;
        }
        pyexec_atexit_callback_t callback = {record.func, record.n_pos, record.n_kw, record.args};
        pyexec_result_t handler_result = {};
        pyexec_exit_handler(&callback, result != nullptr ? &handler_result : nullptr);
        if (result != nullptr && (handler_result.return_code & PYEXEC_DEEP_SLEEP)) {
            *result = handler_result;
        }
    }
}

int shared_module_atexit_call(const pyexec_atexit_callback_t *callback, const gk_print_t *report) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_call_function_n_kw(callback->function, callback->n_pos, callback->n_kw, callback->args);
        nlr_pop();
        return PYEXEC_NORMAL_EXIT;
    }
    if (!gk_obj_exception_match(nlr.ret_val, &gk_type_SystemExit)) {
        gk_obj_print_exception(report, nlr.ret_val);
    }
    return PYEXEC_UNHANDLED_EXCEPTION;
}

void atexit_reset() {
    GK_STATE_VM(atexit_callbacks) = nullptr;
    GK_STATE_VM(atexit_callback_count) = 0;
}
