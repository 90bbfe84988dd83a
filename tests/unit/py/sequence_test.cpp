// Lists, tuples, ranges and slices through their public operations: growth
// and shrinking of the list array, slice load/store/delete, sorting, the
// comparisons, search, and the range arithmetic near the ends of the
// machine-word range. Expected results are written as the repr a script
// would print.
#include <random>
#include <vector>

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

// The tests build small sequences with the helpers below, act on them through the generic
// operators or by calling methods by name, and compare the printed result. A single subscript
// entry point serves loads, stores and deletes, chosen by its third argument. Slicing is checked
// twice, by hand-written rows and by random cases against a model built on std::vector. Further
// groups use callbacks that change a list while it is being sorted or searched; those callbacks
// find their list through file-level variables, which a test must set before it starts the
// operation.
class SequenceTest : public CoreTest {};

// Builds the list by appending, so its capacity follows the growth rule for appends and may be
// larger than its length.
gk_obj_t list_of(std::initializer_list<gk_int_t> values) {
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    for (gk_int_t v : values) {
        gk_obj_list_append(list, i(v));
    }
    return list;
}

gk_obj_t tuple_of_objs(std::initializer_list<gk_obj_t> values) {
    return gk_obj_new_tuple(values.size(), values.begin());
}

// The buffer has room for 16 items and the loop does not check it, so callers must stay within
// that number.
gk_obj_t tuple_of(std::initializer_list<gk_int_t> values) {
    gk_obj_t items[16];
    size_t n = 0;
    for (gk_int_t v : values) {
        items[n++] = i(v);
    }
    return gk_obj_new_tuple(n, items);
}

// A slice with None written as `none`.
constexpr gk_int_t none = INT32_MIN;
// INT32_MIN stands for None, so a bound with that exact value cannot be written through this
// helper. Bounds go through gk_obj_new_int, which takes any word, not just those in the small-int
// range.
gk_obj_t slice(gk_int_t start, gk_int_t stop, gk_int_t step = none) {
    auto word = [](gk_int_t v) { return v == none ? gk_const_none : gk_obj_new_int(v); };
    return gk_obj_new_slice(word(start), word(stop), word(step));
}

// The sentinel as third argument selects a load. The same call deletes when given a null object
// and stores when given any other value, so the argument must not be dropped or swapped.
gk_obj_t load(gk_obj_t seq, gk_obj_t index) {
    return gk_obj_subscr(seq, index, GK_OBJ_SENTINEL);
}

// Reads the capacity of the item array, which is not the number of items; the cast requires that
// the object really is a list.
size_t alloc_of(gk_obj_t list) {
    return gk_obj_cast<gk_obj_list_t>(list)->alloc;
}

// Records the capacity only when it changes during nine appends: 4 for the first item, 8 at the
// fifth, 16 at the ninth. Shrinking lags behind: with eight items left the array stays at 16, and
// only at seven does it drop to 8. That gap keeps alternating appends and pops at the boundary
// from resizing every time.
TEST_F(SequenceTest, ListArrayDoublesOnAppendAndHalvesOnPop) {
    gk_obj_t list = list_of({});
    std::vector<size_t> allocs;
    for (gk_int_t k = 0; k < 9; k++) {
        gk_obj_list_append(list, i(k));
        if (allocs.empty() || allocs.back() != alloc_of(list)) {
            allocs.push_back(alloc_of(list));
        }
    }
    EXPECT_EQ(allocs, (std::vector<size_t>{4, 8, 16}));
    call(list, "pop");
    EXPECT_EQ(alloc_of(list), 16u);
    call(list, "pop");
    EXPECT_EQ(alloc_of(list), 8u);
    EXPECT_EQ(to_text(list), "[0, 1, 2, 3, 4, 5, 6]");
    // Slots past the length stay cleared for the collector.
    gk_obj_list_t *raw = gk_obj_cast<gk_obj_list_t>(list);
    // Seven items occupy an array of eight, so index 7 is the one spare slot. A stale pointer
    // there would keep the popped object alive.
    EXPECT_EQ(raw->items[7], GK_OBJ_NULL);
    call(list, "clear");
    EXPECT_EQ(alloc_of(list), 4u);
    EXPECT_EQ(to_text(list), "[]");
}

