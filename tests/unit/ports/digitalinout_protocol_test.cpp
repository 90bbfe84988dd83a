// The DigitalInOut protocol as the bit-banged buses will use it: a Pin gets a
// DigitalInOut of its own, a DigitalInOut goes through its native table, and
// an object written in Python that behaves like one goes through its members.
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"

#include <gtest/gtest.h>

#include <string>

#include "ports/analog/peripherals/max32690/pins.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "tests/unit/py/container_fixture.h"

namespace {

using ctest::exception_text;
using ctest::raised;
using ctest::to_text;

const char *const LOOK_ALIKES =
    "from digitalio import DigitalInOut, DriveMode, Pull\n"
    "log = []\n"
    "class Line:\n"
    "    def __init__(self):\n"
    "        self.deinited = False\n"
    "        self.direction = self.value = self.drive_mode = self.pull = None\n"
    "    def deinit(self):\n"
    "        log.append('deinit')\n"
    "        self.deinited = True\n"
    "    def switch_to_input(self, pull=None):\n"
    "        log.append(('input', pull))\n"
    "    def switch_to_output(self, value=False, drive_mode=DriveMode.PUSH_PULL):\n"
    "        log.append(('output', value, drive_mode))\n"
    "class NoPull(Line):\n"
    "    def __init__(self):\n"
    "        self.deinited = False\n"
    "        self.direction = self.value = self.drive_mode = None\n"
    "class NoMethods:\n"
    "    deinited = direction = value = drive_mode = pull = None\n"
    "    def deinit(self):\n"
    "        pass\n"
    "line, no_pull, no_methods = Line(), NoPull(), NoMethods()\n";

// A failed read is recorded as a test failure and gives false, without ending the test that
// called.
bool value_of(gk_obj_t line) {
    bool value = false;
    EXPECT_EQ(digitalinout_protocol_get_value(line, &value), DIGITALINOUT_OK);
    return value;
}

class DigitalInOutProtocol : public ctest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        gk_init();
        globals = gk_obj_new_dict(8);
        gk_obj_dict_t *dict = gk_obj_cast<gk_obj_dict_t>(globals);
        // One dict serves as both globals and locals, so the methods find log in it and the tests
        // find the objects there. The runtime must be up by now, as the script imports digitalio.
        gk_parse_compile_execute(gk_lexer_new_from_str_len(GK_QSTR__lt_stdin_gt_, LOOK_ALIKES, strlen(LOOK_ALIKES), 0),
                                 GK_PARSE_FILE_INPUT, dict, dict);
        reset_all_pins();
    }
    gk_obj_t global(const char *name) { return gk_obj_dict_get(globals, ctest::q(name)); }
    // The list's printed form shows the order of the calls and their arguments in a single
    // comparison.
    std::string log() { return to_text(global("log")); }

    gk_obj_t globals = GK_OBJ_NULL;
};

TEST_F(DigitalInOutProtocol, APinGetsADigitalInOutOfItsOwn) {
    // Starts as the opposite of the expected answer, so the check below proves that the call wrote
    // it.
    bool owns = false;
    gk_obj_t line = digitalinout_protocol_from_pin(GK_OBJ_FROM_PTR(&pin_P0_2), qstr_from_str("sda"), false, false, &owns);
    EXPECT_TRUE(owns);
    EXPECT_TRUE(gk_obj_is_exact_type(line, &digitalio_digitalinout_type));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P0_2));
    EXPECT_EQ(digitalinout_protocol_switch_to_output(line, true, DRIVE_MODE_PUSH_PULL), DIGITALINOUT_OK);
    EXPECT_TRUE(value_of(line));
    EXPECT_EQ(digitalinout_protocol_set_value(line, false), DIGITALINOUT_OK);
    EXPECT_FALSE(value_of(line));
    // The first line still holds the pin, so a second claim raises and names the pin; the first
    // line stays usable and is deinitialised below.
    EXPECT_EQ(exception_text(raised([&] {
                  digitalinout_protocol_from_pin(GK_OBJ_FROM_PTR(&pin_P0_2), qstr_from_str("sda"), false, false, &owns);
              })),
              "ValueError: P0_2 in use");
    // The pin has to be released here, or the later attempt with "scl" would stop at "in use"
    // before reaching the failure it is after.
    digitalinout_protocol_deinit(line);
    EXPECT_TRUE(digitalinout_protocol_deinited(line));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P0_2));
    // A deinitialised DigitalInOut raises rather than touching a pin it no longer has.
    EXPECT_EQ(exception_text(raised([&] { digitalinout_protocol_set_value(line, true); })),
              "ValueError: Object has been deinitialized and can no longer be used. Create a new object.");
    // The port's pool may have no room: the pin stays free.
    EXPECT_EQ(exception_text(raised([&] {
                  // The fourth argument is true only in this call and selects the port's pool; the
                  // name passed in is the one the message reports.
                  digitalinout_protocol_from_pin(GK_OBJ_FROM_PTR(&pin_P0_2), qstr_from_str("scl"), false, true, &owns);
              })),
              "ValueError: scl init failed");
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P0_2));
    // With the third argument true, None is accepted and handed back with nothing to own; with
    // false it is refused as an object lacking its members.
    EXPECT_EQ(digitalinout_protocol_from_pin(gk_const_none, qstr_from_str("scl"), true, false, &owns), gk_const_none);
    EXPECT_FALSE(owns);
}

