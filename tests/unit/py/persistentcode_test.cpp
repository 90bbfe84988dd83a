// The .gkc loader on hand-built files: the header checks and their messages,
// the qstr and constant encodings, and the rejection of malformed tables,
// raw codes and function blocks. Every case also checks that the reader was
// closed, on success and on every error.
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

typedef std::vector<uint8_t> bytes_t;

// gk_encode_uint returns how many bytes it wrote, so just that part of the buffer is appended. The
// buffer's eight bytes bound how large an encoded value a case may pass.
void put_uint(bytes_t *b, size_t v) {
    uint8_t buf[8];
    size_t n = gk_encode_uint(buf, v);
    b->insert(b->end(), buf, buf + n);
}

// A function block: `code` after a prelude with `n_state` slots and a code
// information part holding only the name (qstr index 0).
bytes_t fun_block(const bytes_t &code, size_t n_state = 1) {
    uint8_t buf[16];
    bytes_t b;
    // One slot is enough for RETURN_NONE, which pushes one value and returns it. buf is reused for
    // the size part, so these bytes have to be copied out first.
    size_t n = gk_encode_signature(buf, n_state, 0, 0, 0, 0, 0);
    b.insert(b.end(), buf, buf + n);
    // The 1 is the length of the code information and must match the single name byte pushed
    // below.
    n = gk_encode_size(buf, 1, 0);
    b.insert(b.end(), buf, buf + n);
    b.push_back(0);  // name: qstr index 0
    b.insert(b.end(), code.begin(), code.end());
    return b;
}

const bytes_t RETURN_NONE = {GK_BC_LOAD_CONST_NONE, GK_BC_RETURN_VALUE};

// By default this builds a file that loads, so a case changes just the part it is about. The
// counts are stored apart from the encoded bytes and are not derived from them: a case that adds
// entries must raise n_qstr or n_obj itself, and one that wants a mismatch can set them freely.
struct file_t {
    bytes_t header = {'K', 6, 0, 31};
    bytes_t qstrs;     // encoded entries
    size_t n_qstr = 0;
    bytes_t objs;      // encoded objects
    size_t n_obj = 0;
    bytes_t raw_code;  // encoded raw-code tree

    // A qstr entry starts with its length doubled; a clear low bit marks text, a set one marks a
    // static index. Here 4 << 1 = 8 announces the four characters of "t.py", and the NUL that
    // follows them is not counted.
    file_t() {
        // Entry 0, the source name, as text.
        qstrs = {uint8_t(4 << 1), 't', '.', 'p', 'y', 0};
        n_qstr = 1;
        bytes_t fun = fun_block(RETURN_NONE);
        // The low three bits of this head carry the kind and, as value 4, the flag for children;
        // the block length sits above them. With all three clear, a block of 5 bytes gives 5 << 3
        // = 40, a bytecode leaf.
        put_uint(&raw_code, fun.size() << 3);
        raw_code.insert(raw_code.end(), fun.begin(), fun.end());
    }
    // Both counts precede both tables. The parts are joined exactly as stored, without checks, so
    // malformed content reaches the loader unchanged.
    bytes_t bytes() const {
        bytes_t b = header;
        put_uint(&b, n_qstr);
        put_uint(&b, n_obj);
        b.insert(b.end(), qstrs.begin(), qstrs.end());
        b.insert(b.end(), objs.begin(), objs.end());
        b.insert(b.end(), raw_code.begin(), raw_code.end());
        return b;
    }
};

// A memory reader that counts its closes.
struct counting_reader_t {
    const uint8_t *cur, *end;
    int closes;
};
// At the end cur stays where it is, so repeated reads keep returning GK_READER_EOF and never run
// past the buffer.
gk_uint_t counting_readbyte(void *data) {
    auto *r = static_cast<counting_reader_t *>(data);
    return r->cur < r->end ? *r->cur++ : GK_READER_EOF;
}
// A count rather than a flag, so that a second close shows up as well as a missing one.
void counting_close(void *data) { static_cast<counting_reader_t *>(data)->closes++; }

class LoaderTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        gk_init();
    }
    // The context and its tables live in the collected heap; each test holds
    // the context in a volatile local so the stack scan finds it.
    gk_module_context_t *new_context() {
        gk_module_context_t *c = m_new_obj(gk_module_context_t);
        *c = gk_module_context_t{};
        return c;
    }
    gk_compiled_module_t cm{nullptr, nullptr};

    // "" on success, else the exception's text.
    std::string load(gk_module_context_t *context, const bytes_t &file) {
        // Clearing rc first means that a non-null rc after the call came from this load and not
        // from an earlier one in the same test.
        cm = {context, nullptr};
        // reader points to r, and r points into file, so both have to outlive the load; nothing is
        // copied here.
        counting_reader_t r{file.data(), file.data() + file.size(), 0};
        gk_reader_t reader{&r, counting_readbyte, counting_close};
        std::string text = raise_text([&] { gk_raw_code_load(&reader, &cm); });
        EXPECT_EQ(r.closes, 1);
        return text;
    }
};

const char *INCOMPATIBLE = "ValueError: incompatible .gkc file";

TEST_F(LoaderTest, LoadsAMinimalModule) {
    gk_module_context_t *volatile ctx = new_context();
    ASSERT_EQ(load(ctx, file_t().bytes()), "");
    ASSERT_NE(cm.rc, nullptr);
    EXPECT_EQ(cm.rc->kind, GK_CODE_BYTECODE);
    EXPECT_EQ(ctx->constants.n_qstr, 1u);
    EXPECT_STREQ(qstr_str(ctx->constants.qstr_table[0]), "t.py");
}

TEST_F(LoaderTest, HeaderChecks) {
    gk_module_context_t *volatile ctx = new_context();
    struct {
        bytes_t header;
        const char *error;
    } cases[] = {
        {{'G', 6, 0, 31}, "ValueError: Gorsk .gkc file; use Korvane gkc-cross"},
        {{'X', 6, 0, 31}, INCOMPATIBLE},
        {{'K', 5, 0, 31}, INCOMPATIBLE},
        {{'K', 7, 0, 31}, INCOMPATIBLE},
        {{'K', 6, 0, 32}, INCOMPATIBLE},
        {{'K', 6, 0, 30}, ""},
        {{'K', 6, 3 | (1 << 2), 31}, "ValueError: native code in .gkc unsupported"},
        {{'K', 6, 1 << 2, 31}, INCOMPATIBLE},  // an architecture without sub-version 3
        {{'K', 6, 0x40, 31}, INCOMPATIBLE},    // architecture flags follow
        {{'K', 6}, INCOMPATIBLE},              // truncated header
    };
    for (const auto &c : cases) {
        file_t f;
        f.header = c.header;
        // A short header is passed alone. Building the whole file around it would let the table
        // counts slide into the missing header bytes, and the file would no longer end early.
        bytes_t b = c.header.size() == 4 ? f.bytes() : c.header;
        EXPECT_EQ(load(ctx, b), c.error) << int(c.header[0]) << " " << int(c.header[1]);
    }
}

TEST_F(LoaderTest, StaticQstrEntries) {
    gk_module_context_t *volatile ctx = new_context();
    file_t f;
    // With the low bit set, the rest is the index: 3 is (1 << 1) | 1 and 5 is (2 << 1) | 1. They
    // follow the source name, so they land in table slots 1 and 2 and n_qstr becomes 3.
    f.qstrs.insert(f.qstrs.end(), {3, 5});  // static qstrs 1 ("\n") and 2
    f.n_qstr = 3;
    ASSERT_EQ(load(ctx, f.bytes()), "");
    EXPECT_EQ(ctx->constants.qstr_table[1], 1);
    EXPECT_EQ(ctx->constants.qstr_table[2], 2);
    EXPECT_STREQ(qstr_str(2), "__dir__");

    file_t past;
    // The limit is exclusive: an index equal to the number of static qstrs must already be
    // refused.
    put_uint(&past.qstrs, (size_t(GK_QSTRnumber_of_static) << 1) | 1);
    past.n_qstr = 2;
    EXPECT_EQ(load(ctx, past.bytes()), INCOMPATIBLE);
}

