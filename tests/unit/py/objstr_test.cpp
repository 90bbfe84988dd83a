// str and bytes through their slots and method objects: tables of method
// calls, str.format and %-formatting, indexing, quoting, construction,
// operators and hashing. Rows marked "CPython" were produced by running the
// same expression in CPython 3; the others are this system's own behaviour
// (byte-counted widths, ASCII-only case mapping, its messages).
//
// Every string a row produces is also checked to be valid UTF-8.
#include "py/objstr.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "tests/unit/py/text_fixture.h"

namespace {

// A description of an argument, made into an object only inside a test.
struct A {
    // Decides which of the other members make() reads: STR and BYTES use text, BOOL and INT use
    // value, TUPLE and LIST use items, DICT uses keys together with items. It has no default
    // value, so the factories below set it every time.
    enum kind_t { NONE, BOOL, INT, STR, BYTES, TUPLE, LIST, DICT } kind;
    std::string text;
    long value = 0;
    std::vector<A> items;
    // Dict keys, paired with items by index: keys[0] belongs to items[0], so both must have the
    // same length. The other kinds leave it empty.
    std::vector<std::string> keys;

    static A none() { return {NONE, {}, 0, {}, {}}; }
    static A boolean(bool b) { return {BOOL, {}, b, {}, {}}; }
    static A integer(long v) { return {INT, {}, v, {}, {}}; }
    static A str(std::string s) { return {STR, std::move(s), 0, {}, {}}; }
    static A bytes(std::string s) { return {BYTES, std::move(s), 0, {}, {}}; }
    static A tuple(std::vector<A> items) { return {TUPLE, {}, 0, std::move(items), {}}; }
    static A list(std::vector<A> items) { return {LIST, {}, 0, std::move(items), {}}; }
    // Keys come in as C strings and are copied into std::string at once, so a key taken from a
    // temporary, such as the 300-letter one in ModuloOwnRules, need only live until this call
    // returns. Entries keep the order in which they are written.
    static A dict(std::initializer_list<std::pair<const char *, A>> entries) {
        A d{DICT, {}, 0, {}, {}};
        for (auto &e : entries) {
            d.keys.push_back(e.first);
            d.items.push_back(e.second);
        }
        return d;
    }

    gk_obj_t make() const {
        // Children are built first and their finished objects passed on as one array. A
        // description may therefore have at most 16 direct items; deeper nesting is not limited by
        // this, because each level of the recursion has its own array.
        gk_obj_t objs[16];
        size_t n = items.size();
        for (size_t i = 0; i < n; i++) {
            objs[i] = items[i].make();
        }
        switch (kind) {
            case NONE:
                return gk_const_none;
            case BOOL:
                return gk_obj_new_bool(value != 0);
            case INT:
                return GK_OBJ_NEW_SMALL_INT(value);
            case STR:
                // The length is passed explicitly, so the text may hold zero bytes. The same goes
                // for BYTES below, whose contents need not be UTF-8 either.
                return gk_obj_new_str(text.data(), text.size());
            case BYTES:
                return gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(text.data()), text.size());
            case TUPLE:
                return gk_obj_new_tuple(n, objs);
            case LIST:
                return gk_obj_new_list(n, objs);
            case DICT: {
                gk_obj_t d = gk_obj_new_dict(n);
                for (size_t i = 0; i < n; i++) {
                    gk_obj_dict_store(d, gk_obj_new_str(keys[i].data(), keys[i].size()), objs[i]);
                }
                return d;
            }
        }
        return GK_OBJ_NULL;
    }
};

std::string print_to_string(gk_obj_t o, gk_print_kind_t kind) {
    // The sink gathers what the printer writes. With PRINT_REPR a str comes back quoted and
    // escaped; with PRINT_STR it comes back bare, which is the form describe_exception() needs for
    // messages.
    string_sink_t sink;
    gk_obj_print_helper(&sink.print, o, kind);
    return sink.text;
}

std::string repr(gk_obj_t o) { return print_to_string(o, PRINT_REPR); }

// "TypeName: message" of a raised exception.
std::string describe_exception(gk_obj_t exc) {
    // An exception raised without a message still gets the colon and the space, so the tables
    // spell it "UnicodeError: " with nothing after.
    return std::string(qstr_str(gk_obj_get_type_qstr(exc))) + ": " + print_to_string(exc, PRINT_STR);
}

// True if every string in o (itself, or the items of a list or tuple) is
// valid UTF-8.
bool strings_are_valid(gk_obj_t o) {
    // A str is checked on its bytes as stored, and lists and tuples by recursion. Other objects
    // count as valid: bytes may hold any values, and the contents of a dict are not walked.
    if (gk_obj_is_str(o)) {
        size_t len;
        const char *data = gk_obj_str_get_data(o, &len);
        return utf8_check(reinterpret_cast<const uint8_t *>(data), len);
    }
    if (gk_obj_is_type(o, &gk_type_list) || gk_obj_is_type(o, &gk_type_tuple)) {
        size_t n;
        gk_obj_t *items;
        gk_obj_get_array(o, &n, &items);
        for (size_t i = 0; i < n; i++) {
            if (!strings_are_valid(items[i])) {
                return false;
            }
        }
    }
    return true;
}

