// Dictionaries, sets and deques through their public operations. Printed
// forms are what scripts see, including the slot order of plain dicts and
// sets that the table layout implies.
#include <deque>
#include <random>

#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

// Drives the interpreter's dict, OrderedDict, set, frozenset and deque types through constructors,
// operators, subscripts and methods called by name, then compares the printed text or the returned
// object with literals. The small builders below turn C++ values into interpreter objects; since
// printing a plain dict or set follows table slots, the order in which they insert is part of what
// a test expects. Errors are caught as "Type: message" text, so a raise becomes an ordinary string
// comparison. Objects are compared as handles, which checks identity or small-integer value, not
// deep equality. The deque tests end with a random run held against a std::deque model.
class DictSetTest : public CoreTest {};

gk_obj_t s(const char *text) {
    return gk_obj_new_str(text, strlen(text));
}

gk_obj_t pair(gk_obj_t a, gk_obj_t b) {
    gk_obj_t items[2] = {a, b};
    return gk_obj_new_tuple(2, items);
}

gk_obj_t list_of(std::initializer_list<gk_obj_t> items) {
    return gk_obj_new_list(items.size(), items.begin());
}

// Pairs are stored one at a time in the order given, so that order decides which key gets its
// preferred slot and which is displaced. A repeated key overwrites the earlier value.
gk_obj_t dict_of(std::initializer_list<std::pair<gk_obj_t, gk_obj_t>> pairs,
    const gk_obj_type_t *type = &gk_type_dict) {
    gk_obj_t dict = construct(type);
    for (auto &p : pairs) {
        gk_obj_subscr(dict, p.first, p.second);
    }
    return dict;
}

// Takes at most 16 values, the size of the stack array. They go through a list, so the constructor
// adds them in the listed order; no values means an empty list is passed, not a missing argument.
gk_obj_t set_of(std::initializer_list<gk_int_t> values, const gk_obj_type_t *type = &gk_type_set) {
    gk_obj_t items[16];
    size_t n = 0;
    for (gk_int_t v : values) {
        items[n++] = i(v);
    }
    return construct(type, {gk_obj_new_list(n, items)});
}

TEST_F(DictSetTest, ConstructionAndUpdate) {
    // Both keys prefer slot 1 of the two-slot table: 1 takes it and 3 is pushed to slot 0, hence
    // the order 3, 1 printed further down.
    gk_obj_t d = construct(&gk_type_dict, {list_of({pair(i(1), i(2)), pair(i(3), i(4))})});
    EXPECT_EQ(gk_obj_len(d), i(2));
    EXPECT_EQ(to_text(construct(&gk_type_dict, {}, {{"a", i(1)}})), "{'a': 1}");
    gk_obj_t three[3] = {i(1), i(2), i(3)};
    gk_obj_t triple = gk_obj_new_tuple(3, three);
    EXPECT_EQ(raise_text([&] { construct(&gk_type_dict, {list_of({triple})}); }),
        "ValueError: dict update sequence has wrong length");
    // The first element is a valid pair, so the error comes from the second one, which cannot be
    // iterated at all. That differs from the triple above, which iterates but has the wrong
    // length.
    EXPECT_EQ(raise_text([&] { construct(&gk_type_dict, {list_of({pair(i(1), i(2)), i(5)})}); }),
        "TypeError: 'int' object isn't iterable");
    // dict(d) re-inserts in d's slot order, so a different layout results.
    gk_obj_t copy = construct(&gk_type_dict, {d});
    EXPECT_EQ(to_text(d), "{3: 4, 1: 2}");
    EXPECT_EQ(to_text(copy), "{1: 2, 3: 4}");
    // Equality looks at keys and values, not at slots: the two dicts have just printed differently
    // and still compare equal.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, copy, d), gk_const_true);
    // One update call takes both a sequence of pairs and keywords: 3 is overwritten with 30 and x
    // is added.
    call(copy, "update", {list_of({pair(i(3), i(30))})}, {{"x", i(5)}});
    EXPECT_EQ(gk_obj_dict_get(copy, i(3)), i(30));
    EXPECT_EQ(gk_obj_dict_get(copy, q("x")), i(5));
    // The right operand of | may be a list of pairs. Key 1 sits in slot 1 and key 2 in slot 0, so
    // 2 prints first.
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_OR, dict_of({{i(1), s("a")}}), list_of({pair(i(2), s("b"))}))),
        "{2: 'b', 1: 'a'}");
    gk_obj_t in_place = dict_of({{i(1), s("a")}});
    // Comparing the result handle with in_place shows that |= returns the same object, and the
    // value from the right side wins for a shared key.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_INPLACE_OR, in_place, dict_of({{i(1), s("z")}})), in_place);
    EXPECT_EQ(to_text(in_place), "{1: 'z'}");
}

