// Pending and enable bits are atomic words (32 lines each) so that helper
// threads and signal handlers can raise lines without a lock; the firmware
// thread alone reads the handler table, the mask and the active vector. Lower
// line numbers are served first, one handler at a time.
#include "sim/interrupts.h"

#include <atomic>
#include <bit>

#include "sim/clock.h"
#include "ports/analog/chip/cmsis.h"

namespace {
constexpr unsigned WORDS = SIM_IRQ_LINES / 32;
std::atomic<uint32_t> pending[WORDS];
std::atomic<uint32_t> enabled[WORDS];
sim_irq_handler_t handlers[SIM_IRQ_LINES];
unsigned mask_depth = 0;
uint32_t active_vector = 0;

uint32_t bit(unsigned line) { return 1u << (line % 32); }

// The lowest line that is raised and enabled, or SIM_IRQ_LINES.
unsigned first_ready() {
    for (unsigned w = 0; w < WORDS; ++w) {
        uint32_t ready = pending[w].load() & enabled[w].load();
        if (ready) {
            return w * 32 + unsigned(std::countr_zero(ready));
        }
    }
    return SIM_IRQ_LINES;
}
}  // namespace

void sim_irq_raise(unsigned line) {
    if (line < SIM_IRQ_LINES) {
        pending[line / 32].fetch_or(bit(line));
        sim_clock_wake();
    }
}

void sim_irq_clear(unsigned line) { pending[line / 32].fetch_and(~bit(line)); }
void sim_irq_set_handler(unsigned line, sim_irq_handler_t handler) { handlers[line] = handler; }
void sim_irq_enable(unsigned line) { enabled[line / 32].fetch_or(bit(line)); }
void sim_irq_disable(unsigned line) { enabled[line / 32].fetch_and(~bit(line)); }
void sim_irq_mask() { ++mask_depth; }

void sim_irq_unmask() {
    if (mask_depth > 0 && --mask_depth == 0) {
        sim_irq_poll();
    }
}

bool sim_irq_masked() { return mask_depth != 0; }

bool sim_irq_deliverable() {
    return mask_depth == 0 && active_vector == 0 && first_ready() < SIM_IRQ_LINES;
}

bool sim_irq_poll() {
    bool ran = false;
    while (sim_irq_deliverable()) {
        unsigned line = first_ready();
        pending[line / 32].fetch_and(~bit(line));
        if (handlers[line]) {
            active_vector = 16 + line;
            chip_scb.ICSR = (chip_scb.ICSR & ~SCB_ICSR_VECTACTIVE_Msk) | active_vector;
            handlers[line]();
            active_vector = 0;
            chip_scb.ICSR = chip_scb.ICSR & ~SCB_ICSR_VECTACTIVE_Msk;
            ran = true;
        }
    }
    return ran;
}

uint32_t sim_irq_active_vector() { return active_vector; }
