// The interrupt character and the scheduling requests of the firmware (see
// interrupt_char.h). Only whole words are written here, so these are safe to
// call from interrupt context.
#include "shared/runtime/interrupt_char.h"

#include "py/gkstate.h"
#include "py/objexcept.h"
#include "py/scheduler.h"

volatile int gk_interrupt_char = -1;

void gk_hal_set_interrupt_char(int c) { gk_interrupt_char = c; }

bool gk_hal_is_interrupted() { return GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL; }

int kr_interrupt_char() { return gk_interrupt_char; }

void kr_schedule_keyboard_interrupt() { gk_sched_keyboard_interrupt(); }

void kr_schedule_reload_exception() { gk_sched_reload_exception(); }
