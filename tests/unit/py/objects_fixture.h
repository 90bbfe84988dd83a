// Fixture for the object, heap, nlr and exception tests.
//
// The tests play the board around the core: a fake port heap (whose largest
// free block a test can set), the collection driver with optional machine
// stack scanning and a test root array, and supervisor hooks that record what
// the core asked for (safe mode, assertions) and return to the test through a
// longjmp. Objects a test makes live in the interpreter heap and are found
// through the machine stack or `roots`, never through std:: containers.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"

namespace otest {

struct board_t {
    // Collections run by gc_collect.
    int collections = 0;
    // Whether gc_collect scans the registers and machine stack.
    bool scan_stack = true;
    // Extra roots gc_collect scans.
    void *roots[256] = {};
    // What gc_get_max_new_split reports.
    size_t max_new_split = 1 << 20;
    // Blocks handed out by port_malloc and not yet freed.
    int port_blocks = 0;
    // Where reset_into_safe_mode and __assert_func return to, when armed.
    jmp_buf *fatal_exit = nullptr;
    int fatal_reason = -1;  // a safe_mode_t, or 1000 for a failed assertion
};
extern board_t board;

struct string_sink {
    gk_print_t print;
    std::string text;
    string_sink() : print{this, [](void *data, const char *str, size_t len) {
                              static_cast<string_sink *>(data)->text.append(str, len);
                          }} {}
};

inline std::string to_text(gk_obj_t o, gk_print_kind_t kind = PRINT_REPR) {
    string_sink sink;
    gk_obj_print_helper(&sink.print, o, kind);
    return sink.text;
}

// Runs body inside a protected region; the raised object or GK_OBJ_NULL.
template <typename Body>
gk_obj_t raised(Body &&body) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body();
        nlr_pop();
        return GK_OBJ_NULL;
    }
    return nlr.ret_val;
}

// "TypeName: message" of what body raised, "" if nothing.
template <typename Body>
std::string raise_text(Body &&body) {
    gk_obj_t exc = raised(body);
    if (exc == GK_OBJ_NULL) {
        return "";
    }
    return to_text(exc, PRINT_EXC);
}

// Runs body expecting a fatal exit (safe mode or assertion); returns its
// reason, or -1 if body returned normally.
template <typename Body>
int fatal_reason(Body &&body) {
    jmp_buf exit;
    board.fatal_reason = -1;
    board.fatal_exit = &exit;
    if (setjmp(exit) == 0) {
        body();
    }
    board.fatal_exit = nullptr;
    return board.fatal_reason;
}

constexpr int FATAL_ASSERTION = 1000;

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Heap size given to gc_init.
    virtual size_t heap_bytes() { return 64 * 1024; }
    uint8_t *heap_ = nullptr;
    alignas(8) uint8_t pystack_[2048];
};

}  // namespace otest
