// Interned strings: the built-in pools as generated, lookup, adding, the
// growth of heap pools and chunks, the length limit and the reset between runs.
#include "py/qstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "tests/unit/py/text_fixture.h"

namespace {

using QstrTest = TextHeapTest;

// The static pool is a file-format contract; this is its list, written out
// independently of the generator.
const char *const STATIC_TEXTS[] = {
    "", "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__", "__delitem__",
    "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__", "__init__", "__int__", "__iter__",
    "__len__", "__main__", "__module__", "__name__", "__new__", "__next__", "__qualname__", "__repr__",
    "__setitem__", "__str__", "ArithmeticError", "AssertionError", "AttributeError", "BaseException",
    "EOFError", "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError", "IndexError",
    "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError", "NameError", "NoneType",
    "NotImplementedError", "OSError", "OverflowError", "RuntimeError", "StopIteration", "SyntaxError",
    "SystemExit", "TypeError", "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args",
    "bool", "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod", "clear", "close",
    "const", "copy", "count", "dict", "dir", "divmod", "end", "endswith", "eval", "exec", "extend", "find",
    "format", "from_bytes", "get", "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int",
    "isalpha", "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items", "iter",
    "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip", "main", "map", "gorsk",
    "next", "object", "open", "ord", "pop", "popitem", "pow", "print", "range", "read", "readinto",
    "readline", "remove", "replace", "repr", "reverse", "rfind", "rindex", "round", "rsplit", "rstrip",
    "self", "send", "sep", "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes", "tuple", "type",
    "update", "upper", "utf-8", "value", "values", "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>",
    "<listcomp>", "<setcomp>", "__abs__", "__add__", "__and__", "__bool__", "__complex__", "__contains__",
    "__delete__", "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__", "__matmul__", "__mod__",
    "__mul__", "__ne__", "__neg__", "__or__", "__pos__", "__pow__", "__radd__", "__rand__",
    "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmod__", "__rmul__", "__ror__", "__rpow__",
    "__rrshift__", "__rshift__", "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__",
    "__truediv__", "__xor__",
};
static_assert(sizeof(STATIC_TEXTS) / sizeof(STATIC_TEXTS[0]) == GK_QSTRnumber_of_static);

std::string text_of(qstr q) {
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    return std::string(reinterpret_cast<const char *>(data), len);
}

TEST(QstrHash, MatchesTheDefinition) {
    struct {
        const char *text;
        size_t hash;
    } cases[] = {
        {"", 39443},
        {"__dir__", 7990},
        {"dndk", 1},  // the character hash ends in 16 zero bits: 0 is never used
        {"a", ((5381u * 33 ^ 'a') * 40503u) & 0xffff},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>(c.text), strlen(c.text)), c.hash) << c.text;
    }
}

// A string key starts its probe at hash % table size: the hashes of many
// similar names must spread over far more than 256 values, or every table
// of thousands of string keys degrades into one long run.
TEST(QstrHash, SpreadsOverSixteenBits) {
    std::set<size_t> seen;
    size_t largest = 0;
    for (int i = 0; i < 2000; i++) {
        std::string name = "key" + std::to_string(i);
        size_t h = qstr_compute_hash(reinterpret_cast<const uint8_t *>(name.data()), name.size());
        seen.insert(h);
        largest = std::max(largest, h);
    }
    EXPECT_GT(seen.size(), 1800u);
    EXPECT_GT(largest, 60000u);
    EXPECT_LE(largest, 0xffffu);
}