// The function object of a method, found in the receiver type's dictionary.
gk_obj_t method_of(gk_obj_t self, const char *name) {
    const gk_obj_type_t *type = gk_obj_get_type(self);
    gk_map_t *map = const_cast<gk_map_t *>(&GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    // A name that was never interned gives GK_QSTRnull and ends as GK_OBJ_NULL, the same answer as
    // for a name the dictionary lacks. call_method() depends on this to report a method that the
    // type doesn't have.
    qstr q = qstr_find_strn(name, strlen(name));
    gk_map_elem_t *elem = q == GK_QSTRnull ? nullptr : gk_map_lookup(map, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP);
    return elem == nullptr ? GK_OBJ_NULL : elem->value;
}

// Runs `make` in a protected region: the repr of its result, or
// "!Type: message" for what it raised; `valid` reports the UTF-8 check.
template <typename Make>
std::string outcome(Make &&make, bool *valid = nullptr) {
    gk_obj_t result = GK_OBJ_NULL;
    // raised() returns the exception, or GK_OBJ_NULL when the body ran to its end, so the value
    // made by the body has to leave through the captured `result`.
    gk_obj_t exc = raised([&] { result = make(); });
    if (exc != GK_OBJ_NULL) {
        // The exclamation mark keeps errors apart from values, whose reprs in these tables begin
        // with a quote, a letter, a digit, a sign or a bracket. This return leaves `valid`
        // untouched, so callers preset it to true and an expected error doesn't count as bad text.
        return "!" + describe_exception(exc);
    }
    if (valid != nullptr) {
        *valid = strings_are_valid(result);
    }
    // Printing happens after the protected region has ended, so an exception raised by the printer
    // itself would not be turned into text here.
    return repr(result);
}

// One call as data: receiver, method name, the arguments after the receiver, and the text
// outcome() should give. The A members are descriptions, so a whole table can be built before any
// of its objects exists.
struct method_case_t {
    A self;
    const char *method;
    std::vector<A> args;
    const char *expected;
};

std::string call_method(const method_case_t &c, bool *valid) {
    return outcome(
        [&] {
            // Slot 0 is the receiver, which leaves room for seven arguments; the tables use at
            // most three. The objects are made inside the lambda, so an exception from building
            // one is caught as well.
            gk_obj_t args[8];
            args[0] = c.self.make();
            for (size_t i = 0; i < c.args.size(); i++) {
                args[i + 1] = c.args[i].make();
            }
            gk_obj_t fun = method_of(args[0], c.method);
            if (fun == GK_OBJ_NULL) {
                // A method absent from the type's dictionary is raised by hand with the bare name
                // as its message, which is why str.decode is listed as "!AttributeError: decode".
                gk_raise_msg_str(&gk_type_AttributeError, c.method);
            }
            // The function is called unbound, so the receiver goes in as the first positional:
            // "abcabc".find("b", 2) is sent as three positionals and no keywords.
            return gk_call_function_n_kw(fun, c.args.size() + 1, 0, args);
        },
        valid);
}

std::string repr_of_case(const method_case_t &c) {
    return "'" + c.self.text + "'." + c.method + " with " + std::to_string(c.args.size()) + " args";
}

void run_method_table(const std::vector<method_case_t> &cases) {
    for (const auto &c : cases) {
        bool valid = true;
        std::string got = call_method(c, &valid);
        EXPECT_EQ(got, c.expected) << repr_of_case(c);
        EXPECT_TRUE(valid) << "invalid UTF-8 from " << repr_of_case(c);
    }
}

using StrTest = TextHeapTest;

// Positions in a str are characters: in "a\xc3\xa9""b\xc3\xa9" the last accented letter starts at
// byte 4, but rfind gives 3. An empty needle matches at every boundary, so count gives length + 1,
// 7 for "abcabc", and 3 for the bounds 2 to 4 (positions 2, 3 and 4). The literals are cut after
// hex escapes because an escape takes in every hex digit that follows; \xa9 directly before a b
// would be read as one longer escape. The bytes half has no rows with multi-byte characters.
TEST_F(StrTest, MethodsAgreeWithCPython) {
    // CPython
    run_method_table({
    {A::str("abcabc"), "find", {A::str("b")}, "1"},
    {A::str("abcabc"), "find", {A::str("b"), A::integer(2)}, "4"},
    {A::str("abcabc"), "find", {A::str("b"), A::integer(-2)}, "4"},
    {A::str("abcabc"), "find", {A::str("c"), A::integer(0), A::integer(2)}, "-1"},
    {A::str("abcabc"), "find", {A::str("c"), A::integer(4), A::integer(1)}, "-1"},
    {A::str("abcabc"), "find", {A::str("")}, "0"},
    {A::str("abcabc"), "find", {A::str("bc"), A::none(), A::none()}, "1"},
    {A::str("abcabc"), "rfind", {A::str("b")}, "4"},
    {A::str("abcabc"), "rfind", {A::str("b"), A::integer(0), A::integer(4)}, "1"},
    {A::str("abcabc"), "rfind", {A::str("")}, "6"},
    {A::str("abcabc"), "rfind", {A::str("x")}, "-1"},
    {A::str("abcabc"), "index", {A::str("c")}, "2"},
    {A::str("abcabc"), "rindex", {A::str("a"), A::integer(-6), A::integer(-1)}, "3"},
    {A::str("a\xc3""\xa9""b\xc3""\xa9"""), "find", {A::str("b")}, "2"},
    {A::str("a\xc3""\xa9""b\xc3""\xa9"""), "rfind", {A::str("\xc3""\xa9""")}, "3"},
    {A::str("a\xc3""\xa9""b\xc3""\xa9"""), "find", {A::str("\xc3""\xa9"""), A::integer(2)}, "3"},
    {A::str("a\xc3""\xa9""b\xc3""\xa9"""), "index", {A::str("\xc3""\xa9"""), A::integer(-1)}, "3"},
    {A::str("aaaa"), "count", {A::str("aa")}, "2"},
    {A::str("abcabc"), "count", {A::str("")}, "7"},
    {A::str("abcabc"), "count", {A::str(""), A::integer(2), A::integer(4)}, "3"},
    {A::str("abcabc"), "count", {A::str("c"), A::none(), A::integer(-1)}, "1"},
    {A::str("a\xc3""\xa9"""), "count", {A::str("")}, "3"},
    {A::str("a\xc3""\xa9""b\xc3""\xa9"""), "count", {A::str("\xc3""\xa9""")}, "2"},
    {A::str("hello"), "startswith", {A::str("he")}, "True"},
    {A::str("hello"), "startswith", {A::str("lo"), A::integer(3)}, "True"},
    {A::str("hello"), "startswith", {A::tuple({A::str("x"), A::str("hel")})}, "True"},
    {A::str("hello"), "startswith", {A::str(""), A::integer(5)}, "True"},
    {A::str("hello"), "startswith", {A::str("h"), A::integer(2), A::integer(1)}, "False"},
    {A::str("hello"), "endswith", {A::str("lo")}, "True"},
    {A::str("hello"), "endswith", {A::str("l"), A::integer(0), A::integer(4)}, "True"},
    {A::str("hello"), "endswith", {A::tuple({A::str("a"), A::str("b")})}, "False"},
    {A::str("hello"), "startswith", {A::str("hello!")}, "False"},
    {A::str("  a b  "), "strip", {}, "'a b'"},
    {A::str(" \x09""\x0a""ab\x0d""\x0b""\x0c"""), "strip", {}, "'ab'"},
    {A::str("xxaxx"), "strip", {A::str("x")}, "'a'"},
    {A::str("xxaxx"), "lstrip", {A::str("x")}, "'axx'"},
    {A::str("xxaxx"), "rstrip", {A::str("x")}, "'xxa'"},
    {A::str("abc"), "strip", {A::str("")}, "'abc'"},
    {A::str("   "), "strip", {}, "''"},
    {A::str("abc"), "strip", {A::none()}, "'abc'"},
    {A::str("abcba"), "strip", {A::str("ab")}, "'c'"},
    {A::str("a,b,,c"), "split", {A::str(",")}, "['a', 'b', '', 'c']"},
    {A::str("  a  b "), "split", {A::none(), A::integer(1)}, "['a', 'b ']"},
    {A::str(""), "split", {A::str(",")}, "['']"},
    {A::str("   "), "split", {}, "[]"},
    {A::str("a b c"), "split", {}, "['a', 'b', 'c']"},
    {A::str("a b c"), "split", {A::none(), A::integer(0)}, "['a b c']"},
    {A::str("a  b  c  "), "split", {A::none(), A::integer(1)}, "['a', 'b  c  ']"},
    {A::str("a,b,c"), "split", {A::str(","), A::integer(1)}, "['a', 'b,c']"},
    {A::str("a,b,c"), "split", {A::str(","), A::integer(-1)}, "['a', 'b', 'c']"},
    {A::str("a,b,c"), "split", {A::str(","), A::integer(0)}, "['a,b,c']"},
    {A::str("a--b--"), "split", {A::str("--")}, "['a', 'b', '']"},
    {A::str(""), "split", {}, "[]"},
    {A::str("\xc3""\xa9""a\xc3""\xa9"""), "split", {A::str("a")}, "['\xc3""\xa9""', '\xc3""\xa9""']"},
    {A::str("a,b,c"), "rsplit", {A::str(","), A::integer(1)}, "['a,b', 'c']"},
    {A::str("a,b,c"), "rsplit", {A::str(",")}, "['a', 'b', 'c']"},
    {A::str("a,b,c"), "rsplit", {A::str(","), A::integer(0)}, "['a,b,c']"},
    {A::str(",a,"), "rsplit", {A::str(","), A::integer(5)}, "['', 'a', '']"},
    {A::str("a--b--c"), "rsplit", {A::str("--"), A::integer(1)}, "['a--b', 'c']"},
    {A::str("a\x0a""b\x0d""\x0a""c\x0d""d"), "splitlines", {}, "['a', 'b', 'c', 'd']"},
    {A::str("a\x0a""\x0a""b\x0a"""), "splitlines", {}, "['a', '', 'b']"},
    {A::str(""), "splitlines", {}, "[]"},
    {A::str("a\x0a""b\x0d""\x0a"""), "splitlines", {A::boolean(true)}, "['a\\n', 'b\\r\\n']"},
    {A::str("\x0a"""), "splitlines", {}, "['']"},
    {A::str("x\x0d"""), "splitlines", {A::boolean(true)}, "['x\\r']"},
    {A::str(","), "join", {A::list({A::str("a"), A::str("b"), A::str("c")})}, "'a,b,c'"},
    {A::str(""), "join", {A::list({A::str("a")})}, "'a'"},
    {A::str("-"), "join", {A::list({})}, "''"},
    {A::str("-"), "join", {A::tuple({A::str("x"), A::str("y")})}, "'x-y'"},
    {A::str("ab"), "join", {A::str("xyz")}, "'xabyabz'"},
    {A::str("abc"), "replace", {A::str(""), A::str("-")}, "'-a-b-c-'"},
    {A::str("abcabc"), "replace", {A::str("b"), A::str("XY")}, "'aXYcaXYc'"},
    {A::str("abcabc"), "replace", {A::str("b"), A::str(""), A::integer(1)}, "'acabc'"},
    {A::str("abc"), "replace", {A::str("x"), A::str("y")}, "'abc'"},
    {A::str("abc"), "replace", {A::str("abcd"), A::str("y")}, "'abc'"},
    {A::str("aaa"), "replace", {A::str("a"), A::str("b"), A::integer(0)}, "'aaa'"},
    {A::str("aaa"), "replace", {A::str("a"), A::str("b"), A::integer(-1)}, "'bbb'"},
    {A::str("aaa"), "replace", {A::str("aa"), A::str("b")}, "'ba'"},
    {A::str("abc"), "replace", {A::str(""), A::str("-"), A::integer(2)}, "'-a-bc'"},
    {A::str("a\xc3""\xa9"""), "replace", {A::str("\xc3""\xa9"""), A::str("e")}, "'ae'"},
    {A::str("a\xc3""\xa9"""), "replace", {A::str(""), A::str(".")}, "'.a.\xc3""\xa9"".'"},
    {A::str("a=b=c"), "partition", {A::str("=")}, "('a', '=', 'b=c')"},
    {A::str("abc"), "partition", {A::str("=")}, "('abc', '', '')"},
    {A::str("a=b=c"), "rpartition", {A::str("=")}, "('a=b', '=', 'c')"},
    {A::str("abc"), "rpartition", {A::str("=")}, "('', '', 'abc')"},
    {A::str("ab"), "center", {A::integer(6)}, "'  ab  '"},
    {A::str("abc"), "center", {A::integer(2)}, "'abc'"},
    {A::str("ABC d\xc3""\xa9"""), "lower", {}, "'abc d\xc3""\xa9""'"},
    {A::str(""), "isspace", {}, "False"},
    {A::str(" \x09"""), "isspace", {}, "True"},
    {A::str(" a"), "isspace", {}, "False"},
    {A::str("abc"), "isalpha", {}, "True"},
    {A::str("ab1"), "isalpha", {}, "False"},
    {A::str(""), "isalpha", {}, "False"},
    {A::str("123"), "isdigit", {}, "True"},
    {A::str("12a"), "isdigit", {}, "False"},
    {A::str("A1"), "isupper", {}, "True"},
    {A::str("1a"), "isupper", {}, "False"},
    {A::str("1"), "isupper", {}, "False"},
    {A::str("ab c"), "islower", {}, "True"},
    {A::str("aB"), "islower", {}, "False"},
    {A::str("h\xc3""\xa9""llo"), "encode", {}, "b'h\\xc3\\xa9llo'"},
    // the same on bytes
    {A::bytes("abcabc"), "find", {A::bytes("b")}, "1"},
    {A::bytes("abcabc"), "find", {A::bytes("b"), A::integer(2)}, "4"},
    {A::bytes("abcabc"), "find", {A::bytes("b"), A::integer(-2)}, "4"},
    {A::bytes("abcabc"), "find", {A::bytes("c"), A::integer(0), A::integer(2)}, "-1"},
    {A::bytes("abcabc"), "find", {A::bytes("c"), A::integer(4), A::integer(1)}, "-1"},
    {A::bytes("abcabc"), "find", {A::bytes("")}, "0"},
    {A::bytes("abcabc"), "find", {A::bytes("bc"), A::none(), A::none()}, "1"},
    {A::bytes("abcabc"), "rfind", {A::bytes("b")}, "4"},
    {A::bytes("abcabc"), "rfind", {A::bytes("b"), A::integer(0), A::integer(4)}, "1"},
    {A::bytes("abcabc"), "rfind", {A::bytes("")}, "6"},
    {A::bytes("abcabc"), "rfind", {A::bytes("x")}, "-1"},
    {A::bytes("abcabc"), "index", {A::bytes("c")}, "2"},
    {A::bytes("abcabc"), "rindex", {A::bytes("a"), A::integer(-6), A::integer(-1)}, "3"},
    {A::bytes("aaaa"), "count", {A::bytes("aa")}, "2"},
    {A::bytes("abcabc"), "count", {A::bytes("")}, "7"},
    {A::bytes("abcabc"), "count", {A::bytes(""), A::integer(2), A::integer(4)}, "3"},
    {A::bytes("abcabc"), "count", {A::bytes("c"), A::none(), A::integer(-1)}, "1"},
    {A::bytes("hello"), "startswith", {A::bytes("he")}, "True"},
    {A::bytes("hello"), "startswith", {A::bytes("lo"), A::integer(3)}, "True"},
    {A::bytes("hello"), "startswith", {A::tuple({A::bytes("x"), A::bytes("hel")})}, "True"},
    {A::bytes("hello"), "startswith", {A::bytes(""), A::integer(5)}, "True"},
    {A::bytes("hello"), "startswith", {A::bytes("h"), A::integer(2), A::integer(1)}, "False"},
    {A::bytes("hello"), "endswith", {A::bytes("lo")}, "True"},
    {A::bytes("hello"), "endswith", {A::bytes("l"), A::integer(0), A::integer(4)}, "True"},
    {A::bytes("hello"), "endswith", {A::tuple({A::bytes("a"), A::bytes("b")})}, "False"},
    {A::bytes("hello"), "startswith", {A::bytes("hello!")}, "False"},
    {A::bytes("  a b  "), "strip", {}, "b'a b'"},
    {A::bytes(" \x09""\x0a""ab\x0d""\x0b""\x0c"""), "strip", {}, "b'ab'"},
    {A::bytes("xxaxx"), "strip", {A::bytes("x")}, "b'a'"},
    {A::bytes("xxaxx"), "lstrip", {A::bytes("x")}, "b'axx'"},
    {A::bytes("xxaxx"), "rstrip", {A::bytes("x")}, "b'xxa'"},
    {A::bytes("abc"), "strip", {A::bytes("")}, "b'abc'"},
    {A::bytes("   "), "strip", {}, "b''"},
    {A::bytes("abc"), "strip", {A::none()}, "b'abc'"},
    {A::bytes("abcba"), "strip", {A::bytes("ab")}, "b'c'"},
    {A::bytes("a,b,,c"), "split", {A::bytes(",")}, "[b'a', b'b', b'', b'c']"},
    {A::bytes("  a  b "), "split", {A::none(), A::integer(1)}, "[b'a', b'b ']"},
    {A::bytes(""), "split", {A::bytes(",")}, "[b'']"},
    {A::bytes("   "), "split", {}, "[]"},
    {A::bytes("a b c"), "split", {}, "[b'a', b'b', b'c']"},
    {A::bytes("a b c"), "split", {A::none(), A::integer(0)}, "[b'a b c']"},
    {A::bytes("a  b  c  "), "split", {A::none(), A::integer(1)}, "[b'a', b'b  c  ']"},
    {A::bytes("a,b,c"), "split", {A::bytes(","), A::integer(1)}, "[b'a', b'b,c']"},
    {A::bytes("a,b,c"), "split", {A::bytes(","), A::integer(-1)}, "[b'a', b'b', b'c']"},
    {A::bytes("a,b,c"), "split", {A::bytes(","), A::integer(0)}, "[b'a,b,c']"},
    {A::bytes("a--b--"), "split", {A::bytes("--")}, "[b'a', b'b', b'']"},
    {A::bytes(""), "split", {}, "[]"},
    {A::bytes("a,b,c"), "rsplit", {A::bytes(","), A::integer(1)}, "[b'a,b', b'c']"},
    {A::bytes("a,b,c"), "rsplit", {A::bytes(",")}, "[b'a', b'b', b'c']"},
    {A::bytes("a,b,c"), "rsplit", {A::bytes(","), A::integer(0)}, "[b'a,b,c']"},
    {A::bytes(",a,"), "rsplit", {A::bytes(","), A::integer(5)}, "[b'', b'a', b'']"},
    {A::bytes("a--b--c"), "rsplit", {A::bytes("--"), A::integer(1)}, "[b'a--b', b'c']"},
    {A::bytes("a\x0a""b\x0d""\x0a""c\x0d""d"), "splitlines", {}, "[b'a', b'b', b'c', b'd']"},
    {A::bytes("a\x0a""\x0a""b\x0a"""), "splitlines", {}, "[b'a', b'', b'b']"},
    {A::bytes(""), "splitlines", {}, "[]"},
    {A::bytes("a\x0a""b\x0d""\x0a"""), "splitlines", {A::boolean(true)}, "[b'a\\n', b'b\\r\\n']"},
    {A::bytes("\x0a"""), "splitlines", {}, "[b'']"},
    {A::bytes("x\x0d"""), "splitlines", {A::boolean(true)}, "[b'x\\r']"},
    {A::bytes(","), "join", {A::list({A::bytes("a"), A::bytes("b"), A::bytes("c")})}, "b'a,b,c'"},
    {A::bytes(""), "join", {A::list({A::bytes("a")})}, "b'a'"},
    {A::bytes("-"), "join", {A::list({})}, "b''"},
    {A::bytes("-"), "join", {A::tuple({A::bytes("x"), A::bytes("y")})}, "b'x-y'"},
    {A::bytes("abc"), "replace", {A::bytes(""), A::bytes("-")}, "b'-a-b-c-'"},
    {A::bytes("abcabc"), "replace", {A::bytes("b"), A::bytes("XY")}, "b'aXYcaXYc'"},
    {A::bytes("abcabc"), "replace", {A::bytes("b"), A::bytes(""), A::integer(1)}, "b'acabc'"},
    {A::bytes("abc"), "replace", {A::bytes("x"), A::bytes("y")}, "b'abc'"},
    {A::bytes("abc"), "replace", {A::bytes("abcd"), A::bytes("y")}, "b'abc'"},
    {A::bytes("aaa"), "replace", {A::bytes("a"), A::bytes("b"), A::integer(0)}, "b'aaa'"},
    {A::bytes("aaa"), "replace", {A::bytes("a"), A::bytes("b"), A::integer(-1)}, "b'bbb'"},
    {A::bytes("aaa"), "replace", {A::bytes("aa"), A::bytes("b")}, "b'ba'"},
    {A::bytes("abc"), "replace", {A::bytes(""), A::bytes("-"), A::integer(2)}, "b'-a-bc'"},
    {A::bytes("a=b=c"), "partition", {A::bytes("=")}, "(b'a', b'=', b'b=c')"},
    {A::bytes("abc"), "partition", {A::bytes("=")}, "(b'abc', b'', b'')"},
    {A::bytes("a=b=c"), "rpartition", {A::bytes("=")}, "(b'a=b', b'=', b'c')"},
    {A::bytes("abc"), "rpartition", {A::bytes("=")}, "(b'', b'', b'abc')"},
    {A::bytes(""), "isspace", {}, "False"},
    {A::bytes(" \x09"""), "isspace", {}, "True"},
    {A::bytes(" a"), "isspace", {}, "False"},
    {A::bytes("abc"), "isalpha", {}, "True"},
    {A::bytes("ab1"), "isalpha", {}, "False"},
    {A::bytes(""), "isalpha", {}, "False"},
    {A::bytes("123"), "isdigit", {}, "True"},
    {A::bytes("12a"), "isdigit", {}, "False"},
    {A::bytes("A1"), "isupper", {}, "True"},
    {A::bytes("1a"), "isupper", {}, "False"},
    {A::bytes("1"), "isupper", {}, "False"},
    {A::bytes("ab c"), "islower", {}, "True"},
    {A::bytes("aB"), "islower", {}, "False"},
    });
}

// "ab" centred in 5 has 3 spare bytes, 1 on the left and 2 on the right; \xc3\xa9 centred in 4
// counts as 2 bytes and gets 1 on each side. \xc3\xbc stripped of \xc3\xa9 stays whole although
// both share a lead byte; a strip by bytes would leave a lone \xbc. The row with a zero byte gives
// its length explicitly, as a plain literal would end at that byte; its empty-needle count is 2 +
// 1 = 3.
TEST_F(StrTest, MethodsOwnRules) {
    // Error rows pin the message as well as the type. A mix of str and bytes names the type of the
    // argument first, then the type it should have been. Splitting on white space from the right
    // is refused when a limit is given: rsplit(None) works, rsplit(None, 1) raises.
    run_method_table({
        // bounds are clamped like slice bounds, so an empty needle is found at the end
        {A::str("abcabc"), "find", {A::str(""), A::integer(10)}, "6"},
        {A::str("abc"), "count", {A::str(""), A::integer(5)}, "1"},
        {A::str("hello"), "endswith", {A::str(""), A::integer(3), A::integer(1)}, "True"},
        {A::bytes(std::string("\xff\x00", 2)), "count", {A::bytes("")}, "3"},
        // center counts bytes and puts the extra space on the right
        {A::str("ab"), "center", {A::integer(5)}, "' ab  '"},
        {A::str("\xc3\xa9"), "center", {A::integer(4)}, "' \xc3\xa9 '"},
        // case mapping and classes are ASCII only
        {A::str("abc d\xc3\xa9"), "upper", {}, "'ABC D\xc3\xa9'"},
        {A::str("\xc3\x89"), "lower", {}, "'\xc3\x89'"},
        {A::str("\xc3\xa9"), "isalpha", {}, "False"},
        {A::str("A\xc3\xa9"), "isupper", {}, "True"},
        // whole characters: a strip set never splits one, empty-pattern replace
        // inserts between characters, a hex separator is one whole character
        {A::str("\xc3\xbc"), "strip", {A::str("\xc3\xa9")}, "'\xc3\xbc'"},
        {A::str("\xc3\xa9x\xc3\xa9"), "strip", {A::str("\xc3\xa9")}, "'x'"},
        {A::str("\xc3\xa9"), "replace", {A::str(""), A::str("-")}, "'-\xc3\xa9-'"},
        {A::bytes("\x01\xab"), "hex", {A::str("\xc3\xa9x")}, "'01\xc3\xa9" "ab'"},
        {A::bytes("\x01\xab"), "hex", {A::str(":")}, "'01:ab'"},
        {A::bytes(""), "hex", {}, "''"},
        {A::bytes("\x01\xab"), "hex", {A::bytes("\xff")}, "!TypeError: can't convert 'bytes' object to str implicitly"},
        {A::bytes("\xe9"), "decode", {}, "!UnicodeError: "},
        {A::bytes("h\xc3\xa9"), "decode", {}, "'h\xc3\xa9'"},
        // errors and their messages
        {A::str("abc"), "index", {A::str("x")}, "!ValueError: substring not found"},
        {A::bytes("abc"), "rindex", {A::bytes("x")}, "!ValueError: substring not found"},
        {A::str("abc"), "find", {A::bytes("b")}, "!TypeError: can't convert 'bytes' object to str implicitly"},
        {A::bytes("abc"), "find", {A::str("b")}, "!TypeError: can't convert 'str' object to bytes implicitly"},
        {A::str("abc"), "find", {A::str("b"), A::str("x")}, "!TypeError: string indices must be integers, not str"},
        {A::bytes("abc"), "find", {A::bytes("b"), A::str("x")}, "!TypeError: bytes indices must be integers, not str"},
        {A::str("a"), "split", {A::str("")}, "!ValueError: empty separator"},
        {A::str("a"), "rsplit", {A::str(""), A::integer(1)}, "!ValueError: empty separator"},
        {A::str("a b"), "rsplit", {A::none(), A::integer(1)}, "!NotImplementedError: rsplit(None,n)"},
        {A::str("a b"), "rsplit", {A::none()}, "['a', 'b']"},
        {A::str("a"), "partition", {A::str("")}, "!ValueError: empty separator"},
        {A::str(","), "join", {A::list({A::str("a"), A::integer(1)})},
            "!TypeError: join expects a list of str/bytes objects consistent with self object"},
        {A::bytes(","), "join", {A::list({A::str("a")})},
            "!TypeError: join expects a list of str/bytes objects consistent with self object"},
        {A::str("ab"), "startswith", {A::tuple({A::str("x"), A::integer(1)})},
            "!TypeError: can't convert 'int' object to str implicitly"},
        {A::bytes("a=b"), "partition", {A::bytes("=")}, "(b'a', b'=', b'b')"},
        {A::bytes("ab"), "rpartition", {A::bytes("=")}, "(b'', b'', b'ab')"},
        {A::str("x"), "encode", {A::str("ascii"), A::str("strict")}, "b'x'"},
        // bytes.format gives bytes; str arguments go in as their UTF-8 bytes
        {A::bytes("{}|{:>3}"), "format", {A::integer(1), A::str("\xc3\xa9")}, "b'1| \\xc3\\xa9'"},
        // each type sees its own window of the method table
        {A::str("x"), "decode", {}, "!AttributeError: decode"},
        {A::str("x"), "hex", {}, "!AttributeError: hex"},
        {A::bytes("x"), "encode", {}, "!AttributeError: encode"},
        {A::bytes("x"), "append", {A::integer(1)}, "!AttributeError: append"},
    });
}

TEST_F(StrTest, MethodWindows) {
    auto names = [](const gk_obj_type_t *type) {
        const gk_map_t &map = GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        std::string out;
        // Walks the raw table in slot order, so the comparison pins the order of the methods as
        // well as the set. It relies on the first `used` slots being filled and on their keys
        // being qstrs.
        for (size_t i = 0; i < map.used; i++) {
            out += std::string(qstr_str(GK_OBJ_QSTR_VALUE(map.table[i].key))) + " ";
        }
        return out;
    };
    // The 26 names from find to islower are common to both types. str adds encode after them,
    // which makes 27; bytes puts hex, fromhex and decode before them, which makes 29. The 31
    // expected for bytearray is those 29 plus 2, with append in front.
    EXPECT_EQ(names(&gk_type_str), "find rfind index rindex join split splitlines rsplit startswith endswith strip lstrip "
                                   "rstrip format replace count partition rpartition center lower upper isspace isalpha "
                                   "isdigit isupper islower encode ");
    EXPECT_EQ(names(&gk_type_bytes), "hex fromhex decode find rfind index rindex join split splitlines rsplit startswith "
                                     "endswith strip lstrip rstrip format replace count partition rpartition center "
                                     "lower upper isspace isalpha isdigit isupper islower ");
    EXPECT_EQ(gk_obj_bytearray_locals_dict.map.used, 31u);
    EXPECT_EQ(gk_obj_array_locals_dict.map.used, 2u);
    EXPECT_EQ(GK_OBJ_QSTR_VALUE(gk_obj_bytearray_locals_dict.map.table[0].key), GK_QSTR_append);
}

TEST_F(StrTest, FromHex) {
    // White space may stand between pairs of digits but not inside one: "01 ff" gives two bytes,
    // "0 1" fails. Both letter cases are accepted. Byte 0x0a prints as \n, while 0x0b has no short
    // form in a repr and prints as \x0b.
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"01 ff", "b'\\x01\\xff'"},
        {" 0a0B \t\n", "b'\\n\\x0b'"},
        {"", "b''"},
        {"0", "!ValueError: non-hex digit"},
        {"0 1", "!ValueError: non-hex digit"},
        {"zz", "!ValueError: non-hex digit"},
    };
    for (const auto &c : cases) {
        std::string got = outcome([&] {
            // fromhex is a class method: call the function it wraps with the class.
            struct classmethod_t {
                // Local mirror of the object in which a class method is stored: the header, then
                // the wrapped function. The cast below reads `fun` through it, so these two
                // members must keep the order and layout the runtime uses.
                gk_obj_base_t base;
                gk_obj_t fun;
            };
            gk_obj_t cm = method_of(GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj), "fromhex");
            gk_obj_t args[2] = {GK_OBJ_FROM_PTR(&gk_type_bytes), gk_obj_new_str_from_cstr(c.text)};
            return gk_call_function_n_kw(gk_obj_cast<classmethod_t>(cm)->fun, 2, 0, args);
        });
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // Looking it up through the runtime unwraps the class method and binds
    // the class.
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    // dest receives the callable in slot 0 and the first argument to pass in slot 1. Slot 1
    // holding the type, not the instance, is what shows that the class was bound. Slot 0 is
    // checked with ASSERT, since after a failed lookup the second comparison would say nothing.
    EXPECT_EQ(raised([&] { gk_load_method_maybe(GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj), GK_QSTR_fromhex, dest); }),
              GK_OBJ_NULL);
    ASSERT_NE(dest[0], GK_OBJ_NULL);
    EXPECT_EQ(dest[1], GK_OBJ_FROM_PTR(&gk_type_bytes));
}

