// Argument checking of native functions: the signature check through the
// native function objects, gk_arg_parse_all against a table of descriptions
// and calls, and the validators' bounds and messages.
#include "py/args.h"
#include "py/objstr.h"
#include "py/objlist.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

// Each native call is turned into text, so a returned value and a raised exception can be compared
// with one expected string. call_text and parse_text lay their arguments out in one array,
// positionals first and then name and value pairs, and make the call inside raise_text; an empty
// error text means that the result is used. The validators are called directly, with raise_text
// around the calls that must fail.
class ArgsTest : public CoreTest {};

// The returned count shows how many positionals came through the signature check; the values are
// not looked at.
gk_obj_t count_args(size_t n, const gk_obj_t *) {
    return GK_OBJ_NEW_SMALL_INT(n);
}
// Packs both counts into one number, positionals in the tens and keywords in the units, so 2
// positionals with 3 keywords give 23. The digits stay apart only below 10 keywords.
gk_obj_t count_args_kw(size_t n, const gk_obj_t *, gk_map_t *kw) {
    return GK_OBJ_NEW_SMALL_INT(n * 10 + kw->used);
}
gk_obj_t first_arg(gk_obj_t a) {
    return a;
}

GK_DEFINE_CONST_FUN_OBJ_1(one_obj, first_arg);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(one_or_two_obj, 1, 2, count_args);
GK_DEFINE_CONST_FUN_OBJ_VAR(at_least_two_obj, 2, count_args);
GK_DEFINE_CONST_FUN_OBJ_KW(kw_obj, 0, count_args_kw);

// Calls fun with n positional small ints and the given keyword names.
std::string call_text(const void *fun, size_t n_pos, std::initializer_list<const char *> kws = {}) {
    // A row must keep n_pos plus two slots per keyword within these 16; the largest one here takes
    // 9.
    gk_obj_t args[16];
    size_t n = 0;
    for (size_t k = 0; k < n_pos; k++) {
        args[n++] = i(k);
    }
    for (const char *kw : kws) {
        args[n++] = q(kw);
        args[n++] = i(7);
    }
    std::string result;
    std::string error = raise_text([&] {
        // The keyword count is in pairs, not array slots. If the call raises, the assignment does
        // not happen and result stays empty.
        result = to_text(gk_call_function_n_kw(GK_OBJ_FROM_PTR(fun), n_pos, kws.size(), args));
    });
    return error.empty() ? result : error;
}

