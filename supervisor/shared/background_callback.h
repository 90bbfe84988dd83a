// Work deferred from interrupt handlers and drivers to the main thread.
//
// The queue is a first-in first-out doubly linked list of records owned by
// their users (usually statics). A record is queued at most once at a time;
// links change only with interrupts disabled; callbacks run with interrupts
// enabled and never nest.
#pragma once

using background_callback_fun = void (*)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
void background_callback_add_core(background_callback_t *cb);
bool background_callback_pending();
void background_callback_run_all();
// Whether a service point has to call background_callback_run_all: set in a
// build whose background work (queued callbacks, a port's polling) can be
// anything, clear in one that has none or has none installed. The
// interpreter's service points test only this before calling.
extern bool background_callback_wanted;
inline void background_callback_service() {
    if (background_callback_wanted) {
        background_callback_run_all();
    }
}
// Between interpreter runs: drops every queued record that lives, or whose data
// lives, on the interpreter heap.
void background_callback_reset();
void background_callback_gc_collect();
