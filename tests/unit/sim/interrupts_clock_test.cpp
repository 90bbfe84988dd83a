// The simulated interrupt controller and the virtual clock, as device models
// and the port rely on them: delivery only at poll points and never while
// masked or inside a handler; timers in time order; idle jumps to the next.
#include "sim/clock.h"
#include "sim/interrupts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ports/analog/chip/cmsis.h"
#include "sim/board.h"

struct sim_ended : std::runtime_error {
    explicit sim_ended(int s) : std::runtime_error("ended"), status(s) {}
    int status;
};
void sim_reset(sim_reset_kind) { throw std::runtime_error("reset"); }
void sim_halt(const char *) { throw std::runtime_error("halt"); }
void sim_end(int status, const char *) { throw sim_ended(status); }
void sim_fatal(const char *why) { throw std::runtime_error(why); }

namespace {

std::string log;
uint32_t seen_icsr = 0;

void handler5() {
    log += '5';
    seen_icsr = SCB->ICSR & SCB_ICSR_VECTACTIVE_Msk;
}
void handler3() {
    log += '3';
    sim_irq_raise(5);  // raised inside a handler: runs after this one returns
    sim_irq_poll();    // no nesting: nothing happens here
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        sim_clock_init(sim_time_mode::virtual_time, 0);
        log.clear();
        sim_irq_set_handler(3, handler3);
        sim_irq_set_handler(5, handler5);
        sim_irq_enable(3);
        sim_irq_enable(5);
    }
};

TEST_F(Interrupts, DeliveredAtPollPointsLowestLineFirstWithoutNesting) {
    sim_irq_raise(5);
    sim_irq_raise(3);
    EXPECT_EQ(log, "");  // nothing happens until a poll point
    EXPECT_TRUE(sim_irq_poll());
    EXPECT_EQ(log, "35");
    EXPECT_EQ(seen_icsr, 16u + 5);
    EXPECT_EQ(SCB->ICSR & SCB_ICSR_VECTACTIVE_Msk, 0u);
    EXPECT_FALSE(sim_irq_poll());
}

TEST_F(Interrupts, MaskDefersUntilTheOutermostUnmask) {
    __disable_irq();
    __disable_irq();
    sim_irq_raise(5);
    EXPECT_FALSE(sim_irq_poll());
    __enable_irq();
    EXPECT_EQ(log, "");
    __enable_irq();  // itself a poll point
    EXPECT_EQ(log, "5");
}

TEST_F(Interrupts, DisabledLineStaysPendingUntilEnabled) {
    sim_irq_disable(5);
    sim_irq_raise(5);
    EXPECT_FALSE(sim_irq_poll());
    sim_irq_enable(5);
    EXPECT_TRUE(sim_irq_poll());
    EXPECT_EQ(log, "5");
}

void note(void *letter) { log += *static_cast<const char *>(letter); }

TEST(VirtualClock, TimersRunInTimeOrderAndIdleJumpsToThem) {
    sim_clock_init(sim_time_mode::virtual_time, 1000);
    log.clear();
    static char a = 'a', b = 'b', c = 'c', d = 'd';
    sim_timer_at(5000, note, &b);
    sim_timer_at(3000, note, &a);
    sim_timer_at(5000, note, &c);  // same time: in the order set
    uint32_t cancelled = sim_timer_at(4000, note, &d);
    sim_timer_cancel(cancelled);
    EXPECT_EQ(sim_now_ns(), 1000u);
    sim_idle();
    EXPECT_EQ(log, "a");
    EXPECT_EQ(sim_now_ns(), 3000u);
    sim_idle();
    EXPECT_EQ(log, "abc");
    EXPECT_EQ(sim_now_ns(), 5000u);
    try {
        sim_idle();  // nothing left that could ever wake the board
        FAIL() << "idle returned";
    } catch (const sim_ended &end) {
        EXPECT_EQ(end.status, 3);
    }
}

uint64_t seen_at = 0;
void note_time(void *letter) {
    note(letter);
    seen_at = sim_now_ns();
}

TEST(VirtualClock, DeviceTimersRunInsideBusyWaitsAtTheirTimes) {
    sim_clock_init(sim_time_mode::virtual_time, 1000);
    log.clear();
    static char device = 'd', other = 'o';
    sim_timer_at(2000, note, &other);
    sim_device_timer_at(3000, note_time, &device);
    sim_device_timer_at(9000, note_time, &device);
    sim_clock_busy_wait(5000);
    // Only the device's timer ran, with the clock at its time; the other
    // waits for a poll point.
    EXPECT_EQ(log, "d");
    EXPECT_EQ(seen_at, 3000u);
    EXPECT_EQ(sim_now_ns(), 6000u);
    EXPECT_TRUE(sim_timers_run_due());
    EXPECT_EQ(log, "do");
    sim_clock_busy_wait(3000);  // ends exactly at the next one: it runs
    EXPECT_EQ(log, "dod");
    EXPECT_EQ(seen_at, 9000u);
}

TEST(VirtualClock, BusyPollingMovesTimeOnByTicks) {
    sim_clock_init(sim_time_mode::virtual_time, 0);
    for (int i = 0; i < 10000; ++i) {
        sim_clock_note_read();
    }
    uint64_t now = sim_now_ns();
    EXPECT_GT(now, 0u);
    EXPECT_EQ(now % (1000000000 / 1024), 0u);
    EXPECT_LT(now, 10 * SIM_NS_PER_MS);
}

}  // namespace