TEST_F(ArgsTest, SignatureCheckOfNativeFunctions) {
    struct row {
        const void *fun;
        size_t n_pos;
        std::initializer_list<const char *> kws;
        const char *expected;
    };
    // The "missing" message counts the shortfall from the minimum: 0 arguments leave
    // one_or_two_obj 1 short and at_least_two_obj 2 short. A function of fixed arity names the
    // wanted and the given number instead.
    const row rows[] = {
        {&one_obj, 1, {}, "0"},
        {&one_obj, 0, {}, "TypeError: function takes 1 positional arguments but 0 were given"},
        {&one_obj, 2, {}, "TypeError: function takes 1 positional arguments but 2 were given"},
        {&one_obj, 1, {"x"}, "TypeError: function doesn't take keyword arguments"},
        {&one_or_two_obj, 1, {}, "1"},
        {&one_or_two_obj, 2, {}, "2"},
        {&one_or_two_obj, 0, {}, "TypeError: function missing 1 required positional arguments"},
        {&one_or_two_obj, 3, {}, "TypeError: function expected at most 2 arguments, got 3"},
        {&at_least_two_obj, 9, {}, "9"},
        {&at_least_two_obj, 0, {}, "TypeError: function missing 2 required positional arguments"},
        {&kw_obj, 2, {"a", "b", "c"}, "23"},
        {&kw_obj, 0, {}, "0"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(call_text(r.fun, r.n_pos, r.kws), r.expected) << r.n_pos << " positional";
    }
}

constexpr uint16_t REQ = GK_ARG_REQUIRED, KWO = GK_ARG_KW_ONLY;

// Descriptions (key a required int, sep a bool default True, start a
// keyword-only object default None) and the parsed values printed as "a b c", or the error.
std::string parse_text(std::initializer_list<gk_obj_t> pos, std::initializer_list<std::pair<const char *, gk_obj_t>> kws) {
    // Table order is also positional order: the first positional is key and the second sep. A
    // third would fall on start, which is keyword-only, so it is refused as extra.
    static const gk_arg_t allowed[] = {
        {GK_QSTR_key, GK_ARG_INT | REQ, {.u_int = 0}},
        {GK_QSTR_sep, GK_ARG_BOOL, {.u_bool = true}},
        {GK_QSTR_start, GK_ARG_OBJ | KWO, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_obj_t args[16];
    size_t n = 0;
    for (gk_obj_t p : pos) {
        args[n++] = p;
    }
    for (auto &kw : kws) {
        args[n++] = q(kw.first);
        args[n++] = kw.second;
    }
    std::string result;
    std::string error = raise_text([&] {
        gk_arg_val_t out[3];
        // Values come back in table order whatever the order of the call, so out needs one entry
        // for each of the 3 descriptions.
        gk_arg_parse_all_kw_array(pos.size(), kws.size(), args, 3, allowed, out);
        // Each value is read through the union member that fits its description; the default of
        // start, given as u_rom_obj, is read back as u_obj.
        result = std::to_string(out[0].u_int) + " " + (out[1].u_bool ? "T" : "F") + " " + to_text(out[2].u_obj);
    });
    return error.empty() ? result : error;
}

TEST_F(ArgsTest, ParseAll) {
    // An empty list is false, which shows that sep takes the truth value of an object and does not
    // insist on a bool.
    gk_obj_t empty = gk_obj_new_list(0, nullptr);
    EXPECT_EQ(parse_text({i(5)}, {}), "5 T None");
    EXPECT_EQ(parse_text({i(5), empty}, {}), "5 F None");
    EXPECT_EQ(parse_text({}, {{"start", q("x")}, {"key", i(-3)}}), "-3 T 'x'");
    EXPECT_EQ(parse_text({i(1)}, {{"sep", i(0)}}), "1 F None");
    EXPECT_EQ(parse_text({GK_ROM_TRUE}, {}), "1 T None");
    EXPECT_EQ(parse_text({}, {}), "TypeError: 'key' argument required");
    EXPECT_EQ(parse_text({}, {{"sep", i(1)}}), "TypeError: 'key' argument required");
    EXPECT_EQ(parse_text({i(1), i(1), i(1)}, {}), "TypeError: extra positional arguments given");
    EXPECT_EQ(parse_text({i(1), i(1), i(1), i(1)}, {}), "TypeError: extra positional arguments given");
    EXPECT_EQ(parse_text({i(1)}, {{"zzz", i(1)}}), "TypeError: unexpected keyword argument 'zzz'");
    // A keyword repeating a positional argument is reported as unexpected.
    EXPECT_EQ(parse_text({i(1)}, {{"key", i(1)}}), "TypeError: unexpected keyword argument 'key'");
    EXPECT_EQ(parse_text({q("x")}, {}), "TypeError: can't convert str to int");
    EXPECT_EQ(parse_text({}, {{"key", empty}}), "TypeError: can't convert list to int");
}

TEST_F(ArgsTest, ParseAllWithoutKeywordMap) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_key, GK_ARG_OBJ, {.u_rom_obj = GK_OBJ_NEW_SMALL_INT(9)}},
        {GK_QSTR_sep, GK_ARG_INT | REQ, {.u_int = 0}},
    };
    gk_arg_val_t out[2];
    gk_obj_t args[2] = {i(1), i(2)};
    // Without a keyword map, values can come only from args, so the optional key takes the first
    // positional although the required sep stands behind it. With a count of 1, sep is left
    // without a value and is still reported as missing.
    gk_arg_parse_all(2, args, nullptr, 2, allowed, out);
    EXPECT_EQ(out[0].u_obj, i(1));
    EXPECT_EQ(out[1].u_int, 2);
    EXPECT_EQ(raise_text([&] { gk_arg_parse_all(1, args, nullptr, 2, allowed, out); }),
              "TypeError: 'sep' argument required");
}

