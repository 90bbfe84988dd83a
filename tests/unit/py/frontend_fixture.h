// Fixture of the lexer and parser tests: a fresh heap and qstr state per
// test (large enough for deeply nested sources), plus the helpers of the
// text tests for catching what the core raises.
#pragma once

#include "tests/unit/py/frontend_dump.h"
#include "tests/unit/py/text_fixture.h"

class FrontendTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The dumps, with any exception reported as its text.
    static std::string tokens(const std::string &src, bool with_lines = false) {
        std::string out;
        gk_obj_t exc = raised([&] { out = frontend_dump_tokens(src, with_lines); });
        return exc == GK_OBJ_NULL ? out : "raised " + std::string(gk_obj_get_type_str(exc));
    }
    static std::string tree(const std::string &src, gk_parse_input_kind_t kind = GK_PARSE_FILE_INPUT) {
        std::string out;
        gk_obj_t exc = raised([&] { out = frontend_dump_tree(src, kind); });
        return exc == GK_OBJ_NULL ? out : "raised " + frontend_parse_error(src, kind);
    }
};