TEST_F(StrTest, SplitlinesTakesKeepEndsByKeyword) {
    std::string got = outcome([] {
        gk_obj_t self = gk_obj_new_str_from_cstr("a\nb");
        // Positionals come first, then each keyword as a name and a value, the name being a qstr.
        // These three words are therefore announced as 1 positional and 1 pair.
        gk_obj_t args[3] = {self, GK_OBJ_NEW_QSTR(qstr_from_str("keepends")), gk_const_true};
        return gk_call_function_n_kw(method_of(self, "splitlines"), 1, 1, args);
    });
    EXPECT_EQ(got, "['a\\n', 'b']");
    got = outcome([] {
        gk_obj_t self = gk_obj_new_str_from_cstr("a\nb");
        // A keyword that splitlines doesn't know must be refused; ignoring it would give ['a',
        // 'b'] with no sign of the mistake.
        gk_obj_t args[3] = {self, GK_OBJ_NEW_QSTR(qstr_from_str("keep")), gk_const_true};
        return gk_call_function_n_kw(method_of(self, "splitlines"), 1, 1, args);
    });
    EXPECT_EQ(got, "!TypeError: unexpected keyword argument 'keep'");
}

// A format string, its positional arguments and the expected outcome: plain text, or "!" and the
// error. format_with() adds two keyword arguments to every call, and these are not listed in the
// rows.
struct format_case_t {
    const char *format;
    std::vector<A> args;
    const char *expected;
};

