// Safe-mode entry and the boot-time window over a fake port: which saved
// words and reset causes open the window, what the window leaves behind, and
// when a crash halts instead of resetting.
#include "supervisor/safe_mode.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "supervisor/port.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

namespace {
uint32_t saved_word = 0;
// Copied from saved_word at each timed wait, so it shows what a reset in the middle of the window
// would leave behind.
uint32_t saved_word_during_window = 0;
uint64_t now_ticks = 0;
mcu_reset_reason_t reset_reason = RESET_REASON_UNKNOWN;
std::vector<uint32_t> colours;
std::string console;
struct reset_happened {};
struct halt_happened {};
}  // namespace

uint32_t port_get_saved_word() { return saved_word; }
void port_set_saved_word(uint32_t value) { saved_word = value; }
// 1024 ticks make 1000 ms, and the division truncates: 1023 ticks still read as 999 ms.
uint64_t supervisor_ticks_ms64() { return now_ticks * 1000 / 1024; }
// The fake clock moves only here, so waiting takes no real time. A request for 0 ticks still
// advances by 1, which keeps a loop that polls the clock from spinning forever.
void port_interrupt_after_ticks(uint32_t ticks) {
    saved_word_during_window = saved_word;
    now_ticks += ticks ? ticks : 1;
}
void port_idle_until_interrupt() {}
bool port_boot_button_pressed() { return false; }
void status_led_init() {}
void status_led_deinit() {}
// Repeats of the current colour are dropped, so the list holds colour changes, however often the
// code under test sets the same one.
void new_status_color(uint32_t rgb) {
    if (colours.empty() || colours.back() != rgb) {
        colours.push_back(rgb);
    }
}
void serial_write(const char *text) { console += text; }
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return reset_reason; }
// Throwing leaves the code under test at the point where the chip would restart, and the exception
// type tells a reset from a halt.
void reset_cpu() { throw reset_happened{}; }
void port_halt() { throw halt_happened{}; }

namespace {

class SafeModeTest : public ::testing::Test {
protected:
    // saved_word is not reset here, so a test that depends on it sets it itself. Tests with a case
    // table also call this by hand, because the framework runs it once per test, not once per
    // case.
    void SetUp() override {
        colours.clear();
        console.clear();
        now_ticks = 0;
        set_safe_mode(SAFE_MODE_NONE);
        reset_reason = RESET_REASON_UNKNOWN;
    }
    // The word a reset into safe mode leaves for the next boot.
    static uint32_t word_for(safe_mode_t reason) {
        // Overwrites the shared saved_word as a side effect, so callers must keep any earlier
        // value before calling.
        saved_word = 0;
        safe_mode_on_next_reset(reason);
        return saved_word;
    }
};

TEST_F(SafeModeTest, RecordedReasonIsTakenOnceWithoutTheWindow) {
    saved_word = word_for(SAFE_MODE_HARD_FAULT);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_HARD_FAULT);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_HARD_FAULT);
    EXPECT_TRUE(colours.empty());
    EXPECT_EQ(now_ticks, 0u);
    // The reason byte is cleared: the next boot opens the window normally.
    set_safe_mode(SAFE_MODE_NONE);
    // saved_word is still what the first call left, so this checks that the reason was really
    // consumed.
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_FALSE(colours.empty());
}