TEST_F(DigitalInOutProtocol, AnObjectThatBehavesLikeOneGoesThroughItsMembers) {
    bool owns = true;
    gk_obj_t line = global("line");
    // The object itself comes back, not a wrapper, and owns turns false: whoever asked for the
    // line is not the one to deinitialise it.
    EXPECT_EQ(digitalinout_protocol_from_pin(line, qstr_from_str("sda"), false, false, &owns), line);
    EXPECT_FALSE(owns);
    // Open drain here and the pull-up below differ from the Python defaults, PUSH_PULL and None,
    // so the log shows that both arguments were really passed on.
    EXPECT_EQ(digitalinout_protocol_switch_to_output(line, true, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_OK);
    EXPECT_EQ(digitalinout_protocol_switch_to_input(line, PULL_UP), DIGITALINOUT_OK);
    // Value is a plain attribute, so writing it leaves no log entry; it began as None, so reading
    // true back proves the write.
    EXPECT_EQ(digitalinout_protocol_set_value(line, true), DIGITALINOUT_OK);
    EXPECT_TRUE(value_of(line));
    EXPECT_FALSE(digitalinout_protocol_deinited(line));
    digitalinout_protocol_deinit(line);
    // Only Line's deinit method sets this attribute to True, so the change shows that the Python
    // method ran.
    EXPECT_TRUE(digitalinout_protocol_deinited(line));
    EXPECT_EQ(log(), "[('output', True, digitalio.DriveMode.OPEN_DRAIN), ('input', digitalio.Pull.UP), 'deinit']");
}

TEST_F(DigitalInOutProtocol, WhatALookAlikeLacksIsNamed) {
    bool owns;
    EXPECT_EQ(exception_text(raised([&] { digitalinout_protocol_from_pin(global("no_pull"), qstr_from_str("sda"), false, false, &owns); })),
              "TypeError: NoPull object missing 'pull' attribute");
    // Both switch methods are absent, yet the message names just one: the check stops at the first
    // member it misses.
    EXPECT_EQ(exception_text(raised([&] { digitalinout_protocol_from_pin(global("no_methods"), qstr_from_str("sda"), false, false, &owns); })),
              "TypeError: NoMethods object missing 'switch_to_input' method");
    // None lacks every member, and deinit is the one reported, so it is looked for ahead of the
    // others.
    EXPECT_EQ(exception_text(raised([&] { digitalinout_protocol_from_pin(gk_const_none, qstr_from_str("sda"), false, false, &owns); })),
              "TypeError: NoneType object missing 'deinit' method");
    // Used without the check: no switch_to_input is a busy line, no
    // switch_to_output an error.
    gk_obj_t bare = global("no_methods");
    // The object skips from_pin, which would have refused it. A caller has to handle both
    // outcomes: a result code from the switch to input, an exception from the switch to output.
    EXPECT_EQ(digitalinout_protocol_switch_to_input(bare, PULL_NONE), DIGITALINOUT_PIN_BUSY);
    EXPECT_EQ(exception_text(raised([&] { digitalinout_protocol_switch_to_output(bare, false, DRIVE_MODE_PUSH_PULL); })),
              "TypeError: object does not support DigitalInOut protocol");
}

}  // namespace