// fmt.format(*args, a=1, b='two'); the result's text (not its repr).
std::string format_with(const char *fmt, const std::vector<A> &args, bool *valid) {
    return outcome(
        [&] {
            // 16 words have to hold the format, the arguments and four words of keywords, so a row
            // can have at most 11 arguments.
            gk_obj_t argv[16];
            argv[0] = gk_obj_new_str_from_cstr(fmt);
            size_t n = args.size();
            for (size_t i = 0; i < n; i++) {
                argv[1 + i] = args[i].make();
            }
            // The pairs start right after the last positional. With one argument the format is in
            // 0, the argument in 1, and "a", 1, "b", "two" fill 2 to 5.
            argv[1 + n] = GK_OBJ_NEW_QSTR(qstr_from_str("a"));
            argv[2 + n] = GK_OBJ_NEW_SMALL_INT(1);
            argv[3 + n] = GK_OBJ_NEW_QSTR(qstr_from_str("b"));
            argv[4 + n] = gk_obj_new_str_from_cstr("two");
            // n + 1 counts the format string as the receiver. Rows that name neither a nor b still
            // succeed, so unused keywords are not an error.
            gk_obj_t result = gk_call_function_n_kw(method_of(argv[0], "format"), n + 1, 2, argv);
            // Hand back the text as a str whose repr is the text itself.
            return result;
        },
        valid);
}

// The repr of a str result, as the expected text would print in a repr.
std::string repr_of_text(const char *text) {
    std::string out;
    // The str is made in a protected region, like the calls under test. "?" stands for a failure
    // here and can't equal the repr of a str, which is quoted, so the row would be reported.
    gk_obj_t exc = raised([&] {
        gk_obj_t s = gk_obj_new_str_from_cstr(text);
        string_sink_t sink;
        gk_obj_print_helper(&sink.print, s, PRINT_REPR);
        out = sink.text;
    });
    return exc == GK_OBJ_NULL ? out : "?";
}

void run_format_table(const std::vector<format_case_t> &cases) {
    for (const auto &c : cases) {
        bool valid = true;
        std::string got = format_with(c.format, c.args, &valid);
        // outcome() gives a repr, so the expected text is turned into one before the two are
        // compared: the row for "{!r}" lists 'a' with its quotes and is compared as "'a'". An
        // error is compared as it stands, which means that an expected text can't itself begin
        // with "!".
        std::string expected = c.expected[0] == '!' ? std::string(c.expected) : repr_of_text(c.expected);
        EXPECT_EQ(got, expected) << c.format;
        EXPECT_TRUE(valid) << c.format;
    }
}

// When padding can't be even, the extra goes on the right: "mid" in 8 gets 2 and 3 stars. "{:08,}"
// of 1234 gives nine characters, as the zeros are grouped too and a comma may not come first.
// Underscores group hex, octal and binary by four digits and decimal by three: 14593470 is
// 0xdeadbe, shown as de_adbe. "{:#010b}" of 5 counts the prefix in the width, 2 + 8 digits. A
// nested "{}" takes the next automatic argument, after the value being formatted.
TEST_F(StrTest, FormatAgreesWithCPython) {
    // CPython
    run_format_table({
    {"{}", {A::integer(1)}, "1"},
    {"{0}{1}{0}", {A::str("a"), A::str("b")}, "aba"},
    {"{:05}", {A::integer(-3)}, "-0003"},
    {"{:,}", {A::integer(1234567)}, "1,234,567"},
    {"{!r}", {A::str("a")}, "'a'"},
    {"{!s:>4}", {A::str("ab")}, "  ab"},
    {"{:<6}|", {A::str("ab")}, "ab    |"},
    {"{:^7}|", {A::str("abc")}, "  abc  |"},
    {"{:>6}", {A::str("ab")}, "    ab"},
    {"{:*^8}", {A::str("mid")}, "**mid***"},
    {"{:x}", {A::integer(255)}, "ff"},
    {"{:#X}", {A::integer(255)}, "0XFF"},
    {"{:#b}", {A::integer(5)}, "0b101"},
    {"{:#o}", {A::integer(8)}, "0o10"},
    {"{:o}", {A::integer(8)}, "10"},
    {"{:+d}", {A::integer(5)}, "+5"},
    {"{: d}", {A::integer(5)}, " 5"},
    {"{:=+6}", {A::integer(-42)}, "-   42"},
    {"{:08,}", {A::integer(1234)}, "0,001,234"},
    {"{:_}", {A::integer(1000000)}, "1_000_000"},
    {"{:_x}", {A::integer(14593470)}, "de_adbe"},
    {"{:c}", {A::integer(65)}, "A"},
    {"{:3c}|", {A::integer(65)}, "  A|"},
    {"{{}}{}", {A::integer(1)}, "{}1"},
    {"{a}-{b}", {}, "1-two"},
    {"{:.2}", {A::str("abcdef")}, "ab"},
    {"{:6.2}|", {A::str("abcdef")}, "ab    |"},
    {"{:>{}}", {A::str("x"), A::integer(4)}, "   x"},
    {"{:{}{}}", {A::str("x"), A::str(">"), A::integer(3)}, "  x"},
    {"{}", {A::boolean(true)}, "True"},
    {"{:d}", {A::boolean(true)}, "1"},
    {"{:5}", {A::boolean(true)}, "    1"},
    {"{}{}", {A::str("a"), A::str("b")}, "ab"},
    {"{:10}", {A::integer(-12345)}, "    -12345"},
    {"{:010x}", {A::integer(-255)}, "-0000000ff"},
    {"{0!r}", {A::bytes("x")}, "b'x'"},
    {"{}", {A::none()}, "None"},
    {"{:<05}|", {A::integer(3)}, "30000|"},
    {"{:^+7}|", {A::integer(3)}, "  +3   |"},
    {"{:#010b}", {A::integer(5)}, "0b00000101"},
    {"{:,d}", {A::integer(-1234567)}, "-1,234,567"},
    {"{:_o}", {A::integer(2097151)}, "777_7777"},
    {"{:#_b}", {A::integer(255)}, "0b1111_1111"},
    {"{:0=8}", {A::integer(-5)}, "-0000005"},
    {"{:x<4}", {A::integer(1)}, "1xxx"},
    {"{:5}|", {A::str("")}, "     |"},
    {"{:.0}|", {A::str("ab")}, "|"},
    });
}

TEST_F(StrTest, FormatOwnRules) {
    // \xc3\xa9 in a width of 3 leaves one space. Precision 1 has no room for its two bytes and
    // gives nothing; precision 3 on "a\xc3\xa9z" takes 1 + 2 bytes and stops before z. For 'c' the
    // last accepted code point is 0x10ffff, and 0x110000 and -1 share one message. "{c}" is a
    // KeyError because a and b are the names passed. Once a format has numbered a field by hand or
    // automatically, it can't change to the other way.
    run_format_table({
        // widths and precisions count bytes; a precision never splits a character
        {"{:<3}|", {A::str("\xc3\xa9")}, "\xc3\xa9 |"},
        {"{:.1}|", {A::str("\xc3\xa9")}, "|"},
        {"{:.3}|", {A::str("a\xc3\xa9z")}, "a\xc3\xa9|"},
        // 'c' of a code point above 0x7f is its UTF-8 encoding
        {"{:c}", {A::integer(0xe9)}, "\xc3\xa9"},
        {"{:c}", {A::integer(0x10ffff)}, "\xf4\x8f\xbf\xbf"},
        {"{:c}", {A::integer(0x110000)}, "!OverflowError: %c arg not in range(0x110000)"},
        {"{:c}", {A::integer(-1)}, "!OverflowError: %c arg not in range(0x110000)"},
        // a value without a conversion must be text when it has a format specifier
        {"{:>4}", {A::list({})}, "!TypeError: can't convert 'list' object to str implicitly"},
        {"{!s:>4}", {A::list({})}, "  []"},
        // errors
        {"{0}{}", {A::integer(1), A::integer(2)},
            "!ValueError: can't switch from manual field specification to automatic field numbering"},
        {"{}{0}", {A::integer(1), A::integer(2)},
            "!ValueError: can't switch from automatic field numbering to manual field specification"},
        {"{1}", {A::integer(1)}, "!IndexError: tuple index out of range"},
        {"{}{}", {A::integer(1)}, "!IndexError: tuple index out of range"},
        {"{c}", {}, "!KeyError: c"},
        {"}", {}, "!ValueError: unmatched '}' in format"},
        {"a{", {}, "!ValueError: unmatched '{' in format"},
        {"{0", {A::integer(1)}, "!ValueError: unmatched '{' in format"},
        {"{:>{}", {A::integer(1)}, "!ValueError: unmatched '{' in format"},
        {"{!x}", {A::integer(1)}, "!ValueError: bad conversion specifier"},
        {"{!", {A::integer(1)}, "!ValueError: bad conversion specifier"},
        {"{!rx}", {A::integer(1)}, "!ValueError: expected ':' after format specifier"},
        {"{0.real}", {A::integer(1)}, "!NotImplementedError: attributes not supported"},
        {"{a[0]}", {}, "!NotImplementedError: attributes not supported"},
        {"{:5q}", {A::integer(1)}, "!ValueError: invalid format specifier"},
        {"{:z}", {A::str("s")}, "!ValueError: invalid format specifier"},
        {"{:+s}", {A::str("s")}, "!ValueError: sign not allowed in string format specifier"},
        {"{:+c}", {A::integer(65)}, "!ValueError: sign not allowed with integer format specifier 'c'"},
        {"{:s}", {A::integer(1)}, "!ValueError: unknown format code 's' for object of type 'int'"},
        {"{:d}", {A::str("s")}, "!ValueError: unknown format code 'd' for object of type 'str'"},
        {"{:=5}", {A::str("s")}, "!ValueError: '=' alignment not allowed in string format specifier"},
    });
}