// Negative bounds count from the end and are then clamped, with limits that depend on the
// direction. For 10::-3 over four items the start is clamped to 3, giving indices 3 and 0. For
// :-5:-1 the stop becomes -5 + 4 = -1, which lies before the first item, so the walk reaches index
// 0.
TEST_F(SequenceTest, SliceLoadsFollowTheNormalisation) {
    struct row {
        gk_int_t start, stop, step;
        const char *expected;
    };
    const row rows[] = {
        {none, none, -1, "[3, 2, 1, 0]"},
        {3, 0, -2, "[3, 1]"},
        {0, 3, -1, "[]"},
        {-3, none, none, "[1, 2, 3]"},
        {1, 100, 2, "[1, 3]"},
        {-100, 2, none, "[0, 1]"},
        {3, 1, none, "[]"},
        {none, -5, -1, "[3, 2, 1, 0]"},
        {10, none, -3, "[3, 0]"},
    };
    gk_obj_t list = list_of({0, 1, 2, 3});
    gk_obj_t tuple = tuple_of({0, 1, 2, 3});
    for (const row &r : rows) {
        gk_obj_t s = slice(r.start, r.stop, r.step);
        EXPECT_EQ(to_text(load(list, s)), r.expected) << to_text(s);
        // Tuples take only step 1, so the other rows are skipped for them. The outer brackets are
        // cut off to share the expected text. This works because no step-1 row yields exactly one
        // item, which a tuple would print with a trailing comma.
        if (r.step == none || r.step == 1) {
            std::string as_tuple = to_text(load(tuple, s));
            EXPECT_EQ(as_tuple.substr(1, as_tuple.size() - 2), std::string(r.expected).substr(1, strlen(r.expected) - 2));
        }
    }
    EXPECT_EQ(raise_text([&] { load(list, slice(none, none, 0)); }), "ValueError: slice step cannot be zero");
    EXPECT_EQ(raise_text([&] { load(tuple, slice(none, none, 2)); }),
        "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(to_text(call(slice(1, none), "indices", {i(5)})), "(1, 5, 1)");
    // In a result of indices, a stop of -1 with a negative step means "before the first item".
    // Feeding it back into a slice would read it as the last item instead.
    EXPECT_EQ(to_text(call(slice(none, none, -1), "indices", {i(5)})), "(4, -1, -1)");
}

// Walks one list through a growing store, a delete, a shrinking store and a store of itself. The
// empty slice 1:1 replaces nothing and so inserts at index 1: [5, 3] becomes 5, then 5 and 3, then
// the old tail 3.
TEST_F(SequenceTest, SliceAssignmentReplacesDeletesAndCopiesItself) {
    gk_obj_t list = list_of({1, 2, 3});
    gk_obj_subscr(list, slice(1, 2), list_of({7, 8, 9}));
    EXPECT_EQ(to_text(list), "[1, 7, 8, 9, 3]");
    // Three items replace one in a list of three, which needs five slots. The array grows to
    // exactly that and not to a doubled size as with append.
    EXPECT_EQ(alloc_of(list), 5u);
    gk_obj_subscr(list, slice(1, 3), GK_OBJ_NULL);
    EXPECT_EQ(to_text(list), "[1, 9, 3]");
    gk_obj_subscr(list, slice(0, 2), tuple_of({5}));
    EXPECT_EQ(to_text(list), "[5, 3]");
    // The source is the list itself: copied before the tail moves.
    gk_obj_subscr(list, slice(1, 1), list);
    EXPECT_EQ(to_text(list), "[5, 5, 3, 3]");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(list, slice(none, none, 2), list_of({0, 0})); }),
        "NotImplementedError");
    EXPECT_EQ(raise_text([&] { gk_obj_subscr(list, slice(0, 1), i(4)); }),
        "TypeError: object 'int' isn't a tuple or list");
    // Both rejected stores must leave the list as it was, so the step and the type of the source
    // have to be checked before items are moved.
    EXPECT_EQ(to_text(list), "[5, 5, 3, 3]");
}

// Slice bounds as scripts expect them (clamped, negative from the end), for
// the model below.
struct model_slice {
    int64_t start, stop, step;
};
// With a positive step both bounds lie in 0..len and select a half-open interval. With a negative
// step they lie in -1..len-1, so that -1 can stand for the place before the first item. For len 4,
// start 10, no stop and step -3 the result is 3, -1, -3.
model_slice adjust(int64_t len, gk_int_t start, gk_int_t stop, gk_int_t step_in) {
    int64_t step = step_in == none ? 1 : step_in;
    auto clamp = [&](gk_int_t v, int64_t dflt, int64_t low, int64_t high) -> int64_t {
        // An omitted bound returns its default at once, skipping the adjustment for negative
        // values. Otherwise the default stop of -1 for a backward walk would be turned into len -
        // 1.
        if (v == none) {
            return dflt;
        }
        // The length is added just once; a value still below the range is left to the clamp. With
        // len 4, -100 becomes -96 and then 0 for a forward slice.
        int64_t x = v < 0 ? v + len : v;
        return x < low ? low : x > high ? high : x;
    };
    if (step > 0) {
        return {clamp(start, 0, 0, len), clamp(stop, len, 0, len), step};
    }
    return {clamp(start, len - 1, -1, len - 1), clamp(stop, -1, -1, len - 1), step};
}

