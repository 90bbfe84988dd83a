// The pending exception's hand-over (see scheduler.h).
//
// Writers (interrupt context) store a whole word; the reader swaps it with
// null in one atomic exchange, which on the board's processor is an
// exclusive load/store pair that an interrupt in between makes retry. The
// traceback of a pre-built exception is reset here, on the main thread, just
// before it is raised: resetting it in the interrupt would race with code
// printing or extending the same traceback.
#include "py/scheduler.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "supervisor/shared/background_callback.h"

void gk_handle_pending_internal(gk_handle_pending_behaviour_t behaviour) {
    if (behaviour == GK_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    gk_obj_t *word = const_cast<gk_obj_t *>(&GK_STATE_THREAD(gk_pending_exception));
    gk_obj_t pending = __atomic_exchange_n(word, GK_OBJ_NULL, __ATOMIC_SEQ_CST);
    if (pending == GK_OBJ_NULL || behaviour == GK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS) {
        return;
    }
    if (pending == GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception)) ||
        pending == GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_reload_exception))) {
        gk_obj_exception_clear_traceback(pending);
    }
    nlr_raise(pending);
}

void gk_sched_reload_exception() {
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_reload_exception));
}

void gk_event_handle_nowait() {
    background_callback_run_all();
    gk_handle_pending_internal(GK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void gk_event_wait_indefinite() { gk_event_handle_nowait(); }

void gk_event_wait_ms(uint32_t) { gk_event_handle_nowait(); }
