// The simulated board's side of the pin tests: the wires with the chip's
// pads on them, started once for the program, and the board functions the
// hardware modules call that these tests never reach.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ports/analog/chip/model/chip_model.h"
#include "py/gc.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/pins.h"
#include "sim/signals.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

void sim_reset(sim_reset_kind) { throw std::runtime_error("reset"); }
void sim_halt(const char *) { throw std::runtime_error("halt"); }
void sim_end(int, const char *) { throw std::runtime_error("end"); }
void sim_fatal(const char *why) { throw std::runtime_error(why); }
void safe_mode_on_next_reset(safe_mode_t) {}
void reset_to_bootloader() { throw std::runtime_error("bootloader"); }
// These tests make the buses' lines on the collected heap alone.
void korvane_free_obj(void *obj) {
    if (gc_ptr_on_heap(obj)) {
        gc_free(obj);
    }
}

namespace {
class Environment : public ::testing::Environment {
    void SetUp() override {
        sim_clock_init(sim_time_mode::virtual_time, 0);
        sim_signals_init(true);
        sim_pins_init();
        chip_gpio_attach();
        sim_pins_settle();
        sim_signals_begin(-1);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new Environment);
}  // namespace
