// A record is queued when it is the head or has a predecessor. Running the
// queue detaches it whole, so callbacks queued meanwhile run on the next call.
#include "supervisor/shared/background_callback.h"

#include "supervisor/port.h"
#include "py/gc.h"
#include "supervisor/shared/integration_hooks.h"

namespace {
background_callback_t *callback_head = nullptr;
background_callback_t *callback_tail = nullptr;
// Nonzero while a run is in progress, so a callback that itself reaches
// background_callback_run_all does not start a nested run.
unsigned background_prevention_count = 0;

bool is_queued(const background_callback_t *cb) { return cb->prev || cb == callback_head; }
}  // namespace

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Written before the check for being queued, so a record that already waits keeps its place
    // but runs with the new function and data.
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (!is_queued(cb)) {
        cb->next = nullptr;
        cb->prev = callback_tail;
        if (callback_tail) {
            callback_tail->next = cb;
        } else {
            callback_head = cb;
        }
        callback_tail = cb;
    }
    common_hal_mcu_enable_interrupts();
}

bool background_callback_pending() { return callback_head != nullptr; }

// The board's port task (the simulated chip's polling, its clock) runs at
// every service point.
uint8_t background_callback_wanted = BACKGROUND_WANT_CALLBACKS;

void background_callback_run_all() {
    // Runs even when callbacks are held back, and callbacks it queues can be picked up by this
    // same call.
    port_background_task();
    if (!background_callback_pending()) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    ++background_prevention_count;
    background_callback_t *cb = callback_head;
    callback_head = callback_tail = nullptr;
    while (cb) {
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        background_callback_t *next = cb->next;
        // The links are cleared before the call, so the callback can queue its own record again.
        // Records further down still have a predecessor, so adding one of them does not link it
        // twice; it runs in this pass.
        cb->next = cb->prev = nullptr;
        common_hal_mcu_enable_interrupts();
        if (fun) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    --background_prevention_count;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset() {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = callback_head;
    callback_head = callback_tail = nullptr;
    while (cb) {
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        // A record stays only if both it and its data lie outside the garbage-collected heap. With
        // A on the heap and B and C off it, the queue becomes B, C.
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = callback_tail;
            if (callback_tail) {
                callback_tail->next = cb;
            } else {
                callback_head = cb;
            }
            callback_tail = cb;
        }
        cb = next;
    }
    // A count left raised by an unfinished run would block every later one.
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect() {
    for (background_callback_t *cb = callback_head; cb; cb = cb->next) {
        // A queued record may hold the last reference to its data.
        gc_collect_ptr(cb->data);
    }
}