TEST_F(QstrTest, StaticPoolIsTheFixedList) {
    ASSERT_EQ(gk_qstr_const_pool_static.len, size_t(GK_QSTRnumber_of_static));
    EXPECT_EQ(gk_qstr_const_pool_static.prev, nullptr);
    EXPECT_EQ(gk_qstr_const_pool_static.total_prev_len, 0u);
    EXPECT_FALSE(gk_qstr_const_pool_static.is_sorted);
    for (qstr q = 1; q < GK_QSTRnumber_of_static; q++) {
        EXPECT_EQ(text_of(q), STATIC_TEXTS[q]) << "qstr " << q;
    }
    EXPECT_EQ(qstr_len(GK_QSTRnull), 0u);
    EXPECT_EQ(qstr_hash(GK_QSTR_), 39443u);
    // Escaped spellings of names that are not identifiers.
    EXPECT_STREQ(qstr_str(GK_QSTR__lt_module_gt_), "<module>");
    EXPECT_STREQ(qstr_str(GK_QSTR__newline_), "\n");
    EXPECT_STREQ(qstr_str(GK_QSTR__space_), " ");
    EXPECT_STREQ(qstr_str(GK_QSTR_utf_hyphen_8), "utf-8");
    EXPECT_STREQ(qstr_str(GK_QSTR__lt_stdin_gt_), "<stdin>");
}

TEST_F(QstrTest, ConstPoolIsSortedDistinctAndConsistent) {
    const qstr_pool_t &pool = gk_qstr_const_pool;
    EXPECT_EQ(pool.prev, &gk_qstr_const_pool_static);
    EXPECT_EQ(pool.total_prev_len, size_t(GK_QSTRnumber_of_static));
    EXPECT_TRUE(pool.is_sorted);
    EXPECT_EQ(pool.total_prev_len + pool.len, size_t(GK_QSTRnumber_of));
    for (size_t i = 1; i < pool.len; i++) {
        EXPECT_LT(strcmp(pool.qstrs[i - 1], pool.qstrs[i]), 0) << pool.qstrs[i - 1] << " / " << pool.qstrs[i];
    }
    // Every built-in text: its stored length and hash are right, it is found
    // under its own number (through the bisection for the const pool), and no
    // text is in both pools.
    for (qstr q = 1; q < GK_QSTRnumber_of; q++) {
        const char *s = qstr_str(q);
        ASSERT_EQ(qstr_len(q), strlen(s)) << q;
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(reinterpret_cast<const uint8_t *>(s), strlen(s))) << s;
        EXPECT_NE(qstr_hash(q), 0u);
        EXPECT_EQ(qstr_find_strn(s, strlen(s)), q) << s;
    }
}

TEST_F(QstrTest, LookupNeverAdds) {
    EXPECT_EQ(qstr_find_strn("", 0), size_t(GK_QSTR_));
    EXPECT_EQ(qstr_from_strn("", 0), size_t(GK_QSTR_));
    EXPECT_EQ(qstr_find_strn("no such name here", 17), size_t(GK_QSTRnull));
    // A prefix or an extension of a built-in name is a different text.
    EXPECT_EQ(qstr_find_strn("prin", 4), size_t(GK_QSTRnull));
    EXPECT_EQ(qstr_find_strn("prints", 6), size_t(GK_QSTRnull));
    EXPECT_EQ(qstr_from_str("print"), size_t(GK_QSTR_print));
    EXPECT_EQ(qstr_from_strn("print", 5), 123u);
    size_t n_pool, n_qstr, n_bytes, n_total;
    qstr_pool_info(&n_pool, &n_qstr, &n_bytes, &n_total);
    EXPECT_EQ(n_pool, 0u);
}

TEST_F(QstrTest, NewNamesGetNumbersFromTheFirstDynamicOne) {
    qstr first = qstr_from_str("a_new_name");
    EXPECT_EQ(first, size_t(GK_QSTRnumber_of));
    EXPECT_EQ(qstr_from_str("a_new_name"), first);
    EXPECT_EQ(qstr_find_strn("a_new_name", 10), first);
    EXPECT_EQ(qstr_from_str("another"), first + 1);
    EXPECT_EQ(text_of(first), "a_new_name");
    EXPECT_EQ(qstr_hash(first), qstr_compute_hash(reinterpret_cast<const uint8_t *>("a_new_name"), 10));
    // Texts with embedded NULs and high bytes are names like any other.
    const char odd[] = {'x', '\0', 'y', '\xff'};
    qstr q = qstr_from_strn(odd, sizeof(odd));
    EXPECT_EQ(text_of(q), std::string(odd, sizeof(odd)));
    EXPECT_EQ(qstr_find_strn(odd, 1), size_t(GK_QSTRnull));
}