TEST_F(DictSetTest, PlainDictsPrintInSlotOrder) {
    // 1 and 9 fill both slots of the first table; 3 grows it to 4 slots and
    // the old slots are re-inserted in order: 9 (slot 0) lands in slot 1, 1
    // collides and goes to slot 2, then 3 takes slot 3.
    gk_obj_t d = dict_of({{i(1), s("a")}, {i(9), s("b")}});
    EXPECT_EQ(to_text(d), "{9: 'b', 1: 'a'}");
    gk_obj_subscr(d, i(3), s("c"));
    EXPECT_EQ(to_text(d), "{9: 'b', 1: 'a', 3: 'c'}");
    // copy() keeps the table slot for slot, so the order too.
    EXPECT_EQ(to_text(call(d, "copy")), "{9: 'b', 1: 'a', 3: 'c'}");
    // popitem on a plain dict removes the entry in the lowest filled slot, here 9, although 1 was
    // inserted first. The views below then show the two that remain.
    EXPECT_EQ(to_text(call(d, "popitem")), "(9, 'b')");
    EXPECT_EQ(to_text(call(d, "keys")), "dict_keys([1, 3])");
    EXPECT_EQ(to_text(call(d, "values")), "dict_values(['a', 'c'])");
    EXPECT_EQ(to_text(call(d, "items")), "dict_items([(1, 'a'), (3, 'c')])");
    // With four slots 9 goes to slot 1, 1 collides and moves to slot 2, and 3 takes slot 3.
    EXPECT_EQ(to_text(set_of({9, 1, 3})), "{9, 1, 3}");  // a set starts with 4 slots
    EXPECT_EQ(to_text(set_of({}, &gk_type_set)), "set()");
    EXPECT_EQ(to_text(set_of({}, &gk_type_frozenset)), "frozenset()");
    EXPECT_EQ(to_text(set_of({2}, &gk_type_frozenset)), "frozenset({2})");
}

TEST_F(DictSetTest, AccessMethods) {
    gk_obj_t d = dict_of({{q("k"), i(1)}});
    EXPECT_EQ(call(d, "get", {q("k")}), i(1));
    EXPECT_EQ(call(d, "get", {q("nope")}), gk_const_none);
    EXPECT_EQ(call(d, "get", {q("nope"), i(7)}), i(7));
    EXPECT_EQ(call(d, "setdefault", {q("k"), i(9)}), i(1));
    // setdefault on an absent key also inserts it; the pop of "n" further down relies on that
    // entry.
    EXPECT_EQ(call(d, "setdefault", {q("n"), i(9)}), i(9));
    EXPECT_EQ(call(d, "pop", {q("missing"), i(0)}), i(0));
    // Cutting the text to the 8 characters of "KeyError" checks the exception type and leaves the
    // message open.
    EXPECT_EQ(raise_text([&] { call(d, "pop", {q("missing")}); }).substr(0, 8), "KeyError");
    EXPECT_EQ(call(d, "pop", {q("n")}), i(9));
    // The third argument of gk_obj_subscr selects the operation: GK_OBJ_SENTINEL loads,
    // GK_OBJ_NULL deletes, and another object is stored. Both load and delete of the key popped
    // above must raise.
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(d, q("n"), GK_OBJ_SENTINEL); }).substr(0, 8), "KeyError");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(d, q("n"), GK_OBJ_NULL); }).substr(0, 8), "KeyError");
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, q("k"), d), gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, q("k"), call(d, "keys")), gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(1), call(d, "values")), gk_const_true);
    call(d, "clear");
    EXPECT_EQ(raise_text([&] { call(d, "popitem"); }), "KeyError: pop from empty dict");
    EXPECT_EQ(gk_obj_is_true(d), false);
    // fromkeys is called through the instance cleared above. Key 1 takes slot 1 and key 2 slot 0,
    // so 2 prints first.
    EXPECT_EQ(to_text(call(d, "fromkeys", {list_of({i(1), i(2)}), i(0)})), "{2: 0, 1: 0}");
    // A values view can be hashed while a keys view cannot. Just the kind of the result is
    // checked, because the number itself is not fixed.
    gk_obj_t values = call(d, "values");
    EXPECT_TRUE(gk_obj_is_small_int(gk_unary_op(GK_UNARY_OP_HASH, values)));
    EXPECT_EQ(raise_text([&] { gk_unary_op(GK_UNARY_OP_HASH, call(d, "keys")); }),
        "TypeError: unsupported type for __hash__: 'dict_view'");
    EXPECT_EQ(raise_text([&] { gk_unary_op(GK_UNARY_OP_HASH, d); }),
        "TypeError: unsupported type for __hash__: 'dict'");
}