TEST_F(LoaderTest, ConstantObjects) {
    gk_module_context_t *volatile ctx = new_context();
    file_t f;
    // Appends one object as type, byte length and content. The length counts bytes, not
    // characters, and leaves out the NUL, so the string with the accented letter is stored as
    // length 3 followed by four bytes.
    auto text = [&](uint8_t type, const std::string &s, bool nul) {
        f.objs.push_back(type);
        put_uint(&f.objs, s.size());
        f.objs.insert(f.objs.end(), s.begin(), s.end());
        if (nul) {
            f.objs.push_back(0);
        }
        ++f.n_obj;
    };
    // If the loader left this NUL unread, it would take the 0 as the type of the next object, and
    // every later object would be out of step.
    text(GK_PERSISTENT_OBJ_BYTES, "", true);  // its NUL is still consumed
    text(GK_PERSISTENT_OBJ_STR, "h\xc3\xa9", true);
    text(GK_PERSISTENT_OBJ_INT, "-123456789012345678901234567890", false);
    text(GK_PERSISTENT_OBJ_FLOAT, "2.5", false);
    // Elements are complete objects inside the tuple, here bare type bytes without content. They
    // are not counted in n_obj, which rises by one for the whole tuple.
    f.objs.insert(f.objs.end(), {GK_PERSISTENT_OBJ_TUPLE, 2, GK_PERSISTENT_OBJ_NONE, GK_PERSISTENT_OBJ_ELLIPSIS});
    ++f.n_obj;
    ASSERT_EQ(load(ctx, f.bytes()), "");
    const gk_obj_t *o = ctx->constants.obj_table;
    EXPECT_EQ(to_text(o[0]), "b''");
    EXPECT_EQ(to_text(o[1]), "'h\xc3\xa9'");
    EXPECT_EQ(to_text(o[2]), "-123456789012345678901234567890");
    EXPECT_EQ(to_text(o[3]), "2.5");
    EXPECT_EQ(to_text(o[4]), "(None, Ellipsis)");
}