struct modulo_case_t {
    // A std::string, unlike in format_case_t, so that a row can put its format together at run
    // time, as the one with the 300-letter key does.
    std::string format;
    // The whole right operand: a tuple supplies several values, a dict supplies named ones, and a
    // plain value such as an integer stands for itself.
    A args;
    const char *expected;
};

void run_modulo_table(const std::vector<modulo_case_t> &cases) {
    for (const auto &c : cases) {
        bool valid = true;
        std::string got = outcome(
            [&] {
                gk_obj_t fmt = gk_obj_new_str(c.format.data(), c.format.size());
                gk_obj_t args = c.args.make();
                return gk_binary_op(GK_BINARY_OP_MODULO, fmt, args);
            },
            &valid);
        std::string expected = c.expected[0] == '!' ? std::string(c.expected) : repr_of_text(c.expected);
        EXPECT_EQ(got, expected) << c.format;
        EXPECT_TRUE(valid) << c.format;
    }
}

// A star takes its number from the tuple before the value: "%*d" with (5, 1) prints 1 in a width
// of 5. Precision on an integer is a minimum number of digits, so "%5.3d" of 7 is 007 padded to 5.
// The minus flag wins over zero, so "%-05d" of 3 pads with spaces, and zero padding goes after
// sign and prefix: "%#06x" of 255 is 0x00ff. To print a tuple with %s it has to be wrapped in
// another, as a bare tuple is the argument list.
TEST_F(StrTest, ModuloAgreesWithCPython) {
    // CPython
    run_modulo_table({
    {"%s|%r", A::tuple({A::str("x"), A::str("x")}), "x|'x'"},
    {"%-4d|", A::tuple({A::integer(7)}), "7   |"},
    {"%5s|", A::tuple({A::str("ab")}), "   ab|"},
    {"%-5s|", A::tuple({A::str("ab")}), "ab   |"},
    {"%.2s", A::tuple({A::str("abcdef")}), "ab"},
    {"%05d", A::tuple({A::integer(-42)}), "-0042"},
    {"%+d % d", A::tuple({A::integer(5), A::integer(5)}), "+5  5"},
    {"%x %X %#x %#X", A::tuple({A::integer(255), A::integer(255), A::integer(255), A::integer(255)}), "ff FF 0xff 0XFF"},
    {"%o %#o", A::tuple({A::integer(8), A::integer(8)}), "10 0o10"},
    {"%c%c", A::tuple({A::str("a"), A::integer(66)}), "aB"},
    {"%%", A::tuple({}), "%"},
    {"%*d|", A::tuple({A::integer(5), A::integer(1)}), "    1|"},
    {"%-*d|", A::tuple({A::integer(4), A::integer(1)}), "1   |"},
    {"%.*s", A::tuple({A::integer(2), A::str("abc")}), "ab"},
    {"%5.3d", A::tuple({A::integer(7)}), "  007"},
    {"%i %u", A::tuple({A::integer(3), A::integer(4)}), "3 4"},
    {"%s", A::tuple({A::tuple({A::integer(1), A::integer(2)})}), "(1, 2)"},
    {"%s", A::str("single"), "single"},
    {"%d", A::integer(12), "12"},
    {"%r", A::tuple({A::str("\xc3""\xa9""")}), "'\xc3""\xa9""'"},
    {"%c", A::tuple({A::integer(233)}), "\xc3""\xa9"""},
    {"%c", A::tuple({A::integer(8364)}), "\xe2""\x82""\xac"""},
    {"%3c|", A::tuple({A::str("x")}), "  x|"},
    {"%s %s", A::tuple({A::str("a"), A::str("b")}), "a b"},
    {"%(a)s-%(b)s", A::dict({{"a", A::integer(1)}, {"b", A::str("x")}}), "1-x"},
    {"%(a)d%%", A::dict({{"a", A::integer(50)}}), "50%"},
    {"%s", A::tuple({A::list({A::integer(1), A::str("a")})}), "[1, 'a']"},
    {"%-05d|", A::integer(3), "3    |"},
    {"%+05d", A::integer(3), "+0003"},
    {"%-+5d|", A::integer(3), "+3   |"},
    {"% 05d", A::integer(-3), "-0003"},
    {"%#06x", A::integer(255), "0x00ff"},
    {"%-#6o|", A::integer(8), "0o10  |"},
    {"%05.1d", A::integer(3), "00003"},
    {"%.3d", A::integer(-7), "-007"},
    {"%x", A::integer(-255), "-ff"},
    {"%#5X", A::integer(255), " 0XFF"},
    {"%d%s", A::tuple({A::boolean(true), A::boolean(false)}), "1False"},
    {"%5r|", A::tuple({A::str("a")}), "  'a'|"},
    });
}

// Too few and too many values both raise. The index in a message is the position of the conversion
// character: in "ab%y" the y is at 3. A conversion character outside ASCII is reported whole, as
// 0xe9, not by its lead byte. Precision 1 can't hold the two bytes of \xc3\xa9, so nothing is
// printed for it. A format that ends before its conversion character is incomplete, whether it
// stops after the percent sign, a flag or the precision point.
TEST_F(StrTest, ModuloOwnRules) {
    run_modulo_table({
        {"%.1s|", A::tuple({A::str("\xc3\xa9")}), "|"},
        {"%c", A::integer(0x110000), "!OverflowError: %c arg not in range(0x110000)"},
        {"%s %s", A::tuple({A::integer(1)}), "!TypeError: format string needs more arguments"},
        {"%d", A::tuple({A::integer(1), A::integer(2)}), "!TypeError: format string didn't convert all arguments"},
        {"%(a)s", A::integer(1), "!TypeError: format needs a dict"},
        {"%(a", A::dict({{"a", A::integer(1)}}), "!ValueError: incomplete format key"},
        {"%(b)s", A::dict({{"a", A::integer(1)}}), "!KeyError: b"},
        {"%(" + std::string(300, 'b') + ")s", // longer than any interned name
            A::dict({{std::string(300, 'b').c_str(), A::integer(7)}}), "7"},
        {"%", A::tuple({}), "!ValueError: incomplete format"},
        {"%-", A::integer(1), "!ValueError: incomplete format"},
        {"%5.", A::integer(1), "!ValueError: incomplete format"},
        {"%c", A::tuple({A::str("ab")}), "!TypeError: %c needs int or char"},
        {"%c", A::tuple({A::list({})}), "!TypeError: %c needs int or char"},
        {"ab%y", A::integer(1), "!ValueError: unsupported format character 'y' (0x79) at index 3"},
        {"%\xc3\xa9", A::integer(1), "!ValueError: unsupported format character '\xc3\xa9' (0xe9) at index 1"},
        {"%d", A::str("x"), "!TypeError: can't convert str to int"},
    });
}

// For bytes, %c writes a single byte: 0xe9 becomes \xe9, where the str table shows the same
// number, 233, as two UTF-8 bytes. %s copies the contents of a str or bytes argument, while %r
// writes its repr; that repr contains single quotes, so the outer one is printed with double
// quotes.
TEST_F(StrTest, BytesModuloKeepsBytes) {
    struct {
        const char *format;
        A args;
        const char *expected;
    } cases[] = {
        {"%s|%c|%c", A::tuple({A::bytes("\xff"), A::integer(0xe9), A::bytes("x")}), "!TypeError: %c needs int or char"},
        {"%s|%c", A::tuple({A::bytes("\xff"), A::integer(0xe9)}), "b'\\xff|\\xe9'"},
        {"%r", A::tuple({A::bytes("x")}), "b\"b'x'\""},
        {"%s", A::tuple({A::str("x")}), "b'x'"},
        // a key that is not text is not interned as a str
        {"%(\xff)s", A::dict({{"a", A::integer(1)}}), "!KeyError: b'\\xff'"},
    };
    for (const auto &c : cases) {
        std::string got = outcome([&] {
            // strlen sets the length, so these formats can't contain a zero byte. No UTF-8 check
            // is asked for, as the results are bytes.
            gk_obj_t fmt = gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(c.format), strlen(c.format));
            return gk_binary_op(GK_BINARY_OP_MODULO, fmt, c.args.make());
        });
        EXPECT_EQ(got, c.expected) << c.format;
    }
}

gk_obj_t text(const char *t) { return gk_obj_new_str_from_cstr(t); }
gk_obj_t bytes_of(const char *t) { return gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(t), strlen(t)); }

// "a\xc3\xa9" has two characters in three bytes, so valid indices run from -2 to 1, and 2 is out
// of range although a byte lies there. A bool works as an integer: True picks item 1. bytes gives
// integers: item 1 of "ab" is 98, and -2 counts back from the end to 97.
TEST_F(StrTest, Indexing) {
    struct {
        const char *self;
        bool is_bytes;
        A index;
        const char *expected;
    } cases[] = {
        {"a\xc3\xa9", false, A::integer(1), "'\xc3\xa9'"},
        {"a\xc3\xa9", false, A::integer(-1), "'\xc3\xa9'"},
        {"a\xc3\xa9", false, A::integer(-2), "'a'"},
        {"a\xc3\xa9", false, A::integer(2), "!IndexError: string index out of range"},
        {"a\xc3\xa9", false, A::integer(5), "!IndexError: string index out of range"},
        {"a\xc3\xa9", false, A::integer(-3), "!IndexError: string index out of range"},
        {"", false, A::integer(0), "!IndexError: string index out of range"},
        {"a\xc3\xa9", false, A::boolean(true), "'\xc3\xa9'"},
        {"a\xc3\xa9", false, A::str("x"), "!TypeError: string indices must be integers, not str"},
        {"ab", true, A::integer(1), "98"},
        {"ab", true, A::integer(-2), "97"},
        {"ab", true, A::integer(2), "!IndexError: index out of range"},
        {"ab", true, A::str("x"), "!TypeError: bytes indices must be integers, not str"},
    };
    for (const auto &c : cases) {
        bool valid = true;
        std::string got = outcome(
            [&] {
                gk_obj_t self = c.is_bytes ? bytes_of(c.self) : text(c.self);
                // GK_OBJ_SENTINEL in the value's place asks for a load; an ordinary object there
                // makes it a store, as in the last call of Slicing.
                return gk_obj_subscr(self, c.index.make(), GK_OBJ_SENTINEL);
            },
            &valid);
        EXPECT_EQ(got, c.expected) << c.self;
        EXPECT_TRUE(valid);
    }
    // A character item is an interned string.
    gk_obj_t item = GK_OBJ_NULL;
    EXPECT_EQ(raised([&] { item = gk_obj_subscr(text("xy\xc3\xa9"), GK_OBJ_NEW_SMALL_INT(2), GK_OBJ_SENTINEL); }), GK_OBJ_NULL);
    EXPECT_TRUE(gk_obj_is_qstr(item));
}