TEST_F(DictSetTest, OrderedDict) {
    gk_obj_t od = construct(&gk_type_ordereddict, {}, {{"a", i(1)}, {"b", i(2)}});
    EXPECT_EQ(to_text(od), "OrderedDict({'a': 1, 'b': 2})");
    call(od, "move_to_end", {q("a")});
    EXPECT_EQ(to_text(od), "OrderedDict({'b': 2, 'a': 1})");
    // last=False moves the key to the front, which undoes the previous move.
    call(od, "move_to_end", {q("a")}, {{"last", gk_const_false}});
    EXPECT_EQ(to_text(od), "OrderedDict({'a': 1, 'b': 2})");
    EXPECT_EQ(raise_text([&] { call(od, "move_to_end", {q("zz")}); }).substr(0, 8), "KeyError");
    // The method can be looked up on a plain dict as well, so the refusal comes from its own check
    // of self, not from a failed attribute lookup.
    EXPECT_EQ(raise_text([&] { call(dict_of({}), "move_to_end", {q("a")}); }),
        "TypeError: self must be of type OrderedDict, not dict");
    // Unlike a plain dict, an OrderedDict gives up its last entry.
    EXPECT_EQ(to_text(call(od, "popitem")), "('b', 2)");
    EXPECT_EQ(to_text(od), "OrderedDict({'a': 1})");
    // An OrderedDict on the left compares unordered with a plain dict; a
    // plain dict on the left is never equal to an OrderedDict.
    gk_obj_t plain = dict_of({{q("a"), i(1)}});
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, od, plain), gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, plain, od), gk_const_false);
    // Between two OrderedDicts order counts, so the same pairs in reverse are unequal; the plain
    // dicts below, built in opposite orders, are equal.
    gk_obj_t ab = construct(&gk_type_ordereddict, {}, {{"a", i(1)}, {"b", i(2)}});
    gk_obj_t ba = construct(&gk_type_ordereddict, {}, {{"b", i(2)}, {"a", i(1)}});
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, ab, ba), gk_const_false);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, dict_of({{q("a"), i(1)}, {q("b"), i(2)}}),
                  dict_of({{q("b"), i(2)}, {q("a"), i(1)}})),
        gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, plain, dict_of({{q("a"), i(2)}})), gk_const_false);
}

std::string to_json(gk_obj_t o) {
    string_sink sink;
    // The copied base printer still carries the pointer to sink, so output lands in sink.text. The
    // base is passed from inside json because the separators sit beside it; they have no spaces,
    // giving "a":null.
    gk_print_ext_t json = {sink.print, ",", ":"};
    gk_obj_print_helper(&json.base, o, PRINT_JSON);
    return sink.text;
}

TEST_F(DictSetTest, JsonPrintingQuotesKeysThatAreNotStrings) {
    gk_obj_t none = gk_const_none;
    gk_obj_t d = construct(&gk_type_ordereddict);
    gk_obj_subscr(d, q("a"), gk_const_none);
    // The key True must come out as the quoted string "true", since JSON keys are strings, and the
    // tuple inside the list prints as a JSON array.
    gk_obj_subscr(d, gk_const_true, list_of({gk_const_false, gk_obj_new_tuple(1, &none)}));
    EXPECT_EQ(to_json(d), "{\"a\":null,\"true\":[false,[null]]}");
}

const gk_rom_map_elem_t fixed_table[] = {
    {GK_ROM_QSTR(GK_QSTR_value), GK_ROM_INT(1)},
};
GK_DEFINE_CONST_DICT(fixed_dict, fixed_table);

