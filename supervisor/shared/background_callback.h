// Work deferred from interrupt handlers and drivers to the main thread.
//
// The queue is a first-in first-out doubly linked list of records owned by
// their users (usually statics). A record is queued at most once at a time;
// links change only with interrupts disabled; callbacks run with interrupts
// enabled and never nest.
#pragma once

#include <cstdint>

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
// What a service point has to do, a bit each. BACKGROUND_WANT_CALLBACKS:
// call background_callback_run_all; set in a build whose background work
// (queued callbacks, a port's polling) can be anything, clear in one that
// has none or has none installed. BACKGROUND_WANT_STACK_SCRUB: the collector
// has run since the last service point, which zeroes the dead machine stack
// below the interpreter's frame (gk_cstack_scrub): words that finished calls
// left there would otherwise sit in the unwritten slots of the frames the
// next calls build over them, and every later collection would find them as
// roots (a dead 10,000-item list kept alive across a loop of collections).
// The interpreter's service points test only this byte, so the scrub costs
// a loop nothing between collections.
enum : uint8_t {
    BACKGROUND_WANT_CALLBACKS = 1,
    BACKGROUND_WANT_STACK_SCRUB = 2,
};
extern uint8_t background_callback_wanted;
// What background_callback_wanted asks for (in py/stackctrl.cpp, beside the
// scrub). Out of line, so that the service points stay a test and a jump.
void background_callback_serve();
inline void background_callback_service() {
    if (background_callback_wanted != 0) {
        background_callback_serve();
    }
}
// Between interpreter runs: drops every queued record that lives, or whose data
// lives, on the interpreter heap.
void background_callback_reset();
void background_callback_gc_collect();