// Bounds count characters in a str and are clamped: on "a\xc3\xa9z", -9 to -1 starts at 0 and
// stops before z, and a stop of 9 means the end. A stop before the start gives an empty result,
// not an error. A step of 1 is the same as None; -1 and 2 are refused.
TEST_F(StrTest, Slicing) {
    gk_obj_t none = gk_const_none;
    struct {
        const char *self;
        bool is_bytes;
        gk_obj_t start, stop, step;
        const char *expected;
    } cases[] = {
        {"a\xc3\xa9", false, GK_OBJ_NEW_SMALL_INT(1), GK_OBJ_NEW_SMALL_INT(9), none, "'\xc3\xa9'"},
        {"a\xc3\xa9z", false, GK_OBJ_NEW_SMALL_INT(-2), none, none, "'\xc3\xa9z'"},
        {"a\xc3\xa9z", false, GK_OBJ_NEW_SMALL_INT(-9), GK_OBJ_NEW_SMALL_INT(-1), none, "'a\xc3\xa9'"},
        {"a\xc3\xa9z", false, GK_OBJ_NEW_SMALL_INT(2), GK_OBJ_NEW_SMALL_INT(1), none, "''"},
        {"a\xc3\xa9z", false, none, none, GK_OBJ_NEW_SMALL_INT(1), "'a\xc3\xa9z'"},
        {"abc", false, none, none, GK_OBJ_NEW_SMALL_INT(-1), "!NotImplementedError: only slices with step=1 (aka None) are supported"},
        {"abc", true, GK_OBJ_NEW_SMALL_INT(1), GK_OBJ_NEW_SMALL_INT(9), none, "b'bc'"},
        {"abc", true, GK_OBJ_NEW_SMALL_INT(2), GK_OBJ_NEW_SMALL_INT(1), none, "b''"},
        {"abc", true, none, none, GK_OBJ_NEW_SMALL_INT(2), "!NotImplementedError: only slices with step=1 (aka None) are supported"},
    };
    for (const auto &c : cases) {
        bool valid = true;
        std::string got = outcome(
            [&] {
                gk_obj_t self = c.is_bytes ? bytes_of(c.self) : text(c.self);
                return gk_obj_subscr(self, gk_obj_new_slice(c.start, c.stop, c.step), GK_OBJ_SENTINEL);
            },
            &valid);
        EXPECT_EQ(got, c.expected) << c.self;
        EXPECT_TRUE(valid);
    }
    // Strings are immutable: stores are not supported.
    std::string got = outcome([] { return gk_obj_subscr(text("ab"), GK_OBJ_NEW_SMALL_INT(0), text("x")); });
    EXPECT_EQ(got, "!TypeError: 'str' object doesn't support item assignment");
}

TEST_F(StrTest, LengthIterationAndTruth) {
    std::string got = outcome([] {
        gk_obj_t s = text("a\xc3\xa9");
        // The two lengths differ for the same contents, 2 characters against 3 bytes. The list in
        // slot 2 starts empty and collects the items before the tuple is made.
        gk_obj_t items[3] = {gk_obj_len(s), gk_obj_len(bytes_of("a\xc3\xa9")), gk_obj_new_list(0, nullptr)};
        // buf belongs to the lambda's frame, so it lasts for the whole loop that uses the
        // iterator. The bytes case below passes nullptr, which covers the call without a buffer.
        gk_obj_iter_buf_t buf;
        gk_obj_t it = gk_getiter(s, &buf);
        for (gk_obj_t x; (x = gk_iternext(it)) != GK_OBJ_STOP_ITERATION;) {
            gk_obj_list_append(items[2], x);
        }
        return gk_obj_new_tuple(3, items);
    });
    EXPECT_EQ(got, "(2, 3, ['a', '\xc3\xa9'])");
    got = outcome([] {
        gk_obj_t list = gk_obj_new_list(0, nullptr);
        gk_obj_t it = gk_getiter(bytes_of("\x01\xff"), nullptr);
        for (gk_obj_t x; (x = gk_iternext(it)) != GK_OBJ_STOP_ITERATION;) {
            gk_obj_list_append(list, x);
        }
        return list;
    });
    EXPECT_EQ(got, "[1, 255]");
    // Each entry starts as the opposite of what is expected, so an entry that was never written
    // fails its check.
    bool truth[4] = {true, true, false, false};
    EXPECT_EQ(raised([&] {
        truth[0] = gk_obj_is_true(GK_OBJ_NEW_QSTR(GK_QSTR_));
        truth[1] = gk_obj_is_true(GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj));
        truth[2] = gk_obj_is_true(text("x"));
        // One byte, whose value is zero: truth goes by length, not by content.
        truth[3] = gk_obj_is_true(gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(""), 1));
    }), GK_OBJ_NULL);
    EXPECT_FALSE(truth[0]);
    EXPECT_FALSE(truth[1]);
    EXPECT_TRUE(truth[2]);
    EXPECT_TRUE(truth[3]);
}

// The quote is single unless the text has a single quote and no double one; with both, the single
// ones are escaped. Characters that don't print are escaped by size: two digits for U+00A0, four
// for U+2028, eight for U+1FFFF. Printable ones such as U+00A1 and U+2010 stay as they are. In
// bytes 0xe9 is escaped, as it is a byte there and not a character.
TEST_F(StrTest, Repr) {
    struct {
        const char *self;
        bool is_bytes;
        const char *expected;
    } cases[] = {
        {"it's \"x\"", false, "'it\\'s \"x\"'"},
        {"it's", false, "\"it's\""},
        {"say \"x\"", false, "'say \"x\"'"},
        {"\\\t\n\r\x01\x7f", false, "'\\\\\\t\\n\\r\\x01\\x7f'"},
        {"\xc2\xa0|\xc2\xad|\xc2\xa1", false, "'\\xa0|\\xad|\xc2\xa1'"},
        {"\xe2\x80\xa8|\xe2\x80\x80|\xe2\x80\x8f|\xe2\x80\x90", false, "'\\u2028|\\u2000|\\u200f|\xe2\x80\x90'"},
        {"\xc3\xa9", false, "'\xc3\xa9'"},
        {"\xef\xbf\xbf|\xf0\x9f\xbf\xbf|\xf0\x9f\x98\x80", false, "'\\uffff|\\U0001ffff|\xf0\x9f\x98\x80'"},
        {"\xe9", true, "b'\\xe9'"},
        {"it's", true, "b\"it's\""},
        {"\\'\"\t\x7f ~", true, "b'\\\\\\'\"\\t\\x7f ~'"},
    };
    for (const auto &c : cases) {
        std::string got = outcome([&] { return c.is_bytes ? bytes_of(c.self) : text(c.self); });
        EXPECT_EQ(got, c.expected) << c.self;
    }
}

// PRINT_STR leaves the text of a str bare but still gives bytes the b'' form; PRINT_RAW gives the
// bytes themselves, even an \xff that is not UTF-8. PRINT_JSON uses double quotes, writes the
// control characters 0x01 and 0x1f with four hex digits, and lets \xc3\xa9 and the slash through
// unchanged.
TEST_F(StrTest, StrAndJsonForms) {
    struct {
        const char *self;
        bool is_bytes;
        gk_print_kind_t kind;
        const char *expected;
    } cases[] = {
        {"a'\n\xc3\xa9", false, PRINT_STR, "a'\n\xc3\xa9"},
        {"a\"\\\n\r\t\x01\x1f\xc3\xa9/", false, PRINT_JSON, "\"a\\\"\\\\\\n\\r\\t\\u0001\\u001f\xc3\xa9/\""},
        {"ab", true, PRINT_STR, "b'ab'"},
        {"a\xff", true, PRINT_RAW, "a\xff"},
        {"\"", true, PRINT_JSON, "\"\\\"\""},
    };
    for (const auto &c : cases) {
        std::string got;
        EXPECT_EQ(raised([&] {
            gk_obj_t o = c.is_bytes ? bytes_of(c.self) : text(c.self);
            string_sink_t sink;
            gk_obj_print_helper(&sink.print, o, c.kind);
            got = sink.text;
        }), GK_OBJ_NULL);
        EXPECT_EQ(got, c.expected) << c.self;
    }
}