// Each operation that would change the constant table must raise a TypeError with no message,
// while loading from it works. An exact match with "TypeError" also proves the message is empty.
TEST_F(DictSetTest, FixedDictsRefuseChanges) {
    gk_obj_t d = GK_OBJ_FROM_PTR(&fixed_dict);
    EXPECT_EQ(gk_obj_subscr(d, q("value"), GK_OBJ_SENTINEL), i(1));
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(d, q("x"), i(2)); }), "TypeError");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(d, q("value"), GK_OBJ_NULL); }), "TypeError");
    const char *methods[] = {"clear", "popitem"};
    for (const char *method : methods) {
        EXPECT_EQ(raise_text([&] { call(d, method); }), "TypeError") << method;
    }
    EXPECT_EQ(raise_text([&] { call(d, "pop", {q("value")}); }), "TypeError");
    // The key is absent, so setdefault would have to insert it.
    EXPECT_EQ(raise_text([&] { call(d, "setdefault", {q("y")}); }), "TypeError");
    EXPECT_EQ(raise_text([&] { call(d, "update", {}, {{"y", i(1)}}); }), "TypeError");
    // A copy is an ordinary, changeable dictionary.
    gk_obj_t copy = call(d, "copy");
    gk_obj_subscr(copy, q("x"), i(2));
    EXPECT_EQ(to_text(copy), "{'value': 1, 'x': 2}");
}

TEST_F(DictSetTest, SetComparisonsAndHashes) {
    struct row {
        gk_binary_op_t op;
        gk_obj_t lhs, rhs;
        bool expected;
    };
    // The operands stay reachable for the collector because the whole table is a local array on
    // the machine stack. The rows cover proper and improper subsets, and equality between set and
    // frozenset in both directions.
    const row rows[] = {
        {GK_BINARY_OP_LESS, set_of({1, 2}), set_of({1, 2, 3}), true},
        {GK_BINARY_OP_LESS, set_of({1, 2}), set_of({1, 2}), false},
        {GK_BINARY_OP_LESS_EQUAL, set_of({1, 2}), set_of({1, 2}), true},
        {GK_BINARY_OP_MORE, set_of({1, 2, 3}), set_of({3}), true},
        {GK_BINARY_OP_MORE_EQUAL, set_of({1}), set_of({3}), false},
        {GK_BINARY_OP_EQUAL, set_of({1}), set_of({1}, &gk_type_frozenset), true},
        {GK_BINARY_OP_EQUAL, set_of({1}, &gk_type_frozenset), set_of({1}), true},
        {GK_BINARY_OP_EQUAL, set_of({1}), set_of({2}), false},
    };
    for (const row &r : rows) {
        EXPECT_EQ(gk_binary_op(r.op, r.lhs, r.rhs), gk_obj_new_bool(r.expected))
            << to_text(r.lhs) << " op " << int(r.op) << " " << to_text(r.rhs);
    }
    // Equal frozensets must hash alike whatever order their elements were given in, or they could
    // not serve as interchangeable dict keys.
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, set_of({1, 2}, &gk_type_frozenset)),
        gk_unary_op(GK_UNARY_OP_HASH, set_of({2, 1}, &gk_type_frozenset)));
    EXPECT_EQ(raise_text([&] { gk_unary_op(GK_UNARY_OP_HASH, set_of({1})); }),
        "TypeError: unsupported type for __hash__: 'set'");
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_LESS, set_of({1}), list_of({i(1)})); }),
        "TypeError: unsupported types for __lt__: 'set', 'list'");
    // A frozenset with |= makes a new object; a set changes in place.
    gk_obj_t frozen = set_of({1}, &gk_type_frozenset);
    gk_obj_t grown = gk_binary_op(GK_BINARY_OP_INPLACE_OR, frozen, set_of({2}));
    EXPECT_NE(grown, frozen);
    EXPECT_EQ(to_text(frozen), "frozenset({1})");
    EXPECT_EQ(to_text(grown), "frozenset({1, 2})");
    gk_obj_t set = set_of({1});
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_INPLACE_OR, set, set_of({2})), set);
    EXPECT_EQ(to_text(set), "{1, 2}");
}