TEST_F(QstrTest, HeapPoolsDoubleFromTwenty) {
    struct {
        size_t names;
        size_t pools;
        size_t pool_bytes;  // bytes of the pool blocks
    } steps[] = {
        {1, 1, 24 + 14 * 10},
        {20, 1, 24 + 14 * 10},
        {21, 2, 24 + 14 * 10 + 24 + 14 * 20},
        {60, 2, 24 + 14 * 10 + 24 + 14 * 20},
        {61, 3, 24 + 14 * 10 + 24 + 14 * 20 + 24 + 14 * 40},
    };
    size_t made = 0;
    for (const auto &step : steps) {
        for (; made < step.names; made++) {
            std::string name = "name" + std::to_string(made);
            ASSERT_EQ(qstr_from_str(name.c_str()), GK_QSTRnumber_of + made);
        }
        size_t n_pool, n_qstr, n_bytes, n_total;
        qstr_pool_info(&n_pool, &n_qstr, &n_bytes, &n_total);
        EXPECT_EQ(n_pool, step.pools) << step.names;
        EXPECT_EQ(n_qstr, step.names);
        EXPECT_EQ(n_total - n_bytes, step.pool_bytes);
    }
    EXPECT_EQ(GK_STATE_VM(last_pool)->alloc, 80u);
    // Every name is still there, under its number, after all that growth,
    // and a lookup finds it in whichever pool.
    for (size_t i = 0; i < made; i++) {
        std::string name = "name" + std::to_string(i);
        EXPECT_EQ(text_of(GK_QSTRnumber_of + i), name);
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), GK_QSTRnumber_of + i) << name;
    }
}

TEST_F(QstrTest, ManyNamesAreFoundThroughTheIndexAndPastIt) {
    // More names than the lookup index holds: the first ones are found
    // through it, the rest by the scan of the newest pools; texts that were
    // never added (sharing hashes with those that were, some of them) are
    // not found, and adding one of them again keeps its number.
    constexpr size_t count = 900;
    auto name = [](size_t i) {
        char text[8];
        snprintf(text, sizeof(text), "n%zx", i);
        return std::string(text);
    };
    for (size_t i = 0; i < count; i++) {
        std::string n = name(i);
        ASSERT_EQ(qstr_from_strn(n.data(), n.size()), GK_QSTRnumber_of + i) << n;
    }
    size_t found = 0, absent = 0;
    for (size_t i = 0; i < count; i++) {
        std::string n = name(i);
        found += qstr_find_strn(n.data(), n.size()) == GK_QSTRnumber_of + i;
        std::string other = "m" + n.substr(1);
        absent += qstr_find_strn(other.data(), other.size()) == GK_QSTRnull;
    }
    EXPECT_EQ(found, count);
    EXPECT_EQ(absent, count);
    EXPECT_EQ(qstr_from_str("n0"), size_t(GK_QSTRnumber_of));
    EXPECT_EQ(qstr_from_str("n383"), GK_QSTRnumber_of + 0x383);
}

TEST_F(QstrTest, TheFilterAdmitsEveryInternedText) {
    // A result made at run time skips the search when the filter rejects
    // it, so every interned text must pass: the built-in ones, names added
    // across pool growth, and names added after a reset; and a string made
    // from the same bytes is then the interned one.
    for (const qstr_pool_t *pool : {&gk_qstr_const_pool_static, &gk_qstr_const_pool}) {
        for (size_t at = 0; at < pool->len; at++) {
            ASSERT_TRUE(qstr_may_be_interned_sync(pool->qstrs[at], pool->lengths[at])) << pool->qstrs[at];
        }
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < 300; i++) {
        names.push_back("f" + std::to_string(i * 7919));
        qstr q = qstr_from_strn(names.back().data(), names.back().size());
        for (const std::string &n : {names.front(), names.back()}) {
            ASSERT_TRUE(qstr_may_be_interned_sync(n.data(), n.size())) << n;
        }
        if (i % 50 == 0) {
            const std::string &n = names.back();
            EXPECT_EQ(gk_obj_new_str_from_valid(reinterpret_cast<const uint8_t *>(n.data()), n.size()),
                      GK_OBJ_NEW_QSTR(q));
        }
    }
    for (const std::string &n : names) {
        ASSERT_TRUE(qstr_may_be_interned_sync(n.data(), n.size())) << n;
    }
    qstr_reset();
    qstr q = qstr_from_str("after_reset");
    EXPECT_EQ(gk_obj_new_str_from_valid(reinterpret_cast<const uint8_t *>("after_reset"), 11), GK_OBJ_NEW_QSTR(q));
    EXPECT_FALSE(qstr_may_be_interned_sync("x", 300));
    EXPECT_TRUE(qstr_may_be_interned_sync("", 0));
}

