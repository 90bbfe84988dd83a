// The pending exception: how interrupt-level code stops running Python.
//
// An interrupt (the console's interrupt character, a break, an auto-reload)
// stores one exception object in the thread state's `gk_pending_exception`
// word and touches nothing else. The interpreter takes it at its next service
// point with gk_handle_pending(true); the word is read and cleared in one
// atomic exchange, so an interrupt arriving meanwhile is neither lost nor
// raised twice. Two interrupts before one service point raise once.
//
// There is no queue of scheduled Python callbacks in this build: background
// work runs through the supervisor's background callbacks.
#pragma once

#include "py/gkstate.h"
#include "py/obj.h"

enum gk_handle_pending_behaviour_t {
    GK_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    GK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    GK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

// Takes the pending exception, if any: behaviour 1 raises it (a pre-built
// exception gets an empty traceback first), 2 drops it, 0 does nothing.
void gk_handle_pending_internal(gk_handle_pending_behaviour_t behaviour);

// The call for service points and waiting loops: raise_exception true raises
// the pending exception, false drops it.
inline void gk_handle_pending(bool raise_exception) {
    if (GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL) {
        gk_handle_pending_internal(raise_exception ? GK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                                   : GK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

// The waiting loops' poll: raises a pending keyboard interrupt or reload.
inline void gk_handle_pending_callbacks_and_exceptions() {
    gk_handle_pending_internal(GK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

// Stores the pre-built reload exception as the pending one (interrupt-safe).
void gk_sched_reload_exception();

// Long waits: run the background callbacks, then raise a pending exception.
// They return at once; callers that wait loop around them.
void gk_event_handle_nowait();
void gk_event_wait_indefinite();
void gk_event_wait_ms(uint32_t timeout_ms);
