// Test fixture for the text facilities: a fresh interpreter heap and qstr
// state per test, a print sink that collects into a std::string, and a way
// to run a piece of core code and get back what it raised.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"

// A print sink appending to a std::string.
struct string_sink_t {
    gk_print_t print;
    std::string text;
    string_sink_t() : print{this, [](void *data, const char *str, size_t len) {
                                 static_cast<string_sink_t *>(data)->text.append(str, len);
                             }} {}
};

// Runs body inside a protected region; returns the raised object, or
// GK_OBJ_NULL when nothing was raised. The body must not own destructible
// objects whose frames a raise would cross.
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

// True if exc is an instance of type whose str() is message (null: any).
inline bool is_exception(gk_obj_t exc, const gk_obj_type_t *type, const char *message) {
    if (exc == GK_OBJ_NULL || !gk_obj_exception_match(exc, type)) {
        return false;
    }
    if (message == nullptr) {
        return true;
    }
    string_sink_t sink;
    gk_obj_print_helper(&sink.print, exc, PRINT_STR);
    return sink.text == message;
}

class TextHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
        gk_stack_ctrl_init_for_tests();
        gc_init(heap_, heap_ + sizeof(heap_));
        qstr_init();
    }
    void TearDown() override {
        qstr_reset();
        gc_deinit();
    }
    static void gk_stack_ctrl_init_for_tests();

private:
    alignas(16) static inline uint8_t heap_[32 * 1024];
};