// Has to produce the same text as a list of ints printed by the runtime, separators and brackets
// included, because the comparison is made on strings.
std::string model_repr(const std::vector<int64_t> &items) {
    std::string text = "[";
    for (size_t k = 0; k < items.size(); k++) {
        text += (k ? ", " : "") + std::to_string(items[k]);
    }
    return text + "]";
}

// Each round builds a list and an equal vector, computes the expected slice from the model and
// compares; for step 1 it goes on to a slice store. The constant seed makes the sequence of cases
// repeatable, so a failure can be run again, and the message prints the slice and the original
// items.
TEST_F(SequenceTest, RandomSlicesMatchAModelOfTheBounds) {
    std::mt19937 rng(11);
    // One bound in four is None; the others run from -8 to 8. With lists of zero to eight items
    // this covers bounds inside, on and beyond either end.
    auto bound = [&]() -> gk_int_t { return rng() % 4 == 0 ? none : gk_int_t(rng() % 17) - 8; };
    for (int round = 0; round < 400; round++) {
        std::vector<int64_t> model(rng() % 9);
        gk_obj_t list = gk_obj_new_list(0, nullptr);
        for (size_t k = 0; k < model.size(); k++) {
            model[k] = int64_t(k) * 10;
            gk_obj_list_append(list, i(gk_int_t(k) * 10));
        }
        gk_int_t start = bound(), stop = bound();
        // Steps run from -3 to 3. A zero would raise, which has its own check elsewhere, so it is
        // replaced by None here.
        gk_int_t step = rng() % 3 == 0 ? none : gk_int_t(rng() % 7) - 3;
        if (step == 0) {
            step = none;
        }
        model_slice m = adjust(int64_t(model.size()), start, stop, step);
        std::vector<int64_t> expected;
        // The direction of the comparison follows the sign of the step. Thanks to the clamping,
        // the index k stays inside the vector for both directions, and an empty list never enters
        // the loop.
        for (int64_t k = m.start; m.step > 0 ? k < m.stop : k > m.stop; k += m.step) {
            expected.push_back(model[k]);
        }
        gk_obj_t s = slice(start, stop, step);
        ASSERT_EQ(to_text(load(list, s)), model_repr(expected)) << to_text(s) << " of " << model_repr(model);
        // The list rejects a slice store with any other step, so only the load can be compared in
        // those rounds.
        if (m.step != 1) {
            continue;
        }
        // Step-1 assignment from a list, a tuple or the list itself.
        std::vector<int64_t> source(rng() % 5);
        // Source items start at 100 while the list holds multiples of 10 up to 70, so a misplaced
        // item can be recognised in the failure text.
        gk_obj_t value = gk_obj_new_list(0, nullptr);
        for (size_t k = 0; k < source.size(); k++) {
            source[k] = 100 + int64_t(k);
            gk_obj_list_append(value, i(100 + gk_int_t(k)));
        }
        unsigned kind = rng() % 3;
        if (kind == 1) {
            value = construct(&gk_type_tuple, {value});
        } else if (kind == 2) {
            // For self-assignment the expected source is the model as it was before the store,
            // which matches a runtime that copies the items first. Reading the list while its tail
            // moves would give something else.
            value = list;
            source = model;
        }
        // If the stop lies before the start, nothing is replaced and the source is inserted at the
        // start. For the slice 3:1 on four items, lo and hi are both 3.
        int64_t lo = m.start, hi = m.stop < m.start ? m.start : m.stop;
        std::vector<int64_t> after(model.begin(), model.begin() + lo);
        after.insert(after.end(), source.begin(), source.end());
        after.insert(after.end(), model.begin() + hi, model.end());
        gk_obj_subscr(list, s, value);
        ASSERT_EQ(to_text(list), model_repr(after)) << to_text(s) << " = kind " << kind << " of " << model_repr(model);
    }
}