TEST_F(SafeModeTest, WindowArmsUserSafeModeAndRestoresTheWord) {
    struct Case {
        uint32_t word;
        const char *what;
    };
    // The XOR flips bit 24 alone, so a single wrong bit in the guard must be enough for the
    // recorded reason to be ignored.
    const Case cases[] = {
        {0, "power-up zero"},
        {0x12345678, "left-over garbage"},
        {word_for(SAFE_MODE_HARD_FAULT) ^ 0x01000000, "reason with a damaged guard"},
        {word_for(SAFE_MODE_NONE), "guard without a reason"},
    };
    // Worked out before the loop, since word_for() would overwrite the word that each case puts in
    // saved_word.
    const uint32_t user_word = word_for(SAFE_MODE_USER);
    for (const Case &c : cases) {
        SetUp();
        saved_word = c.word;
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE) << c.what;
        // During the window the word asks for user safe mode, so a reset at that moment takes
        // effect on the next boot; once the window closes, the former word must be back, even if
        // it was garbage.
        EXPECT_EQ(saved_word_during_window, user_word) << c.what;
        EXPECT_EQ(saved_word, c.word) << c.what;
        EXPECT_GE(supervisor_ticks_ms64(), 1000u) << c.what;
        // Four yellow blinks, then off.
        std::vector<uint32_t> expected;
        for (int i = 0; i < 4; ++i) {
            expected.push_back(YELLOW);
            expected.push_back(BLACK);
        }
        EXPECT_EQ(colours, expected) << c.what;
    }
}

TEST_F(SafeModeTest, SomeResetCausesSkipTheWindow) {
    for (mcu_reset_reason_t cause : {RESET_REASON_BROWNOUT, RESET_REASON_DEEP_SLEEP_ALARM,
                                     RESET_REASON_WATCHDOG, RESET_REASON_RESCUE_DEBUG}) {
        SetUp();
        reset_reason = cause;
        saved_word = 0;
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
        // The clock never moved, so no timed wait took place.
        EXPECT_EQ(now_ticks, 0u) << cause;
        EXPECT_EQ(saved_word, 0u);
    }
}

TEST_F(SafeModeTest, CrashInCrashSafeModeHaltsOtherwiseResets) {
    struct Case {
        safe_mode_t current, reason;
        bool halts;
    };
    // In these rows a halt needs both a current mode other than none or brownout and a new reason
    // other than brownout. The third row shows that a brownout still resets even after a hard
    // fault.
    const Case cases[] = {
        {SAFE_MODE_NONE, SAFE_MODE_HARD_FAULT, false},
        {SAFE_MODE_BROWNOUT, SAFE_MODE_HARD_FAULT, false},
        {SAFE_MODE_HARD_FAULT, SAFE_MODE_BROWNOUT, false},
        {SAFE_MODE_HARD_FAULT, SAFE_MODE_NLR_JUMP_FAIL, true},
        {SAFE_MODE_USER, SAFE_MODE_STACK_OVERFLOW, true},
    };
    for (const Case &c : cases) {
        set_safe_mode(c.current);
        saved_word = 0;
        if (c.halts) {
            EXPECT_THROW(reset_into_safe_mode(c.reason), halt_happened);
            // Halting records nothing: the word keeps the 0 set above.
            EXPECT_EQ(saved_word, 0u);
        } else {
            EXPECT_THROW(reset_into_safe_mode(c.reason), reset_happened);
            // Copied first because word_for() writes saved_word, and EXPECT_EQ holds its arguments
            // by reference: comparing saved_word directly would compare the new value with itself.
            uint32_t recorded = saved_word;
            EXPECT_EQ(recorded, word_for(c.reason));
        }
    }
}

TEST_F(SafeModeTest, MessageShapes) {
    print_safe_mode_message(SAFE_MODE_NONE);
    EXPECT_EQ(console, "");
    print_safe_mode_message(SAFE_MODE_USER);
    EXPECT_EQ(console, "\r\nYou are in safe mode because:\r\nYou pressed the reset button during boot."
                       "\r\nPress reset to exit safe mode.\r\n");
    console.clear();
    print_safe_mode_message(safe_mode_t(200));
    // rfind with position 0 can only match at the start, so this is a prefix test; the address
    // that follows is left unchecked.
    EXPECT_EQ(console.rfind("\r\nYou are in safe mode because:\r\nKorvane core code crashed hard. Whoops!\r\n"
                            "Unknown reason.\r\nPlease file an issue with your program at ", 0), 0u);
    // The closing text is exactly 35 characters, counting each \r and \n as one; change both
    // together.
    EXPECT_EQ(console.substr(console.size() - 35), ".\r\nPress reset to exit safe mode.\r\n");
}

}  // namespace
