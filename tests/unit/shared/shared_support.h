// Fixture of the console tests: a started interpreter (heap, Python stack,
// __main__ scope) and the console as a byte queue in and a string out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

extern std::deque<uint8_t> console_input;
extern std::string console_output;
// Called at every service point and console wait (null: nothing happens).
extern void (*background_hook)();

// A heap block a test holds from outside the machine stack (its fixture lives
// on the C++ heap, which the collector does not scan); marked at every collection.
extern void *volatile *test_root;

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