// The steps build on each other, so their order matters. An insert position is clamped at both
// ends, and -1 means before the last item: after 0 and 4 are added, 9 lands between 3 and 4. The
// start argument of index may be negative as well: -5 on five items is 0, so the 4 at the front is
// found.
TEST_F(SequenceTest, ListMethods) {
    gk_obj_t list = list_of({1, 2, 3});
    call(list, "insert", {i(-10), i(0)});
    call(list, "insert", {i(10), i(4)});
    call(list, "insert", {i(-1), i(9)});
    EXPECT_EQ(to_text(list), "[0, 1, 2, 3, 9, 4]");
    call(list, "remove", {i(9)});
    call(list, "reverse");
    EXPECT_EQ(to_text(list), "[4, 3, 2, 1, 0]");
    EXPECT_EQ(call(list, "index", {i(2)}), i(2));
    EXPECT_EQ(call(list, "index", {i(4), i(-5), i(3)}), i(0));
    EXPECT_EQ(raise_text([&] { call(list, "index", {i(4), i(1)}); }), "ValueError: object not in sequence");
    // Extending a list with itself must take the length before it grows, or it would never end.
    // The five items become ten, so 3 is counted twice.
    call(list, "extend", {list});
    EXPECT_EQ(call(list, "count", {i(3)}), i(2));
    EXPECT_EQ(call(list, "pop", {i(0)}), i(4));
    EXPECT_EQ(to_text(call(list, "copy")), "[3, 2, 1, 0, 4, 3, 2, 1, 0]");
    EXPECT_EQ(raise_text([&] { call(list_of({}), "pop"); }), "IndexError: pop from empty list");
    EXPECT_EQ(raise_text([&] { call(list_of({1}), "pop", {i(5)}); }), "IndexError: index out of range");
    EXPECT_EQ(raise_text([&] { load(list, q("a")); }), "TypeError: list indices must be integers, not str");
    EXPECT_EQ(to_text(construct(&gk_type_list, {tuple_of({1, 2})})), "[1, 2]");
}

// The longer list has repeated values and negative numbers in no particular order. The mixed list
// needs just one comparison, between 1 and 'a', so the failure comes in the middle of the sort.
TEST_F(SequenceTest, SortIsTheSharedQuicksort) {
    gk_obj_t list = list_of({3, 1, 2});
    call(list, "sort", {}, {{"reverse", gk_const_true}});
    EXPECT_EQ(to_text(list), "[3, 2, 1]");
    gk_obj_t longer = list_of({5, -3, 8, 0, 8, -1, 7, 2, 2, 9, -6, 4});
    call(longer, "sort");
    EXPECT_EQ(to_text(longer), "[-6, -3, -1, 0, 2, 2, 4, 5, 7, 8, 8, 9]");
    gk_obj_t mixed = list_of({1});
    gk_obj_list_append(mixed, q("a"));
    EXPECT_EQ(raise_text([&] { call(mixed, "sort"); }), "TypeError: unsupported types for __lt__: 'int', 'str'");
    EXPECT_EQ(to_text(mixed), "[1, 'a']"); // an error leaves every item in the list
}

// A key function that empties the list it is sorting.
gk_obj_t sorted_list;
// Changes the list during the key call and leaves one foreign item in it. The negated key reverses
// the order, so a finished sort can be told from an untouched list.
gk_obj_t clearing_key(gk_obj_t item) {
    gk_obj_list_clear(sorted_list);
    gk_obj_list_append(sorted_list, i(99));
    return gk_unary_op(GK_UNARY_OP_NEGATIVE, item);
}
GK_DEFINE_CONST_FUN_OBJ_1(clearing_key_obj, clearing_key);

// The list variable has to be set before the sort starts, since the key function reads it. The 99
// appended by the key function must be gone afterwards: the sorted items replace whatever the
// callback left behind, even though the call ends with an error.
TEST_F(SequenceTest, KeyFunctionThatChangesTheListIsReported) {
    gk_obj_t list = list_of({1, 4, 2, 8, 5, 7});
    sorted_list = list;
    EXPECT_EQ(raise_text([&] { call(list, "sort", {}, {{"key", GK_OBJ_FROM_PTR(&clearing_key_obj)}}); }),
        "ValueError: list modified during sort");
    // The sort ran on the detached array; the list has its items back, sorted.
    EXPECT_EQ(to_text(list), "[8, 7, 5, 4, 2, 1]");
}