// Calls a type with positional arguments (and optional keyword pairs).
gk_obj_t construct(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    // make_new is taken straight from the type's slot, without a call on the type object. args
    // holds n_args positionals and after them n_kw pairs of name and value.
    return GK_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

TEST_F(StrTest, Construction) {
    // Both helpers take up to 4 arguments, which the row with four None values uses in full to go
    // past the limit of 3.
    auto str_of = [](std::vector<A> args) {
        return outcome([&] {
            gk_obj_t argv[4];
            for (size_t i = 0; i < args.size(); i++) {
                argv[i] = args[i].make();
            }
            return construct(&gk_type_str, args.size(), 0, argv);
        });
    };
    auto bytes_from = [](std::vector<A> args) {
        return outcome([&] {
            gk_obj_t argv[4];
            for (size_t i = 0; i < args.size(); i++) {
                argv[i] = args[i].make();
            }
            return construct(&gk_type_bytes, args.size(), 0, argv);
        });
    };
    EXPECT_EQ(str_of({}), "''");
    EXPECT_EQ(str_of({A::integer(-5)}), "'-5'");
    // Without an encoding, str() of bytes gives the repr as text. That text contains single
    // quotes, so its own repr comes in double quotes.
    EXPECT_EQ(str_of({A::bytes("ab")}), "\"b'ab'\"");
    EXPECT_EQ(str_of({A::list({A::str("a")})}), "\"['a']\"");
    EXPECT_EQ(str_of({A::bytes("h\xc3\xa9"), A::str("utf-8")}), "'h\xc3\xa9'");
    EXPECT_EQ(str_of({A::bytes("\xc3"), A::str("utf-8")}), "!UnicodeError: ");
    EXPECT_EQ(str_of({A::integer(1), A::str("utf-8")}), "!TypeError: object with buffer protocol required");
    EXPECT_EQ(str_of({A::none(), A::none(), A::none(), A::none()}), "!TypeError: function expected at most 3 arguments, got 4");
    EXPECT_EQ(bytes_from({}), "b''");
    // An integer is a count of zero bytes, while a list or tuple gives the byte values. So 3 makes
    // three zero bytes and -1 is an invalid count, and inside a sequence 255 is the last value
    // accepted.
    EXPECT_EQ(bytes_from({A::integer(3)}), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(bytes_from({A::integer(-1)}), "!ValueError: ");
    EXPECT_EQ(bytes_from({A::str("x")}), "!TypeError: string argument without an encoding");
    EXPECT_EQ(bytes_from({A::str("\xc3\xa9"), A::str("utf-8")}), "b'\\xc3\\xa9'");
    EXPECT_EQ(bytes_from({A::integer(3), A::integer(1)}), "!TypeError: wrong number of arguments");
    EXPECT_EQ(bytes_from({A::list({A::integer(1), A::integer(255)})}), "b'\\x01\\xff'");
    EXPECT_EQ(bytes_from({A::tuple({A::integer(256)})}), "!ValueError: bytes value out of range");
    EXPECT_EQ(bytes_from({A::list({A::integer(-1)})}), "!ValueError: bytes value out of range");
    EXPECT_EQ(bytes_from({A::bytes("xy")}), "b'xy'");
    EXPECT_EQ(bytes_from({A::none()}), "!TypeError: 'NoneType' object isn't iterable");
    std::string got = outcome([] {
        gk_obj_t argv[2] = {GK_OBJ_NEW_QSTR(qstr_from_str("encoding")), text("utf-8")};
        return construct(&gk_type_bytes, 0, 1, argv);
    });
    EXPECT_EQ(got, "!NotImplementedError: keyword argument(s) not implemented - use normal args instead");
}

TEST_F(StrTest, ConversionsShareData) {
    const uint8_t *b_data = nullptr, *s_data = nullptr, *s2_data = nullptr;
    gk_obj_t same = GK_OBJ_NULL, b = GK_OBJ_NULL;
    EXPECT_EQ(raised([&] {
        // The casts below read a gk_obj_str_t, so the str made from these bytes must be a heap
        // object and not a qstr. That holds as long as this text is not among the interned names.
        b = bytes_of("not interned text");
        gk_obj_t args[2] = {b, GK_OBJ_NEW_QSTR(GK_QSTR_utf_hyphen_8)};
        gk_obj_t s = construct(&gk_type_str, 2, 0, args);
        args[0] = s;
        // args is reused: slot 0 holds b, then s, then b again, while the encoding stays in slot
        // 1. The path is bytes to str to bytes, and all three objects must point at one block of
        // data.
        gk_obj_t b2 = construct(&gk_type_bytes, 2, 0, args);
        args[0] = b;
        // With n_args at 1 the encoding left in slot 1 is not part of the call. bytes(b) gives
        // back b itself, not a copy, which the comparison with `same` confirms.
        same = construct(&gk_type_bytes, 1, 0, args);
        b_data = gk_obj_cast<gk_obj_str_t>(b)->data;
        s_data = gk_obj_cast<gk_obj_str_t>(s)->data;
        s2_data = gk_obj_cast<gk_obj_str_t>(b2)->data;
        EXPECT_EQ(gk_obj_str_get_hash(s), gk_obj_str_get_hash(b));
    }), GK_OBJ_NULL);
    EXPECT_EQ(b_data, s_data);
    EXPECT_EQ(s_data, s2_data);
    EXPECT_EQ(same, b);

    // Text inside another heap block would not keep that block alive, so it
    // is copied rather than shared.
    const uint8_t *inner = nullptr, *converted = nullptr;
    std::string text_of;
    EXPECT_EQ(raised([&] {
        // The test holds the block itself (the str alone would not keep it).
        uint8_t *volatile block = static_cast<uint8_t *>(m_malloc(32));
        // Six bytes: the five letters and their terminator, placed 4 bytes into the 32-byte block.
        // The str's data is therefore not the start of an allocation.
        memcpy(block + 4, "inner", 6);
        gk_obj_str_t *s = gk_obj_malloc(gk_obj_str_t, &gk_type_str);
        s->data = inner = block + 4;
        s->len = 5;
        gk_obj_t args[2] = {GK_OBJ_FROM_PTR(s), GK_OBJ_NEW_QSTR(GK_QSTR_utf_hyphen_8)};
        gk_obj_t b = construct(&gk_type_bytes, 2, 0, args);
        converted = gk_obj_cast<gk_obj_str_t>(b)->data;
        text_of = repr(b);
        // block is read once more after the conversion, and the pointer is volatile, so the
        // compiler has to keep it until here. Without that the block might be collected before its
        // text had been copied.
        EXPECT_NE(block, nullptr);
    }), GK_OBJ_NULL);
    EXPECT_NE(converted, inner);
    EXPECT_EQ(text_of, "b'inner'");
}

TEST_F(StrTest, HashAndInterning) {
    // A heap copy of an interned name hashes and compares like the name.
    bool equal = false;
    gk_obj_t heap = GK_OBJ_NULL, looked_up = GK_OBJ_NULL, h1 = GK_OBJ_NULL, h2 = GK_OBJ_NULL;
    EXPECT_EQ(raised([&] {
        // gk_obj_new_str_copy makes a heap object even for a name that is interned, whereas text()
        // finds the name. That gives two forms of one word to compare.
        heap = gk_obj_new_str_copy(&gk_type_str, reinterpret_cast<const uint8_t *>("print"), 5);
        looked_up = text("print");
        h1 = gk_unary_op(GK_UNARY_OP_HASH, heap);
        h2 = gk_unary_op(GK_UNARY_OP_HASH, GK_OBJ_NEW_QSTR(GK_QSTR_print));
        // Compared both ways round, since the heap string on the left and the qstr on the left are
        // different cases for the comparison.
        equal = gk_obj_equal(heap, GK_OBJ_NEW_QSTR(GK_QSTR_print)) && gk_obj_equal(GK_OBJ_NEW_QSTR(GK_QSTR_print), heap);
    }), GK_OBJ_NULL);
    EXPECT_FALSE(gk_obj_is_qstr(heap));
    EXPECT_EQ(looked_up, GK_OBJ_NEW_QSTR(GK_QSTR_print)); // new text is looked up among the names
    EXPECT_EQ(h1, h2);
    // Pins the value itself: the hash operation returns qstr_hash as a small int, and the heap
    // form gives the same number.
    EXPECT_EQ(h1, GK_OBJ_NEW_SMALL_INT(qstr_hash(GK_QSTR_print)));
    EXPECT_TRUE(equal);
    // Unequal hashes decide at once; equal hashes fall back to the bytes.
    size_t ha = 0, hb = 0;
    bool eq_ab = true, eq_aa = false;
    EXPECT_EQ(raised([&] {
        gk_obj_t a = text("some heap text a");
        gk_obj_t b = text("some heap text b");
        // The same 16 bytes as a, but a separate object, so the comparison can't be settled by
        // identity.
        gk_obj_t a2 = gk_obj_new_str_copy(&gk_type_str, reinterpret_cast<const uint8_t *>("some heap text a"), 16);
        ha = gk_obj_str_get_hash(a);
        hb = gk_obj_str_get_hash(b);
        eq_ab = gk_obj_str_equal(a, b);
        eq_aa = gk_obj_str_equal(a, a2);
    }), GK_OBJ_NULL);
    EXPECT_NE(ha, hb);
    EXPECT_FALSE(eq_ab);
    EXPECT_TRUE(eq_aa);
    // A string from a builder whose text is interned is the interned string.
    gk_obj_t from_vstr = GK_OBJ_NULL;
    EXPECT_EQ(raised([&] {
        vstr_t v;
        vstr_init(&v, 4);
        vstr_add_str(&v, "len");
        from_vstr = gk_obj_new_str_from_vstr(&v);
    }), GK_OBJ_NULL);
    EXPECT_EQ(from_vstr, GK_OBJ_NEW_QSTR(GK_QSTR_len));
}

// "abcdefgh" times 0x20000000 would need 8 * 2^29 = 2^32 bytes and is refused. Counts of zero and
// below give an empty value of the same type. Ordering goes by unsigned byte: "b" is above "abc",
// and 0xff is above "a", where a signed char would put it below. A prefix is less than the longer
// text. str and bytes may be tested for equality, giving False, but adding them or searching for
// one in the other raises. 98 in b"abc" looks for the byte b.
TEST_F(StrTest, Operators) {
    struct {
        const char *name;
        gk_binary_op_t op;
        A lhs, rhs;
        const char *expected;
    } cases[] = {
        {"concat", GK_BINARY_OP_ADD, A::str("ab"), A::str("\xc3\xa9"), "'ab\xc3\xa9'"},
        {"concat bytes", GK_BINARY_OP_ADD, A::bytes("ab"), A::bytes("c"), "b'abc'"},
        {"str + bytes", GK_BINARY_OP_ADD, A::str("ab"), A::bytes("c"), "!TypeError: unsupported types for __add__: 'str', 'bytes'"},
        {"bytes + str", GK_BINARY_OP_ADD, A::bytes("ab"), A::str("c"), "!TypeError: unsupported types for __add__: 'bytes', 'str'"},
        {"repeat", GK_BINARY_OP_MULTIPLY, A::str("ab"), A::integer(3), "'ababab'"},
        {"reflected repeat", GK_BINARY_OP_MULTIPLY, A::integer(2), A::bytes("x"), "b'xx'"},
        {"repeat zero", GK_BINARY_OP_MULTIPLY, A::str("ab"), A::integer(0), "''"},
        {"repeat negative", GK_BINARY_OP_MULTIPLY, A::bytes("ab"), A::integer(-2), "b''"},
        {"repeat overflow", GK_BINARY_OP_MULTIPLY, A::str("abcdefgh"), A::integer(0x20000000), "!OverflowError: small int overflow"},
        {"repeat by str", GK_BINARY_OP_MULTIPLY, A::str("ab"), A::str("x"), "!TypeError: unsupported types for __mul__: 'str', 'str'"},
        {"in", GK_BINARY_OP_IN, A::str("\xc3\xa9"), A::str("a\xc3\xa9"), "True"},
        {"empty in", GK_BINARY_OP_IN, A::str(""), A::str("abc"), "True"},
        {"not in", GK_BINARY_OP_IN, A::str("x"), A::str("abc"), "False"},
        {"str in bytes", GK_BINARY_OP_IN, A::str("a"), A::bytes("abc"), "!TypeError: can't convert 'str' object to bytes implicitly"},
        {"bytes in str", GK_BINARY_OP_IN, A::bytes("a"), A::str("abc"), "!TypeError: can't convert 'bytes' object to str implicitly"},
        {"int in str", GK_BINARY_OP_IN, A::integer(1), A::str("abc"), "!TypeError: can't convert 'int' object to str implicitly"},
        {"int in bytes", GK_BINARY_OP_IN, A::integer(98), A::bytes("abc"), "True"},
        {"less", GK_BINARY_OP_LESS, A::str("ab"), A::str("abc"), "True"},
        {"less by byte", GK_BINARY_OP_LESS, A::str("b"), A::str("abc"), "False"},
        {"bytes unsigned", GK_BINARY_OP_MORE, A::bytes("\xff"), A::bytes("a"), "True"},
        {"less equal", GK_BINARY_OP_LESS_EQUAL, A::str("ab"), A::str("ab"), "True"},
        {"more equal", GK_BINARY_OP_MORE_EQUAL, A::str("a"), A::str("ab"), "False"},
        {"equal", GK_BINARY_OP_EQUAL, A::str("ab"), A::str("ab"), "True"},
        {"str == bytes", GK_BINARY_OP_EQUAL, A::str("ab"), A::bytes("ab"), "False"},
        {"str < int", GK_BINARY_OP_LESS, A::str("a"), A::integer(1), "!TypeError: unsupported types for __lt__: 'str', 'int'"},
    };
    for (const auto &c : cases) {
        bool valid = true;
        std::string got = outcome([&] { return gk_binary_op(c.op, c.lhs.make(), c.rhs.make()); }, &valid);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(valid) << c.name;
    }
    // Adding an empty operand returns the other operand itself.
    gk_obj_t x = GK_OBJ_NULL, r1 = GK_OBJ_NULL, r2 = GK_OBJ_NULL;
    EXPECT_EQ(raised([&] {
        x = bytes_of("xyz");
        // The empty constant stands on the left, then on the right. The checks below compare
        // identity: a fresh copy of x would be equal to it but would fail them.
        r1 = gk_binary_op(GK_BINARY_OP_ADD, GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj), x);
        r2 = gk_binary_op(GK_BINARY_OP_ADD, x, GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj));
    }), GK_OBJ_NULL);
    EXPECT_EQ(r1, x);
    EXPECT_EQ(r2, x);
}