TEST_F(DictSetTest, SetOperatorsAndMethods) {
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_OR, set_of({1}), set_of({2}))), "{1, 2}");
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_AND, set_of({1, 2, 3}), set_of({3, 2, 7}))), "{2, 3}");
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_SUBTRACT, set_of({1, 2, 3}), set_of({2}))), "{1, 3}");
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_XOR, set_of({1, 2}), set_of({2, 3}))), "{1, 3}");
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_AND, set_of({1, 2}, &gk_type_frozenset), set_of({2}))),
        "frozenset({2})");
    gk_obj_t set = set_of({1, 2, 3});
    // The argument is the receiver itself. The result is a new set, so the original still holds 1,
    // 2 and 3 for the calls below.
    EXPECT_EQ(to_text(call(set, "difference", {set})), "set()");
    // Several iterables are subtracted in one call: 1 goes through the first, 3 through the
    // second.
    EXPECT_EQ(to_text(call(set, "difference", {list_of({i(1)}), list_of({i(3)})})), "{2}");
    EXPECT_EQ(to_text(call(set, "intersection", {list_of({i(3), i(9)})})), "{3}");
    // 4 maps to slot 0 of the four-slot table, the one still free, so it prints ahead of 1, 2 and
    // 3.
    EXPECT_EQ(to_text(call(set, "union", {list_of({i(4)})})), "{4, 1, 2, 3}");
    EXPECT_EQ(call(set, "issubset", {list_of({i(1), i(2), i(3), i(4)})}), gk_const_true);
    EXPECT_EQ(call(set, "issuperset", {list_of({i(1), i(5)})}), gk_const_false);
    EXPECT_EQ(call(set, "isdisjoint", {list_of({i(5)})}), gk_const_true);
    // From here on the set changes in place and each step builds on the last. 3 is present and is
    // removed; 4 is absent and is added in slot 0.
    call(set, "symmetric_difference_update", {list_of({i(3), i(4)})});
    EXPECT_EQ(to_text(set), "{4, 1, 2}");
    call(set, "intersection_update", {list_of({i(4), i(2)})});
    EXPECT_EQ(to_text(set), "{4, 2}");
    // discard ignores a missing element, while remove raises for the same one.
    call(set, "discard", {i(99)});
    EXPECT_EQ(raise_text([&] { call(set, "remove", {i(99)}); }), "KeyError: 99");
    // pop takes the lowest filled slot.
    EXPECT_EQ(call(set, "pop"), i(4));
    // Subtracting the set from itself must empty it even though it is being read and changed at
    // once; 2 was the last element left.
    call(set, "difference_update", {set});
    EXPECT_EQ(raise_text([&] { call(set, "pop"); }), "KeyError: pop from empty set");
    EXPECT_EQ(call(set_of({5}), "__contains__", {i(5)}), gk_const_true);
    EXPECT_EQ(raise_text([&] { call(set_of({1}, &gk_type_frozenset), "add", {i(2)}); }),
        "AttributeError: 'frozenset' object has no attribute 'add'");
}

// The arguments are an empty iterable, the maximum length and the flags. The length is required,
// as the last check of the size test shows.
gk_obj_t deque_of(gk_int_t maxlen, gk_int_t flags = 0) {
    return construct(&gk_type_deque, {gk_const_empty_tuple, i(maxlen), i(flags)});
}

// Copies the deque into a list by iterating it, which leaves the deque unchanged, so tests can
// look at it between operations.
std::string contents(gk_obj_t deque) {
    return to_text(construct(&gk_type_list, {deque}));
}

TEST_F(DictSetTest, DequeDropsOrRaisesWhenFull) {
    // Without the flag a full deque drops from the opposite end: appending 3 loses 1 and gives [2,
    // 3], then adding 0 on the left loses 3 and gives [0, 2].
    gk_obj_t d = deque_of(2);
    for (gk_int_t k = 1; k <= 3; k++) {
        call(d, "append", {i(k)});
    }
    EXPECT_EQ(contents(d), "[2, 3]");
    call(d, "appendleft", {i(0)});
    EXPECT_EQ(contents(d), "[0, 2]");
    EXPECT_EQ(gk_obj_subscr(d, i(-1), GK_OBJ_SENTINEL), i(2));
    gk_obj_subscr(d, i(0), i(7));
    EXPECT_EQ(contents(d), "[7, 2]");
    // With flag 1 a full deque raises at either end and stays as it was.
    gk_obj_t strict = deque_of(2, 1);
    // Exactly as many items as the deque can hold go in without an error; it is the next one that
    // raises.
    call(strict, "extend", {list_of({i(1), i(2)})});
    EXPECT_EQ(raise_text([&] { call(strict, "append", {i(3)}); }), "IndexError: full");
    EXPECT_EQ(raise_text([&] { call(strict, "appendleft", {i(0)}); }), "IndexError: full");
    EXPECT_EQ(contents(strict), "[1, 2]");
    EXPECT_EQ(gk_obj_len(strict), i(2));
    EXPECT_EQ(call(strict, "pop"), i(2));
    EXPECT_EQ(call(strict, "popleft"), i(1));
    EXPECT_EQ(raise_text([&] { call(strict, "popleft"); }), "IndexError: empty");
    EXPECT_EQ(raise_text([&] { call(strict, "pop"); }), "IndexError: empty");
    EXPECT_EQ(gk_obj_is_true(strict), false);
    // maxlen 0 keeps nothing.
    gk_obj_t none_kept = deque_of(0);
    call(none_kept, "append", {i(1)});
    call(none_kept, "appendleft", {i(1)});
    EXPECT_EQ(contents(none_kept), "[]");
}