// An item type whose equality test clears the list being searched (as a
// user __eq__ may) and then answers "equal".
struct clearer_t {
    // The common object header comes first, so a pointer to this struct can be used as an object
    // pointer. The type needs no data of its own.
    gk_obj_base_t base;
};
gk_obj_t searched_list;
// Null for the other operators means "not implemented", so only equality has the side effect. The
// list is emptied before the answer is returned, which means that the caller's view of its length
// and items is out of date when it sees True.
gk_obj_t clearer_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    if (op != GK_BINARY_OP_EQUAL) {
        return GK_OBJ_NULL;
    }
    gk_obj_list_clear(searched_list);
    return gk_const_true;
}
GK_DEFINE_CONST_OBJ_TYPE(clearer_type, GK_QSTR_object, GK_TYPE_FLAG_NONE, binary_op, clearer_binary_op);

gk_obj_t new_clearer() {
    return GK_OBJ_FROM_PTR(gk_obj_malloc(clearer_t, &clearer_type));
}

// The list has six items, all of which would compare equal, yet count must return 1: the first
// comparison empties the list, and a loop that rereads the length stops there. A loop that kept
// the old length would go on reading slots that were cleared or freed. For remove, deleting the
// match must cope with a list that is already empty.
TEST_F(SequenceTest, SearchesRereadTheListAfterEachComparison) {
    gk_obj_t items[6];
    for (gk_obj_t &item : items) {
        item = new_clearer();
    }
    // The probe is a separate object, so a match by identity is impossible and the equality slot
    // has to be called.
    gk_obj_t probe = new_clearer();
    struct row {
        const char *method;
        gk_obj_t expected;
    };
    const row rows[] = {{"index", i(0)}, {"count", i(1)}, {"remove", gk_const_none}};
    for (const row &r : rows) {
        gk_obj_t list = gk_obj_new_list(6, items);
        searched_list = list;
        gk_obj_t result = GK_OBJ_NULL;
        // An empty text means that nothing was raised. The result is captured by reference because
        // raise_text returns only the text.
        EXPECT_EQ(raise_text([&] { result = call(list, r.method, {probe}); }), "") << r.method;
        EXPECT_EQ(result, r.expected) << r.method;
        EXPECT_EQ(gk_obj_cast<gk_obj_list_t>(list)->len, 0u) << r.method;
    }
    gk_obj_t list = gk_obj_new_list(6, items);
    gk_obj_t others[6];
    for (gk_obj_t &item : others) {
        item = new_clearer();
    }
    searched_list = list;
    // The first pair compares as equal but empties the left list, so it now has no items against
    // six on the right. The comparison must notice this and answer False.
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, list, gk_obj_new_list(6, others)), gk_const_false);
}

// Sequences are ordered by the first differing item, and length decides only when one is a prefix
// of the other. So [1, 3] < [1, 2, 3] is False because 3 is greater than 2, whatever the lengths.
// Items are compared by value, which makes 2 equal to 2.0 inside a tuple.
TEST_F(SequenceTest, Comparisons) {
    struct row {
        gk_binary_op_t op;
        gk_obj_t lhs, rhs;
        bool expected;
    };
    const row rows[] = {
        {GK_BINARY_OP_LESS, list_of({1, 2}), list_of({1, 2, 3}), true},
        {GK_BINARY_OP_MORE_EQUAL, list_of({1, 2}), list_of({1, 2}), true},
        {GK_BINARY_OP_MORE, list_of({1, 2}), list_of({1, 2}), false},
        {GK_BINARY_OP_LESS, list_of({1, 3}), list_of({1, 2, 3}), false},
        {GK_BINARY_OP_EQUAL, list_of({1}), tuple_of({1}), false},
        {GK_BINARY_OP_EQUAL, tuple_of({1, 2}), tuple_of({1, 2}), true},
        {GK_BINARY_OP_LESS_EQUAL, tuple_of({2}), tuple_of({1, 5}), false},
        {GK_BINARY_OP_EQUAL, tuple_of({1, 2}), tuple_of_objs({i(1), gk_obj_new_float(2.0f)}), true},
    };
    for (const row &r : rows) {
        EXPECT_EQ(gk_binary_op(r.op, r.lhs, r.rhs), gk_obj_new_bool(r.expected))
            << to_text(r.lhs) << " op " << int(r.op) << " " << to_text(r.rhs);
    }
    // Equality between a list and a tuple simply answers False, whereas ordering them has no
    // meaning and raises.
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_LESS, list_of({1}), tuple_of({1})); }),
        "TypeError: unsupported types for __lt__: 'list', 'tuple'");
}

