// Fixture for the library-module tests: a fresh interpreter per test (heap,
// Python stack, runtime state) with the host tools' board layer, module
// functions called by name, writable buffer views over memory the test owns,
// an interrupt that the background hook raises after a set number of polls,
// and the heap's use in bytes for checks that nothing stays allocated.
//
// Views are how the tests reach what Python cannot yet make: a writable
// buffer, and two buffers that overlap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "py/obj.h"

namespace mtest {

// A buffer object over [data, data + len) (not in the interpreter heap).
gk_obj_t view(uint8_t *data, size_t len);
// A bytes object holding a copy.
gk_obj_t bytes(const void *data, size_t len);
gk_obj_t bytes(const std::string &data);
// The bytes of a bytes or bytearray result.
std::string data_of(gk_obj_t o);

// module.name(*args, **kwargs), by names.
gk_obj_t call(const char *module, const char *name, std::initializer_list<gk_obj_t> args = {},
              std::initializer_list<std::pair<const char *, gk_obj_t>> kwargs = {});
// obj.name(*args).
gk_obj_t call_method(gk_obj_t obj, const char *name, std::initializer_list<gk_obj_t> args = {});
gk_obj_t attr(const char *module, const char *name);

// Runs body in a protected region: "" when nothing was raised, else
// "TypeName" or "TypeName: message".
template <typename Body>
std::string raise_text(Body &&body);
std::string exception_text(gk_obj_t exc);

// Bytes in allocated heap blocks now.
size_t heap_used();

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Interpreter heap size for the test (set before SetUp runs).
    size_t heap_size = 512 * 1024;
    // The background hook schedules a keyboard interrupt at this poll (0:
    // never), and counts the polls in `polls` (printing an exception polls
    // too).
    void interrupt_after(unsigned polls);

public:
    static unsigned polls;
};

} // namespace mtest

#include "py/nlr.h"

template <typename Body>
std::string mtest::raise_text(Body &&body) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body();
        nlr_pop();
        return "";
    }
    return exception_text(nlr.ret_val);
}