TEST_F(ArgsTest, Validators) {
    const qstr name = GK_QSTR_end;
    EXPECT_EQ(gk_arg_validate_int(3, 3, name), 3);
    EXPECT_EQ(raise_text([&] { gk_arg_validate_int(2, 3, name); }), "ValueError: end must be 3");
    EXPECT_EQ(gk_arg_validate_int_min(-5, -5, name), -5);
    EXPECT_EQ(raise_text([&] { gk_arg_validate_int_min(-6, -5, name); }), "ValueError: end must be >= -5");
    // Both ends of the range are allowed, hence a pass on each bound and a failure one step beyond
    // each.
    EXPECT_EQ(gk_arg_validate_int_range(-1, -1, 1, name), -1);
    EXPECT_EQ(gk_arg_validate_int_range(1, -1, 1, name), 1);
    // The text is the minimum, a dash and the maximum, so the bounds -1 and 1 print as "-1-1".
    EXPECT_EQ(raise_text([&] { gk_arg_validate_int_range(2, -1, 1, name); }), "ValueError: end must be -1-1");
    EXPECT_EQ(raise_text([&] { gk_arg_validate_int_range(-2, -1, 1, name); }), "ValueError: end must be -1-1");
    EXPECT_EQ(gk_arg_validate_length(4, 4, name), 4u);
    EXPECT_EQ(raise_text([&] { gk_arg_validate_length(5, 4, name); }), "ValueError: end length must be 4");
    EXPECT_EQ(raise_text([&] { gk_arg_validate_length_min(0, 1, name); }), "ValueError: end length must be >= 1");
    EXPECT_EQ(raise_text([&] { gk_arg_validate_length_max(9, 8, name); }), "ValueError: end length must be <= 8");
    EXPECT_EQ(gk_arg_validate_length_range(8, 1, 8, name), 8u);
    EXPECT_EQ(raise_text([&] { gk_arg_validate_length_range(0, 1, 8, name); }), "ValueError: end length must be 1-8");
    // Lengths compare unsigned: a huge length is above any maximum.
    EXPECT_EQ(raise_text([&] { gk_arg_validate_length_max(SIZE_MAX, 8, name); }), "ValueError: end length must be <= 8");
    EXPECT_EQ(gk_arg_validate_index_range(0, 0, 3, name), 0);
    // An index out of bounds raises IndexError, where the integer and length checks above raise
    // ValueError.
    EXPECT_EQ(raise_text([&] { gk_arg_validate_index_range(4, 0, 3, name); }), "IndexError: end out of range");
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    EXPECT_EQ(gk_arg_validate_type(list, &gk_type_list, name), list);
    EXPECT_EQ(raise_text([&] { gk_arg_validate_type(i(1), &gk_type_list, name); }),
              "TypeError: end must be of type list, not int");
    EXPECT_EQ(gk_arg_validate_type_string(q("s"), name), q("s"));
    // A string object built at run time must be accepted as well as the qstr above; 24 is the
    // length of the text without its terminator.
    gk_obj_t heap_str = gk_obj_new_str_copy(&gk_type_str, (const uint8_t *)"a long text not interned", 24);
    EXPECT_EQ(gk_arg_validate_type_string(heap_str, name), heap_str);
    EXPECT_EQ(raise_text([&] { gk_arg_validate_type_string(list, name); }), "TypeError: end must be of type str, not list");
    // Unlike the validators, these helpers get no value to test: calling them is itself the
    // failure.
    EXPECT_EQ(raise_text([&] { gk_arg_error_invalid(name); }), "ValueError: Invalid end");
    EXPECT_EQ(raise_text([] { gk_arg_error_unimpl_kw(); }),
              "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
}

}  // namespace