// Some checks compare object words and not text, because identity is the point: an in-place add
// must return the same list, building a tuple from a tuple returns its argument, and empty tuples
// from different paths are all the one shared object.
TEST_F(SequenceTest, OperatorsAndPrinting) {
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_ADD, list_of({1}), list_of({2, 3}))), "[1, 2, 3]");
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_MULTIPLY, list_of({1, 2}), i(3))), "[1, 2, 1, 2, 1, 2]");
    // A negative repeat count is treated as zero and gives an empty list instead of an error or a
    // huge size.
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_MULTIPLY, list_of({1, 2}), i(-3))), "[]");
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_MULTIPLY, tuple_of({1, 2}), i(0)), gk_const_empty_tuple);
    gk_obj_t list = list_of({1});
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_INPLACE_ADD, list, tuple_of({2, 3})), list);
    EXPECT_EQ(to_text(list), "[1, 2, 3]");
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_ADD, tuple_of({1}), tuple_of({2}))), "(1, 2)");
    EXPECT_EQ(to_text(tuple_of({7})), "(7,)");
    EXPECT_EQ(to_text(tuple_of({})), "()");
    EXPECT_EQ(gk_obj_new_tuple(0, nullptr), gk_const_empty_tuple);
    EXPECT_EQ(construct(&gk_type_tuple), gk_const_empty_tuple);
    gk_obj_t t = tuple_of({1, 2});
    EXPECT_EQ(construct(&gk_type_tuple, {t}), t);
    EXPECT_EQ(to_text(construct(&gk_type_tuple, {list_of({1, 2, 3, 4, 5, 6})})), "(1, 2, 3, 4, 5, 6)");
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(2), t), gk_const_true);
    // Two items repeated 2 ** 29 times would make 2 ** 30 items. The request has to fail cleanly
    // and not succeed with a size that wrapped. Only the exception name, 11 characters, is
    // compared.
    EXPECT_EQ(raise_text([&] { gk_binary_op(GK_BINARY_OP_MULTIPLY, list_of({1, 2}), i(1 << 29)); }).substr(0, 11),
        "MemoryError");
    EXPECT_EQ(call(t, "index", {i(2)}), i(1));
    EXPECT_EQ(call(t, "count", {i(5)}), i(0));
}

// Equal tuples must hash alike even when they are separate objects, or they could not find each
// other as dictionary keys. The inequality for a shorter tuple is no general law of hashing, just
// the result expected for these values. A tuple is hashable only if its items are, so the list
// inside makes it raise.
TEST_F(SequenceTest, TupleHashesAreEqualForEqualTuples) {
    gk_obj_t a = tuple_of({1, 2, 3});
    gk_obj_t b = construct(&gk_type_tuple, {list_of({1, 2, 3})});
    EXPECT_NE(a, b);
    EXPECT_EQ(gk_unary_op(GK_UNARY_OP_HASH, a), gk_unary_op(GK_UNARY_OP_HASH, b));
    EXPECT_NE(gk_unary_op(GK_UNARY_OP_HASH, a), gk_unary_op(GK_UNARY_OP_HASH, tuple_of({1, 2})));
    gk_obj_t with_list = tuple_of_objs({list_of({})});
    EXPECT_EQ(raise_text([&] { gk_unary_op(GK_UNARY_OP_HASH, with_list); }),
        "TypeError: unsupported type for __hash__: 'list'");
}

// Goes through the type's constructor, so its argument checks apply and a zero step raises. Tests
// that call gk_obj_new_range instead pass raw words directly.
gk_obj_t range_of(gk_int_t start, gk_int_t stop, gk_int_t step) {
    return construct(&gk_type_range, {gk_obj_new_int(start), gk_obj_new_int(stop), gk_obj_new_int(step)});
}