TEST_F(QstrTest, NamesSurviveCollections) {
    // The pools and the current chunk are reachable only from the state
    // record; a collection must keep them, including a chunk not yet indexed
    // by any pool entry but its first.
    std::vector<std::string> names;
    for (int i = 0; i < 100; i++) {
        names.push_back(std::string(i % 7 + 1, char('a' + i % 26)) + std::to_string(i));
        qstr_from_str(names.back().c_str());
        if (i % 10 == 0) {
            gc_collect();
        }
    }
    gc_collect();
    // Fill the heap with garbage so freed blocks would be overwritten.
    for (int i = 0; i < 200; i++) {
        void *p = m_malloc_maybe(32);
        if (p != nullptr) {
            memset(p, 0x5a, 32);
        }
    }
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(text_of(GK_QSTRnumber_of + i), names[i]);
    }
}

TEST_F(QstrTest, LongestNameIs255Bytes) {
    std::string longest(255, 'n');
    qstr q = qstr_from_strn(longest.data(), longest.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(text_of(q), longest);

    std::string too_long(256, 'm');
    gk_obj_t exc = raised([&] { qstr_from_strn(too_long.data(), too_long.size()); });
    EXPECT_TRUE(is_exception(exc, &gk_type_RuntimeError, "name too long"));
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), size_t(GK_QSTRnull));
    EXPECT_EQ(qstr_from_str("after"), q + 1);
}

TEST_F(QstrTest, ChunksPackTextsAndGrowInPlace) {
    qstr a = qstr_from_str("first");
    char *chunk = GK_STATE_VM(qstr_last_chunk);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(GK_STATE_VM(qstr_last_alloc), size_t(GORSK_ALLOC_QSTR_CHUNK_INIT));
    qstr b = qstr_from_str("second");
    EXPECT_EQ(qstr_str(a), chunk);
    EXPECT_EQ(qstr_str(b), chunk + 6);
    EXPECT_EQ(GK_STATE_VM(qstr_last_used), 6u + 7u);

    // The first chunk is followed by the first pool, so it cannot grow: it is
    // cut to what it holds and a new one starts behind the pool.
    std::string fill(120, 'f');
    qstr_from_str(fill.c_str());
    char *second_chunk = GK_STATE_VM(qstr_last_chunk);
    EXPECT_NE(second_chunk, chunk);
    EXPECT_EQ(gc_nbytes(chunk), size_t(GORSK_BYTES_PER_GC_BLOCK) * 1);
    // Nothing follows the new chunk, so the next overflow grows it in place
    // by exactly the text's size.
    std::string big(100, 'b');
    qstr c = qstr_from_str(big.c_str());
    EXPECT_EQ(GK_STATE_VM(qstr_last_chunk), second_chunk);
    EXPECT_EQ(GK_STATE_VM(qstr_last_alloc), 128u + 101u);
    EXPECT_EQ(text_of(c), big);
    EXPECT_EQ(text_of(a), "first");
    EXPECT_EQ(text_of(b), "second");
}

TEST_F(QstrTest, ResetForgetsTheRun) {
    qstr q = qstr_from_str("run_local");
    EXPECT_EQ(q, size_t(GK_QSTRnumber_of));
    qstr_reset();
    EXPECT_EQ(GK_STATE_VM(last_pool), &gk_qstr_const_pool);
    EXPECT_EQ(GK_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("run_local", 9), size_t(GK_QSTRnull));
    EXPECT_EQ(qstr_from_str("other_name"), size_t(GK_QSTRnumber_of));
    EXPECT_EQ(qstr_find_strn("print", 5), size_t(GK_QSTR_print));
}

}  // namespace