TEST_F(DictSetTest, RandomDequeOperationsMatchABoundedModel) {
    // The fixed seed makes every run repeat the same sequence. The model stores plain integers, so
    // no interpreter object is hidden from the collector in a std:: container.
    std::mt19937 rng(5);
    for (gk_int_t maxlen : {1, 2, 5}) {
        for (gk_int_t flags : {0, 1}) {
            gk_obj_t d = deque_of(maxlen, flags);
            std::deque<gk_int_t> model;
            for (gk_int_t step = 0; step < 300; step++) {
                unsigned action = rng() % 4;
                // Taken before the operation, because whether an append must raise depends on the
                // state it starts from.
                bool full = model.size() == size_t(maxlen);
                // Stays null if the call raises, since the assignment inside the protected body is
                // then never reached.
                gk_obj_t popped = GK_OBJ_NULL;
                std::string error = raise_text([&] {
                    const char *methods[] = {"append", "appendleft", "pop", "popleft"};
                    if (action < 2) {
                        call(d, methods[action], {i(step)});
                    } else {
                        popped = call(d, methods[action]);
                    }
                });
                // Must run before the model is popped below, while its end still holds the
                // expected value.
                if (action >= 2 && !model.empty()) {
                    EXPECT_EQ(popped, i(action == 2 ? model.back() : model.front()));
                }
                if (action < 2) {
                    // In strict mode a refused append leaves the model alone, so the contents
                    // check below also proves that the deque did not change.
                    if (full && flags) {
                        EXPECT_EQ(error, "IndexError: full");
                    } else if (action == 0) {
                        model.push_back(step);
                        // The model briefly holds maxlen + 1 items and then loses one at the end
                        // opposite the insertion, as the deque should.
                        if (model.size() > size_t(maxlen)) {
                            model.pop_front();
                        }
                    } else {
                        model.push_front(step);
                        if (model.size() > size_t(maxlen)) {
                            model.pop_back();
                        }
                    }
                } else if (model.empty()) {
                    EXPECT_EQ(error, "IndexError: empty");
                } else if (action == 2) {
                    model.pop_back();
                } else {
                    model.pop_front();
                }
                // Builds the text a list prints as: a model of 4 and 7 gives "[4, 7]", an empty
                // one "[]".
                std::string expected = "[";
                for (size_t k = 0; k < model.size(); k++) {
                    expected += (k ? ", " : "") + std::to_string(model[k]);
                }
                // A fatal assertion, because after one mismatch the model and the deque are out of
                // step and later comparisons would mean nothing.
                ASSERT_EQ(contents(d), expected + "]") << "maxlen " << maxlen << " flags " << flags << " step " << step;
            }
        }
    }
}

TEST_F(DictSetTest, DequeWrapsAndChecksItsSize) {
    gk_obj_t d = deque_of(3);
    // Popping after k = 0, 3, 6 and 9 keeps moving the start of the deque around its storage.
    // After k = 4 it holds 2, 3, 4; k = 5 drops 2; k = 9 gives 7, 8, 9 and the last popleft leaves
    // [8, 9].
    for (gk_int_t k = 0; k < 10; k++) {
        call(d, "append", {i(k)});
        if (k % 3 == 0) {
            call(d, "popleft");
        }
    }
    EXPECT_EQ(contents(d), "[8, 9]");
    EXPECT_EQ(raise_text([&] { deque_of(-1); }), "ValueError");
    // The largest small integer passes the sign check but cannot be allocated, so the failure is a
    // MemoryError, not a ValueError.
    EXPECT_EQ(raise_text([&] { deque_of(GK_SMALL_INT_MAX); }).substr(0, 11), "MemoryError");
    // Index 3 lies beyond the two items held, and it equals maxlen as well.
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(d, i(3), GK_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(d, i(0), GK_OBJ_NULL); }),
        "TypeError: 'deque' object doesn't support item deletion");
    EXPECT_EQ(raise_text([&] { construct(&gk_type_deque, {gk_const_empty_tuple}); }),
        "TypeError: function missing 1 required positional arguments");
}

} // namespace
