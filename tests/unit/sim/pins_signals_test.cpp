// The pin nets and the signal record, as parts and the chip model rely on
// them: how a wire's level resolves from its sources, when contention is
// recorded, what watchers hear, and which changes reach the trace.
#include "sim/pins.h"
#include "sim/signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "sim/board.h"
#include "sim/clock.h"
#include "sim/trace.h"

void sim_reset(sim_reset_kind) { throw std::runtime_error("reset"); }
void sim_halt(const char *) { throw std::runtime_error("halt"); }
void sim_end(int, const char *) { throw std::runtime_error("end"); }
void sim_fatal(const char *why) { throw std::runtime_error(why); }

namespace {

// The wires, started once for the whole program (they live for the process,
// as on the simulated board); each test uses pins of its own. The trace goes
// to a pipe the tests read.
int trace_pipe[2];

class Environment : public ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(pipe(trace_pipe), 0);
        sim_clock_init(sim_time_mode::virtual_time, 0);
        sim_trace_set_fd(trace_pipe[1]);
        sim_signals_init(true);
        sim_pins_init();
        sim_pins_settle();
        sim_signals_begin(-1);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new Environment);

// What the trace got since the last call, after writing what is pending.
std::string trace_lines() {
    sim_signals_flush_all();
    sim_trace("mark", nullptr);  // a line of ours ends what there is
    std::string text;
    char buffer[4096];
    while (text.size() < 6 || text.compare(text.size() - 6, 6, " mark\n") != 0) {
        ssize_t n = read(trace_pipe[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, size_t(n));
    }
    text.erase(text.size() - 1);
    size_t last = text.rfind('\n');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

void advance_us(uint64_t us) { sim_clock_busy_wait(us * 1000); }

struct resolution_case {
    const char *what;
    sim_drive drives[3];
    bool level_before;
    bool level;
    bool driven;
};

constexpr uint32_t K10 = 10000, K25 = 25000;
const resolution_case resolutions[] = {
    {"nothing: a floating wire keeps its level", {}, true, true, false},
    {"nothing, from low", {}, false, false, false},
    {"one pull-up", {sim_drive::pull(true, K10)}, false, true, false},
    {"the stronger pull wins", {sim_drive::pull(true, K25), sim_drive::pull(false, K10)}, true, false, false},
    {"equal pulls keep the level", {sim_drive::pull(true, K10), sim_drive::pull(false, K10)}, true, true, false},
    {"two pulls up beat one down of the same value",
     {sim_drive::pull(true, K10), sim_drive::pull(true, K10), sim_drive::pull(false, K10)}, false, true, false},
    {"a strong driver beats any pull", {sim_drive::strong(false), sim_drive::pull(true, 100)}, true, false, true},
    {"strong drivers that agree", {sim_drive::strong(true), sim_drive::strong(true)}, false, true, true},
};

TEST(PinNets, LevelsResolveFromAllSources) {
    unsigned pin = 0;  // P0_0, P0_1, ...
    for (const resolution_case &c : resolutions) {
        sim_pin_source_t start = sim_pin_add_source(pin, "start");
        sim_pin_drive(start, sim_drive::strong(c.level_before));
        sim_pin_source_t sources[3];
        for (int i = 0; i < 3; ++i) {
            sources[i] = sim_pin_add_source(pin, "part");
            sim_pin_drive(sources[i], c.drives[i]);
        }
        sim_pin_drive(start, sim_drive::released());
        EXPECT_EQ(sim_pin_level(pin), c.level) << c.what;
        EXPECT_EQ(sim_pin_driven(pin), c.driven) << c.what;
        ++pin;
    }
    advance_us(1);
    trace_lines();
}

TEST(PinNets, ContentionIsRecordedWithItsDriversAndTheOutsideWins) {
    unsigned pin = 32 + 5;  // P1_5
    sim_pin_source_t chip = sim_pin_add_source(pin, "chip", true);
    sim_pin_source_t rail = sim_pin_add_source(pin, "RAIL");
    sim_pin_source_t button = sim_pin_add_source(pin, "BUTTON");
    advance_us(10);
    trace_lines();
    sim_pin_drive(chip, sim_drive::strong(false));
    sim_pin_drive(rail, sim_drive::strong(true));
    EXPECT_TRUE(sim_pin_level(pin));  // the rail outside is stiffer than the pad
    advance_us(5);
    sim_pin_drive(button, sim_drive::strong(false));
    EXPECT_FALSE(sim_pin_level(pin));  // outside drivers against each other: low
    advance_us(5);
    sim_pin_drive(rail, sim_drive::released());
    sim_pin_drive(button, sim_drive::released());
    EXPECT_FALSE(sim_pin_level(pin));
    uint64_t t = sim_now_ns() / 1000;
    EXPECT_EQ(trace_lines(), std::to_string(t - 10) + " pin P1_5 1\n" +
                                 std::to_string(t - 10) + " contention P1_5 chip=0 RAIL=1\n" +
                                 std::to_string(t - 5) + " pin P1_5 0\n" +
                                 std::to_string(t) + " contention P1_5 end\n");
}

TEST(PinNets, ChangesWithinOneMicrosecondLeaveOnlyWhereTheySettle) {
    unsigned pin = 32 + 6;  // P1_6
    sim_pin_source_t pad = sim_pin_add_source(pin, "chip", true);
    sim_pin_source_t rail = sim_pin_add_source(pin, "RAIL");
    advance_us(10);
    trace_lines();
    // A glitch: up and back within the microsecond, with a moment of contention.
    sim_pin_drive(pad, sim_drive::strong(true));
    sim_pin_drive(rail, sim_drive::strong(false));
    sim_pin_drive(rail, sim_drive::released());
    sim_pin_drive(pad, sim_drive::strong(false));
    advance_us(3);
    // A change that stays, then two within the next microsecond.
    sim_pin_drive(pad, sim_drive::strong(true));
    advance_us(2);
    sim_pin_drive(pad, sim_drive::strong(false));
    sim_pin_drive(pad, sim_drive::strong(true));
    sim_pin_drive(pad, sim_drive::strong(false));
    uint64_t t = sim_now_ns() / 1000;
    EXPECT_EQ(trace_lines(), std::to_string(t - 2) + " pin P1_6 1\n" + std::to_string(t) + " pin P1_6 0\n");
}

struct heard {
    int calls = 0;
    bool level = false;
    bool driven = false;
};

void listen(void *context, unsigned, bool level, bool driven) {
    auto *h = static_cast<heard *>(context);
    ++h->calls;
    h->level = level;
    h->driven = driven;
}

TEST(PinNets, WatchersHearLevelAndDriveChangesAtOnce) {
    unsigned pin = 32 + 7;  // P1_7
    heard h;
    sim_pin_watch(pin, listen, &h);
    EXPECT_EQ(h.calls, 1);  // told the state when they start
    sim_pin_source_t pull = sim_pin_add_source(pin, "R");
    sim_pin_source_t pad = sim_pin_add_source(pin, "chip", true);
    sim_pin_drive(pull, sim_drive::pull(true, K10));
    EXPECT_EQ(h.calls, 2);
    EXPECT_TRUE(h.level);
    EXPECT_FALSE(h.driven);
    sim_pin_drive(pad, sim_drive::strong(true));  // same level, now driven
    EXPECT_EQ(h.calls, 3);
    EXPECT_TRUE(h.driven);
    sim_pin_drive(pad, sim_drive::strong(true));  // nothing changes
    EXPECT_EQ(h.calls, 3);
    advance_us(1);
    trace_lines();
}

TEST(PinNets, NamesAndAliases) {
    EXPECT_EQ(sim_pin_find("P2_12"), 2 * 32 + 12);
    EXPECT_EQ(sim_pin_find("LED1"), 2 * 32 + 12);
    EXPECT_EQ(sim_pin_find("PB0"), 4 * 32);
    EXPECT_EQ(sim_pin_find("P3_9"), 3 * 32 + 9);
    for (const char *missing : {"P3_10", "P4_2", "P5_0", "p0_1", "P0_01", ""}) {
        EXPECT_EQ(sim_pin_find(missing), -1) << missing;
    }
    EXPECT_STREQ(sim_pin_name(4 * 32 + 1), "P4_1");
}

}  // namespace