// The iterator may live in buf, so buf has to stay in scope for the whole loop. The limit is
// tested before the next item is fetched, which ends the loop even if a faulty cursor never stops.
std::vector<int64_t> iterate(gk_obj_t seq, size_t limit = 100) {
    std::vector<int64_t> items;
    gk_obj_iter_buf_t buf;
    gk_obj_t iter = gk_getiter(seq, &buf);
    gk_obj_t item;
    while (items.size() < limit && (item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        items.push_back(gk_obj_get_int(item));
    }
    return items;
}

// The length counts the items actually produced: 0, 3, 6, 9 gives 4 for range(0, 10, 3), and a
// step pointing away from the stop gives 0. Each length is also checked by iterating, so the
// formula and the cursor cannot drift apart unnoticed.
TEST_F(SequenceTest, RangeLengthItemsAndSlices) {
    struct row {
        gk_int_t start, stop, step;
        gk_int_t length;
    };
    const row rows[] = {{0, 10, 3, 4}, {10, 0, -3, 4}, {0, 0, 1, 0}, {5, 0, 1, 0}, {0, 5, -1, 0}, {-5, 5, 2, 5}};
    for (const row &r : rows) {
        gk_obj_t range = range_of(r.start, r.stop, r.step);
        EXPECT_EQ(gk_obj_len(range), i(r.length)) << to_text(range);
        EXPECT_EQ(iterate(range).size(), size_t(r.length)) << to_text(range);
        EXPECT_EQ(gk_obj_is_true(range), r.length > 0);
    }
    EXPECT_EQ(load(construct(&gk_type_range, {i(10)}), i(-1)), i(9));
    // Slice bounds are mapped through the range: the new start is 0 + 1 * 2 = 2 and the new stop 0
    // + 3 * 2 = 6. No items are built; the result is again a range.
    EXPECT_EQ(to_text(load(range_of(0, 10, 2), slice(1, 3))), "range(2, 6, 2)");
    EXPECT_EQ(to_text(load(range_of(0, 10, 1), slice(none, none, -1))), "range(9, -1, -1)");
    EXPECT_EQ(to_text(construct(&gk_type_range, {i(1), i(4)})), "range(1, 4)");
    gk_obj_t range = range_of(3, 20, 4);
    EXPECT_EQ(gk_obj_subscr(range, slice(none, none), GK_OBJ_SENTINEL) != range, true);
    gk_obj_t dest[2];
    gk_load_method(range, GK_QSTR_step, dest);
    EXPECT_EQ(dest[0], i(4));
    EXPECT_EQ(to_text(range), "range(3, 20, 4)");
    EXPECT_EQ(raise_text([&] { range_of(1, 2, 0); }), "ValueError: range step cannot be zero");
    // range(3, 20, 4) holds 3, 7, 11, 15 and 19, so 4 is the last valid index. It also explains
    // the membership checks that follow: 11 is on the grid and 12 is not.
    EXPECT_EQ(raise_text([&] { load(range, i(5)); }), "IndexError: index out of range");
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(11), range), gk_const_true);
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_IN, i(12), range), gk_const_false);
}

// For the first range the items are -1073741824, -1 and 1073741822; one more step would pass the
// stop. The slice at the end fails because its start would be 5 + 2147483646 = 2147483651, more
// than the largest 32-bit word, 2147483647.
TEST_F(SequenceTest, RangesNearTheEndsOfTheWordRange) {
    // These are the limits of the machine word and lie outside the small-int limits used in the
    // first checks.
    constexpr gk_int_t max = INT32_MAX;
    constexpr gk_int_t min = INT32_MIN;
    // stop - start + step - 1 leaves 32 bits; the length is still exact.
    EXPECT_EQ(gk_obj_len(range_of(GK_SMALL_INT_MIN, GK_SMALL_INT_MAX, GK_SMALL_INT_MAX)), i(3));
    EXPECT_EQ(iterate(range_of(GK_SMALL_INT_MIN, GK_SMALL_INT_MAX, GK_SMALL_INT_MAX)),
        (std::vector<int64_t>{GK_SMALL_INT_MIN, -1, GK_SMALL_INT_MAX - 1}));
    EXPECT_EQ(gk_obj_len(range_of(GK_SMALL_INT_MAX, GK_SMALL_INT_MIN, GK_SMALL_INT_MIN)), i(2));
    // The cursor would pass the largest word and wrap: iteration still ends.
    gk_obj_t near_top = gk_obj_new_range(5, max, max - 1);
    EXPECT_EQ(gk_obj_len(near_top), i(1));
    EXPECT_EQ(iterate(near_top), (std::vector<int64_t>{5}));
    EXPECT_EQ(load(near_top, i(-1)), i(5));
    // The mirror case at the bottom: -5 plus the step of -2147483647 lies below the smallest word,
    // so just one item comes out.
    EXPECT_EQ(iterate(gk_obj_new_range(-5, min, min + 1)), (std::vector<int64_t>{-5}));
    // A length beyond a small int is refused, not wrapped; truth still works.
    EXPECT_EQ(raise_text([&] { gk_obj_len(gk_obj_new_range(min, max, 1)); }), "OverflowError: small int overflow");
    // Truth only needs to know whether there is a first item, so it must not go through the
    // length, which does not fit in a small int here.
    EXPECT_EQ(gk_obj_is_true(gk_obj_new_range(min, max, 1)), true);
    // A slice whose bounds leave the word range is refused, not wrapped.
    EXPECT_EQ(raise_text([&] { load(near_top, slice(1, none)); }), "OverflowError: small int overflow");
}