TEST(Utf8Test, FourByteStepsMeetEveryAlignment) {
    // Counting and checking go four bytes at a time: put a character of each
    // length, and each kind of fault, at every offset of ASCII text of every
    // length up to 13, and compare with a byte-by-byte reading.
    const std::string chars[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    // In order: a continuation byte with no lead; two-, three- and four-byte sequences cut short;
    // a byte that never occurs in UTF-8; and a lead byte followed by an ASCII character.
    const std::string faults[] = {"\x80", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xff", "\xc3("};
    for (size_t n = 0; n <= 13; n++) {
        // `at` runs up to and including n, so the character is tried from before the first letter
        // to after the last: 14 places for n = 13. The n letters and this one character make the n
        // + 1 expected below.
        for (size_t at = 0; at <= n; at++) {
            for (const std::string &c : chars) {
                std::string text = std::string(at, 'a') + c + std::string(n - at, 'b');
                const uint8_t *p = reinterpret_cast<const uint8_t *>(text.data());
                EXPECT_TRUE(utf8_check(p, text.size())) << n << " " << at;
                EXPECT_EQ(utf8_charlen(p, text.size()), n + 1) << n << " " << at;
            }
            for (const std::string &f : faults) {
                // Faults at the end too: a lead byte cut short by the length.
                std::string text = std::string(at, 'a') + f + std::string(f == "\xc3(" ? n - at : 0, 'b');
                // The other faults stand at the very end with no letters after them. "\xc3("
                // brings its own wrong follower, so it stays a fault with letters behind it and is
                // tried in the middle too.
                const uint8_t *p = reinterpret_cast<const uint8_t *>(text.data());
                EXPECT_FALSE(utf8_check(p, text.size())) << n << " " << at << " " << testing::PrintToString(f);
            }
        }
    }
    // Continuation bytes counted across a whole word and a tail.
    const uint8_t accents[] = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    EXPECT_EQ(utf8_charlen(accents, 10), 5u);
    // Nine bytes cut the last character after its lead byte. The count is still 5, because the
    // lead bytes are what is counted; utf8_charlen doesn't check the text.
    EXPECT_EQ(utf8_charlen(accents, 9), 5u);
}

TEST(Utf8Test, CheckAndWalk) {
    struct {
        const char *bytes;
        size_t len;
        bool valid;
        size_t chars;
    } cases[] = {
        {"", 0, true, 0},
        {"abc", 3, true, 3},
        {"a\xc3\xa9", 3, true, 2},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", 7, true, 2},
        {"\xc0\x80", 2, true, 1},          // overlong forms are not checked
        {"\xed\xa0\x80", 3, true, 1},      // nor are surrogates
        {"\xf7\xbf\xbf\xbf", 4, true, 1},  // nor the top of the 4-byte range
        {"\x80", 1, false, 1},
        {"a\xc3", 2, false, 1},
        {"\xc3(", 2, false, 2},
        {"\xe2\x82", 2, false, 1},
        {"\xe2\x82(", 3, false, 2},
        {"\xf0\x9f\x98", 3, false, 1},
        {"\xf8\x88\x80\x80\x80", 5, false, 1},
        {"\xff", 1, false, 1},
        {"\xc3\xa9\xa9", 3, false, 1},
    };
    for (const auto &c : cases) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.bytes);
        EXPECT_EQ(utf8_check(p, c.len), c.valid) << testing::PrintToString(std::string(c.bytes, c.len));
        if (c.valid) {
            EXPECT_EQ(utf8_charlen(p, c.len), c.chars);
        }
    }
    // The characters take 1 + 2 + 3 + 4 = 10 bytes, so after four steps p is at the terminator,
    // text + 10. One step back lands on text + 6, the start of the four-byte character, and three
    // characters lie before that point, hence index 3.
    const uint8_t text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    const uint8_t *p = text;
    unichar expected[] = {'a', 0xe9, 0x20ac, 0x1f600};
    for (unichar e : expected) {
        EXPECT_EQ(utf8_get_char(p), e);
        p = utf8_next_char(p);
    }
    EXPECT_EQ(p, text + sizeof(text) - 1);
    EXPECT_EQ(utf8_prev_char(p), text + 6);
    EXPECT_EQ(utf8_ptr_to_index(text, text + 6), 3u);
}

TEST(Utf8Test, CharacterClasses) {
    // The upper half, 0x80 to 0xff, is included. There each class must be false and both case
    // mappings must leave the value alone, so accented Latin-1 letters don't count as letters
    // here.
    for (unichar c = 0; c < 0x100; c++) {
        // Tab to carriage return is 9 to 13, which also takes in line feed, vertical tab and form
        // feed.
        bool space = c == ' ' || (c >= '\t' && c <= '\r');
        bool digit = c >= '0' && c <= '9';
        bool upper = c >= 'A' && c <= 'Z';
        bool lower = c >= 'a' && c <= 'z';
        bool xdigit = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(unichar_isspace(c), space) << c;
        EXPECT_EQ(unichar_isdigit(c), digit) << c;
        EXPECT_EQ(unichar_isupper(c), upper) << c;
        EXPECT_EQ(unichar_islower(c), lower) << c;
        EXPECT_EQ(unichar_isalpha(c), upper || lower) << c;
        EXPECT_EQ(unichar_isxdigit(c), xdigit) << c;
        EXPECT_EQ(unichar_isident(c), upper || lower || digit || c == '_') << c;
        EXPECT_EQ(unichar_tolower(c), upper ? c + 32 : c) << c;
        EXPECT_EQ(unichar_toupper(c), lower ? c - 32 : c) << c;
        if (xdigit) {
            // std::stoi throws when it finds no digit to convert, so the xdigit guard is needed
            // before it can serve as the reference value.
            EXPECT_EQ(unichar_xdigit_value(c), unsigned(std::stoi(std::string(1, char(c)), nullptr, 16))) << c;
        }
    }
}

TEST_F(StrTest, FindSubbytes) {
    const uint8_t *h = reinterpret_cast<const uint8_t *>("abcabc");
    const uint8_t *bc = reinterpret_cast<const uint8_t *>("bc");
    // The last argument is the direction. In abcabc, bc starts at 1 and 4: direction 1 finds the
    // first, -1 the last. An empty needle matches where the search begins, which is h going
    // forward and h + 6, one past the last byte, going backward. A needle longer than the haystack
    // gives nullptr.
    EXPECT_EQ(find_subbytes(h, 6, bc, 2, 1), h + 1);
    EXPECT_EQ(find_subbytes(h, 6, bc, 2, -1), h + 4);
    EXPECT_EQ(find_subbytes(h, 6, bc, 0, 1), h);
    EXPECT_EQ(find_subbytes(h, 6, bc, 0, -1), h + 6);
    EXPECT_EQ(find_subbytes(h, 1, bc, 2, 1), nullptr);
    EXPECT_EQ(find_subbytes(h, 0, bc, 0, -1), h);
    // Every haystack over {a, b} up to 7 bytes and every needle up to 3,
    // against std::string's find and rfind; both are held in blocks of their
    // exact size so a read past either end shows under the sanitizers.
    for (unsigned hn = 0; hn <= 7; hn++) {
        // Each bit picks one letter, bit 0 the first: hbits = 2 with hn = 3 gives "aba". Lengths 0
        // to 7 make 255 haystacks, and with the 15 needles that is 3825 pairs, each searched in
        // both directions.
        for (unsigned hbits = 0; hbits < (1u << hn); hbits++) {
            std::string hay;
            for (unsigned i = 0; i < hn; i++) {
                hay += (hbits >> i) & 1 ? 'b' : 'a';
            }
            for (unsigned nn = 0; nn <= 3; nn++) {
                for (unsigned nbits = 0; nbits < (1u << nn); nbits++) {
                    std::string needle;
                    for (unsigned i = 0; i < nn; i++) {
                        needle += (nbits >> i) & 1 ? 'b' : 'a';
                    }
                    // new[] of 0 bytes still gives a distinct pointer.
                    std::unique_ptr<uint8_t[]> hv(new uint8_t[hn]), nv(new uint8_t[nn]);
                    memcpy(hv.get(), hay.data(), hn);
                    memcpy(nv.get(), needle.data(), nn);
                    const uint8_t *hp = hv.get(), *np = nv.get();
                    // For an empty needle std::string gives 0 from find and hn from rfind, in line
                    // with the h and h + 6 cases above.
                    size_t fwd = hay.find(needle), back = hay.rfind(needle);
                    const uint8_t *got_fwd = find_subbytes(hp, hn, np, nn, 1);
                    const uint8_t *got_back = find_subbytes(hp, hn, np, nn, -1);
                    EXPECT_EQ(got_fwd == nullptr ? std::string::npos : size_t(got_fwd - hp), fwd) << hay << " " << needle;
                    EXPECT_EQ(got_back == nullptr ? std::string::npos : size_t(got_back - hp), back) << hay << " " << needle;
                }
            }
        }
    }
}

// Random format strings: mostly well-formed fields with random parts, plus
// stray braces and percent signs. The result is a value or a raised
// exception, never a crash, and every string produced is valid UTF-8. The
// seed is fixed, so the run is repeatable.
TEST_F(StrTest, RandomFormatsNeverBreak) {
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        // The low 8 bits are dropped because they are the least random part of such a generator:
        // with an odd multiplier and an odd increment the lowest bit just alternates.
        return (state >> 8) % n;
    };
    auto pick = [&](std::initializer_list<const char *> choices) {
        // A choice that is repeated in the list is more likely: in the sign list the empty string
        // stands three times out of six, so about half the specifiers have no sign.
        return std::string(choices.begin()[next(uint32_t(choices.size()))]);
    };
    auto spec_part = [&] {
        // The parts follow the order of the format grammar: fill and alignment, sign, "#", "0",
        // width, grouping, precision, type. Each of them may be empty. The mixture also gives
        // combinations that must be refused, such as a sign with 'c'. One fill character is two
        // bytes long.
        return pick({"", "<", ">", "^", "=", "*<", "\xc3\xa9>"}) + pick({"", "", "", "+", "-", " "}) + pick({"", "#"}) +
               pick({"", "0"}) + pick({"", "1", "7", "12"}) + pick({"", ",", "_"}) + pick({"", ".", ".0", ".2", ".9"}) +
               pick({"", "", "", "b", "c", "c", "d", "e", "f", "g", "n", "o", "s", "s", "x", "X", "%", "q"});
    };
    auto field = [&](bool modulo) -> std::string {
        // The key "(" is not closed by itself, "*" and ".*" take their numbers from the arguments,
        // and an empty last part leaves the conversion character to the next piece or to nothing.
        if (modulo) {
            return "%" + pick({"", "(a)", "(b)", "("}) + pick({"", "-", "+", " ", "#", "0", "-0"}) +
                   pick({"", "5", "*", "12"}) + pick({"", ".", ".*", ".1", ".3"}) +
                   pick({"s", "r", "c", "d", "i", "u", "x", "X", "o", "e", "f", "g", "%", "y", "\xc3\xa9", ""});
        }
        // "0.x" asks for an attribute, "z" is a name that isn't passed, and "!" and "!x" are bad
        // conversions. About two fields in three get a specifier, and one in eight lacks its
        // closing brace.
        return "{" + pick({"", "", "", "1", "2", "a", "z", "0.x"}) + pick({"", "", "", "", "!r", "!s", "!x", "!"}) +
               (next(3) ? ":" + spec_part() : "") + (next(8) ? "}" : "");
    };
    for (int round = 0; round < 3000; round++) {
        bool use_modulo = next(2) == 1;
        std::string fmt;
        // next(3) / 2 is 0, 0 or 1, so about two formats in three have one piece and the rest have
        // two.
        for (uint32_t k = 1 + next(3) / 2; k > 0; k--) {
            fmt += next(4) ? field(use_modulo) : pick({"x", "\xc3\xa9", "{", "}", "{{", "}}", "%", "%%"});
        }
        // Decides the values and, for %, the shape of the operand: 0 is a bare integer, 1 a dict
        // with the key a, 2 a tuple of three.
        uint32_t choice = next(3);
        bool valid = true;
        std::string got = outcome(
            [&] {
                // 0x1e9 is above 0x7f, so a 'c' conversion has to encode it in two bytes, while 65
                // takes one. In the accented text a precision of 2 falls inside a character, which
                // must not be split.
                gk_obj_t items[3] = {GK_OBJ_NEW_SMALL_INT(choice == 0 ? 0x1e9 : 65), gk_obj_new_str_from_cstr("t\xc3\xa9xt"),
                                     choice == 2 ? gk_obj_new_str_from_cstr("\xc3\xa9") : gk_const_none};
                gk_obj_t f = gk_obj_new_str(fmt.data(), fmt.size());
                if (use_modulo) {
                    gk_obj_t d = gk_obj_new_dict(1);
                    gk_obj_dict_store(d, GK_OBJ_NEW_QSTR(qstr_from_str("a")), items[0]);
                    gk_obj_t args = choice == 0 ? items[0] : choice == 1 ? d : gk_obj_new_tuple(3, items);
                    return gk_binary_op(GK_BINARY_OP_MODULO, f, args);
                }
                // Four positionals, counting the format itself, and one pair. Here a is the
                // accented text, not the integer it is in the % case.
                gk_obj_t argv[6] = {f, items[0], items[1], items[2], GK_OBJ_NEW_QSTR(qstr_from_str("a")), items[1]};
                return gk_call_function_n_kw(method_of(f, "format"), 4, 1, argv);
            },
            &valid);
        EXPECT_TRUE(valid) << fmt;
        // rfind at position 0 is a prefix test. Other errors are acceptable here, but a
        // UnicodeError would mean that formatting had put together bytes which are not valid text.
        EXPECT_NE(got.rfind("!UnicodeError", 0), 0u) << fmt << " made invalid text";
    }
}

} // namespace