TEST_F(LoaderTest, MalformedTablesAreRejected) {
    gk_module_context_t *volatile ctx = new_context();
    struct {
        const char *what;
        bytes_t objs;
        const char *error;
    } cases[] = {
        {"object type 0", {GK_PERSISTENT_OBJ_FUN_TABLE}, INCOMPATIBLE},
        {"object type 11", {11}, INCOMPATIBLE},
        {"string without its NUL", {GK_PERSISTENT_OBJ_STR, 1, 'a', 'b'}, INCOMPATIBLE},
        {"string not UTF-8", {GK_PERSISTENT_OBJ_STR, 1, 0xff, 0}, INCOMPATIBLE},
        {"integer text", {GK_PERSISTENT_OBJ_INT, 2, '1', 'x'}, "ValueError: invalid syntax for integer with base 10"},
        {"over-long vuint", {GK_PERSISTENT_OBJ_STR, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, INCOMPATIBLE},
    };
    // Each case replaces the object table of an otherwise valid file, so the expected error can be
    // traced to that one object. The bad integer text is the exception in its message, which
    // speaks of the number and not of the file.
    for (const auto &c : cases) {
        file_t f;
        f.objs = c.objs;
        f.n_obj = 1;
        EXPECT_EQ(load(ctx, f.bytes()), c.error) << c.what;
    }
    // A tuple nested deeper than the loader allows.
    file_t deep;
    for (int i = 0; i < 100; ++i) {
        deep.objs.insert(deep.objs.end(), {GK_PERSISTENT_OBJ_TUPLE, 1});
    }
    // The innermost tuple gets its one element, so the encoding is complete and depth is what
    // makes it unacceptable. n_obj is 1 because the other 99 tuples are elements.
    deep.objs.push_back(GK_PERSISTENT_OBJ_NONE);
    deep.n_obj = 1;
    EXPECT_EQ(load(ctx, deep.bytes()), INCOMPATIBLE);
    // Table counts beyond what the context can hold.
    file_t many;
    many.n_qstr = 70000;
    EXPECT_EQ(load(ctx, many.bytes()), INCOMPATIBLE);
}

TEST_F(LoaderTest, MalformedRawCodesAreRejected) {
    gk_module_context_t *volatile ctx = new_context();
    // kind_len is the complete head value, so callers shift the length and add the flag bits
    // themselves. tail lands right after the block, where a child count is read if the flag 4 is
    // set. The qstr table stays valid because the block's name refers to entry 0.
    auto with_raw = [](size_t kind_len, const bytes_t &fun, const bytes_t &tail = {}) {
        file_t f;
        f.raw_code.clear();
        put_uint(&f.raw_code, kind_len);
        f.raw_code.insert(f.raw_code.end(), fun.begin(), fun.end());
        f.raw_code.insert(f.raw_code.end(), tail.begin(), tail.end());
        return f.bytes();
    };
    bytes_t good = fun_block(RETURN_NONE);
    EXPECT_EQ(load(ctx, with_raw((good.size() << 3) | 1, good)), INCOMPATIBLE) << "native kind";
    EXPECT_EQ(load(ctx, with_raw((good.size() << 3) | 4, good, {0})), INCOMPATIBLE) << "zero children";
    EXPECT_EQ(load(ctx, with_raw(good.size() << 3, good, {0})), INCOMPATIBLE) << "trailing byte";
    // The block ends right after the jump operand, so a forward distance of 10 has no instruction
    // to land on.
    bytes_t jump_out = fun_block({GK_BC_JUMP, 0x40 + 10});
    EXPECT_EQ(load(ctx, with_raw(jump_out.size() << 3, jump_out)), INCOMPATIBLE) << "jump past the end";
    bytes_t no_return = fun_block({GK_BC_LOAD_CONST_NONE});
    EXPECT_EQ(load(ctx, with_raw(no_return.size() << 3, no_return)), INCOMPATIBLE) << "falls off the end";
    // The return needs a value, but nothing has been pushed before it.
    bytes_t underflow = fun_block({GK_BC_RETURN_VALUE});
    EXPECT_EQ(load(ctx, with_raw(underflow.size() << 3, underflow)), INCOMPATIBLE) << "stack underflow";
    // Code information claiming more bytes than the block has.
    bytes_t info = good;
    // Index 1 is the size byte, which holds as long as the signature before it takes a single
    // byte. A longer signature would move the byte this case has to overwrite.
    info[1] = 0x7e;
    EXPECT_EQ(load(ctx, with_raw(info.size() << 3, info)), INCOMPATIBLE) << "code information length";
    // Raw codes nested deeper than the loader allows.
    file_t f;
    f.raw_code.clear();
    for (int i = 0; i < 100; ++i) {
        // Each level is a head with the child flag, the block and a child count of 1, so the next
        // level written becomes its child.
        put_uint(&f.raw_code, (good.size() << 3) | 4);
        f.raw_code.insert(f.raw_code.end(), good.begin(), good.end());
        f.raw_code.push_back(1);
    }
    EXPECT_EQ(load(ctx, f.bytes()), INCOMPATIBLE) << "nesting";
}

TEST_F(LoaderTest, EveryTruncationIsRejected) {
    gk_module_context_t *volatile ctx = new_context();
    file_t f;
    f.objs = {GK_PERSISTENT_OBJ_STR, 2, 'a', 'b', 0};
    f.n_obj = 1;
    bytes_t whole = f.bytes();
    // Starts from the empty file and cuts once at each byte, so the end falls inside the header,
    // the counts, both tables and the raw code in turn.
    for (size_t len = 0; len < whole.size(); ++len) {
        EXPECT_EQ(load(ctx, bytes_t(whole.begin(), whole.begin() + len)), INCOMPATIBLE) << len;
    }
    // The uncut file must load, or the rejections above would prove nothing about truncation. It
    // also shows that a context is still usable after many failed loads.
    EXPECT_EQ(load(ctx, whole), "");
}

} // namespace
