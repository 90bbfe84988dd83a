// Fixture for the container and runtime tests: a fresh interpreter heap and
// state per test, helpers to call methods by name, to print objects into a
// std::string and to capture what a piece of core code raised.
//
// Objects made by a test live in the interpreter heap and are found by the
// collector through the machine stack, so tests keep them in locals (or in
// arrays on the stack), never in std:: containers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace ctest {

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

// Runs body inside a protected region; returns the raised object, or
// GK_OBJ_NULL when nothing was raised.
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

// "TypeName: message" of an exception (just the name without a message), or
// "" when nothing was raised.
inline std::string exception_text(gk_obj_t exc) {
    if (exc == GK_OBJ_NULL) {
        return "";
    }
    std::string text = qstr_str(gk_obj_get_type(exc)->name);
    std::string message = to_text(exc, PRINT_STR);
    return message.empty() ? text : text + ": " + message;
}

template <typename Body>
std::string raise_text(Body &&body) {
    return exception_text(raised(body));
}

inline gk_obj_t q(const char *name) {
    return GK_OBJ_NEW_QSTR(qstr_from_str(name));
}
inline gk_obj_t i(gk_int_t value) {
    return GK_OBJ_NEW_SMALL_INT(value);
}

// obj.name(*args, **{kw_names[i]: kw_values[i]}).
inline gk_obj_t call(gk_obj_t obj, const char *name, std::initializer_list<gk_obj_t> args = {},
    std::initializer_list<std::pair<const char *, gk_obj_t>> kwargs = {}) {
    gk_obj_t array[16];
    gk_load_method(obj, qstr_from_str(name), array);
    size_t n = 2;
    for (gk_obj_t arg : args) {
        array[n++] = arg;
    }
    for (auto &kw : kwargs) {
        array[n++] = q(kw.first);
        array[n++] = kw.second;
    }
    return gk_call_method_n_kw(args.size(), kwargs.size(), array);
}

// Calls a type (its make_new through the type's call slot).
inline gk_obj_t construct(const gk_obj_type_t *type, std::initializer_list<gk_obj_t> args = {},
    std::initializer_list<std::pair<const char *, gk_obj_t>> kwargs = {}) {
    gk_obj_t array[16];
    size_t n = 0;
    for (gk_obj_t arg : args) {
        array[n++] = arg;
    }
    for (auto &kw : kwargs) {
        array[n++] = q(kw.first);
        array[n++] = kw.second;
    }
    return gk_call_function_n_kw(GK_OBJ_FROM_PTR(type), args.size(), kwargs.size(), array);
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace ctest