// The factory is called like a script function and returns a new type, which is then constructed
// with positional and keyword values. Field names may come as one string split at spaces or as a
// list. Instances remain tuples: they can be indexed, equal a plain tuple with the same items, and
// can be added to one, which gives a plain tuple.
TEST_F(SequenceTest, NamedTuples) {
    gk_obj_t point = gk_call_function_2(GK_OBJ_FROM_PTR(&gk_namedtuple_obj), q("Point"), q("x y"));
    gk_obj_t p = construct(gk_obj_cast<gk_obj_type_t>(point), {i(1)}, {{"y", i(2)}});
    EXPECT_EQ(to_text(p), "Point(x=1, y=2)");
    gk_obj_t dest[2];
    gk_load_method(p, qstr_from_str("y"), dest);
    EXPECT_EQ(dest[0], i(2));
    EXPECT_EQ(load(p, i(0)), i(1));
    EXPECT_EQ(gk_binary_op(GK_BINARY_OP_EQUAL, p, tuple_of({1, 2})), gk_const_true);
    EXPECT_EQ(to_text(gk_binary_op(GK_BINARY_OP_ADD, tuple_of({0}), p)), "(0, 1, 2)");
    // Each construction breaks one rule of argument matching: a field left without a value, a
    // field filled both by position and by keyword, and a keyword that names no field.
    EXPECT_EQ(raise_text([&] { construct(gk_obj_cast<gk_obj_type_t>(point), {i(1)}); }),
        "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(raise_text([&] { construct(gk_obj_cast<gk_obj_type_t>(point), {i(1)}, {{"x", i(2)}}); }),
        "TypeError: function got multiple values for argument 'x'");
    EXPECT_EQ(raise_text([&] { construct(gk_obj_cast<gk_obj_type_t>(point), {i(1)}, {{"z", i(2)}}); }),
        "TypeError: unexpected keyword argument 'z'");
    EXPECT_EQ(raise_text([&] { gk_store_attr(p, qstr_from_str("x"), i(5)); }), "AttributeError: can't set attribute");
    gk_obj_t names = gk_obj_new_list(0, nullptr);
    gk_obj_list_append(names, q("a"));
    gk_obj_t single = gk_call_function_2(GK_OBJ_FROM_PTR(&gk_namedtuple_obj), q("One"), names);
    EXPECT_EQ(to_text(construct(gk_obj_cast<gk_obj_type_t>(single), {}, {{"a", i(5)}})), "One(a=5)");
    // This local variable hides the file-level constant none, so a slice with an omitted bound
    // cannot be written below this point in the test.
    gk_obj_t none = gk_call_function_2(GK_OBJ_FROM_PTR(&gk_namedtuple_obj), q("Empty"), q(""));
    EXPECT_EQ(to_text(construct(gk_obj_cast<gk_obj_type_t>(none))), "Empty()");
}

// Attribute tuples pair an array of field names with an equally long array of items; position
// decides which name belongs to which item. They print without a type name and can be read by name
// or by index, but not changed. Unlike the named tuple above, the error for a store includes the
// attribute's name.
TEST_F(SequenceTest, AttributeTuples) {
    static gk_rom_obj_t version_fields[2];
    version_fields[0] = q("name");
    version_fields[1] = q("version");
    gk_obj_t items[2] = {q("korvane"), tuple_of({1, 2})};
    gk_obj_t record = gk_obj_new_attrtuple(version_fields, 2, items);
    EXPECT_EQ(to_text(record), "(name='korvane', version=(1, 2))");
    gk_obj_t dest[2];
    gk_load_method(record, qstr_from_str("version"), dest);
    EXPECT_EQ(to_text(dest[0]), "(1, 2)");
    EXPECT_EQ(raise_text([&] { gk_store_attr(record, qstr_from_str("name"), i(5)); }),
        "AttributeError: can't set attribute 'name'");
    EXPECT_EQ(load(record, i(0)), q("korvane"));
    EXPECT_EQ(gk_obj_len(record), i(2));
}

} // namespace
