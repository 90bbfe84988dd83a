// The generic stream methods over a scripted stream: each call of the
// protocol's read or write takes the next step of a script (some bytes, a
// short count, GK_EAGAIN or another error), which shows what Python cannot
// reach: short transfers, GK_EAGAIN before and after data, errors mid-way, the
// compatibility flags, and text reads whose characters arrive split.
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/moderrno.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

// One call of read or write: up to `bytes.size()` bytes (read) or that many
// accepted (write, given by `accept`), or a failure with `error`.
struct step {
    // Reads use only bytes and writes only accept. A nonzero error wins over both, so a failing
    // step transfers nothing.
    std::string bytes;
    size_t accept = 0;
    int error = 0;
};

struct script_t {
    std::vector<step> steps;
    // Index of the step that the next call takes. It stops at the end of steps, while calls keeps
    // counting.
    size_t next = 0;
    size_t calls = 0;
    std::string written;
    std::vector<size_t> asked;  // the size each call was offered
};
// The callbacks ignore the object they are given and use this one script, so creating a new stream
// also changes what every earlier stream does.
script_t script;

step take(gk_uint_t size) {
    script.calls++;
    script.asked.push_back(size);
    // Past the end, a default step makes a read return 0 bytes and a write accept 0, however often
    // it is called.
    if (script.next == script.steps.size()) {
        return step{};  // end of stream: nothing more
    }
    // The step is returned by value because fake_read may insert into the vector afterwards, which
    // would invalidate a reference into it.
    return script.steps[script.next++];
}

gk_uint_t fake_read(gk_obj_t, void *buf, gk_uint_t size, int *errcode) {
    step s = take(size);
    if (s.error != 0) {
        *errcode = s.error;
        return GK_STREAM_ERROR;
    }
    // The count is capped by the caller's buffer, so a step may hold more bytes than were asked
    // for.
    size_t n = s.bytes.size() < size ? s.bytes.size() : size;
    memcpy(buf, s.bytes.data(), n);
    // Bytes a call could not take stay for the next one.
    if (n < s.bytes.size()) {
        // The rest goes in at next, ahead of the remaining steps, so the byte order is kept. If
        // "ef" meets a request for 1 byte, "e" is delivered and "f" becomes the next step.
        script.steps.insert(script.steps.begin() + script.next, step{s.bytes.substr(n)});
    }
    return n;
}

gk_uint_t fake_write(gk_obj_t, const void *buf, gk_uint_t size, int *errcode) {
    step s = take(size);
    if (s.error != 0) {
        *errcode = s.error;
        return GK_STREAM_ERROR;
    }
    // A step may accept more than it is offered: accept(100) for 6 bytes takes 6. Tests use such a
    // large number to mean "everything".
    size_t n = s.accept < size ? s.accept : size;
    script.written.append(static_cast<const char *>(buf), n);
    return n;
}

gk_uint_t fake_ioctl(gk_obj_t, gk_uint_t request, uintptr_t arg, int *errcode) {
    if (request == GK_STREAM_SEEK) {
        // The request passes its structure as an integer, and the new position goes back to the
        // caller through the same offset field.
        auto *seek = reinterpret_cast<gk_stream_seek_t *>(arg);
        if (seek->whence == 2) {
            *errcode = GK_EOPNOTSUPP;
            return GK_STREAM_ERROR;
        }
        // Adding 100 makes the result differ from the argument, which shows that the generic
        // method returns the offset written here.
        seek->offset += 100;
        return 0;
    }
    if (request == GK_STREAM_FLUSH) {
        *errcode = GK_EIO;
        return GK_STREAM_ERROR;
    }
    return 0;
}

// These are the shared stream methods under test. They reach the script only through the protocol
// of the object's type, so all four types below can use the same table.
const gk_rom_map_elem_t fake_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&gk_stream_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&gk_stream_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&gk_stream_unbuffered_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readlines), GK_ROM_PTR(&gk_stream_unbuffered_readlines_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&gk_stream_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_seek), GK_ROM_PTR(&gk_stream_seek_obj)},
    {GK_ROM_QSTR(GK_QSTR_tell), GK_ROM_PTR(&gk_stream_tell_obj)},
    {GK_ROM_QSTR(GK_QSTR_flush), GK_ROM_PTR(&gk_stream_flush_obj)},
};
GK_DEFINE_CONST_DICT(fake_locals_dict, fake_locals_table);

// is_text is left out and therefore false, so reads give bytes; text_p sets it, and its reads give
// str.
constexpr gk_stream_p_t binary_p = {.name = 0, .read = fake_read, .write = fake_write, .ioctl = fake_ioctl};
constexpr gk_stream_p_t text_p = {
    .name = 0, .read = fake_read, .write = fake_write, .ioctl = fake_ioctl, .is_text = true};
constexpr gk_stream_p_t serial_p = {
    .name = 0, .read = fake_read, .write = fake_write, .ioctl = fake_ioctl,
    .pyserial_readinto_compatibility = true, .pyserial_read_compatibility = true,
    .pyserial_dont_return_none_compatibility = true};
// With write and ioctl left null, this protocol serves to test the error for an operation that a
// stream lacks.
constexpr gk_stream_p_t read_only_p = {.name = 0, .read = fake_read};

// The ITER_IS_STREAM flag lets the stream itself be iterated line by line, which the text test
// relies on.
GK_DEFINE_CONST_OBJ_TYPE(binary_type, GK_QSTR_FileIO, GK_TYPE_FLAG_ITER_IS_STREAM,
    protocol, &binary_p, locals_dict, &fake_locals_dict);
GK_DEFINE_CONST_OBJ_TYPE(text_type, GK_QSTR_TextIOWrapper, GK_TYPE_FLAG_ITER_IS_STREAM,
    protocol, &text_p, locals_dict, &fake_locals_dict);
GK_DEFINE_CONST_OBJ_TYPE(serial_type, GK_QSTR_FileIO, GK_TYPE_FLAG_NONE,
    protocol, &serial_p, locals_dict, &fake_locals_dict);
GK_DEFINE_CONST_OBJ_TYPE(read_only_type, GK_QSTR_FileIO, GK_TYPE_FLAG_NONE,
    protocol, &read_only_p, locals_dict, &fake_locals_dict);

// The object has no state of its own; its type selects the protocol, and everything else lives in
// script.
struct fake_obj_t {
    gk_obj_base_t base;
};

class StreamTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        script = script_t{};
    }
    // Replacing the whole script also clears the counters and the written text, so checks after
    // this call see only the new stream's activity.
    gk_obj_t stream(const gk_obj_type_t *type, std::vector<step> steps) {
        script = script_t{};
        script.steps = std::move(steps);
        return GK_OBJ_FROM_PTR(gk_obj_malloc(fake_obj_t, type));
    }
};

// The errno of the OSError the body raised (-1 when it raised none).
template <typename Body>
gk_int_t raised_errno(Body &&body) {
    gk_obj_t exc = raised(body);
    // The type is tested before errno is loaded, so an exception other than OSError also gives -1.
    if (exc == GK_OBJ_NULL || !gk_obj_is_subclass_fast(GK_OBJ_FROM_PTR(gk_obj_get_type(exc)),
                                                        GK_OBJ_FROM_PTR(&gk_type_OSError))) {
        return -1;
    }
    return gk_obj_get_int(gk_load_attr(exc, GK_QSTR_errno));
}

step eagain() { return step{"", 0, GK_EAGAIN}; }
step fail(int error) { return step{"", 0, error}; }
step accept(size_t n) { return step{"", n, 0}; }

TEST_F(StreamTest, TransfersLoopUntilDoneOrEmptyAndStopOnErrors) {
    struct row {
        std::vector<step> steps;
        uint8_t flags;
        gk_uint_t result;
        int errcode;
        std::string data;
    };
    const row rows[] = {
        {{{"ab"}, {"cd"}, {"ef"}}, GK_STREAM_RW_READ, 5, 0, "abcde"},       // until size
        {{{"ab"}}, GK_STREAM_RW_READ, 2, 0, "ab"},                          // until a call gives 0
        {{{"ab"}, {"cd"}}, GK_STREAM_RW_ONCE, 2, 0, "ab"},                  // one call is enough
        {{{"ab"}, eagain()}, GK_STREAM_RW_READ, 2, GK_EAGAIN, "ab"},           // GK_EAGAIN after data
        {{eagain()}, GK_STREAM_RW_READ, GK_STREAM_ERROR, GK_EAGAIN, ""},      // GK_EAGAIN first
        {{{"ab"}, fail(GK_EIO)}, GK_STREAM_RW_READ, GK_STREAM_ERROR, GK_EIO, "ab"},  // a real error
    };
    // In the first row 5 bytes are wanted: "ab" leaves 3, "cd" leaves 1, and only "e" is taken
    // from the third step.
    for (const row &r : rows) {
        gk_obj_t s = stream(&binary_type, r.steps);
        // The buffer is zeroed and larger than the 5 bytes requested, so std::string(buf) ends
        // right after the transferred data.
        char buf[8] = {};
        // Starting at -1 shows that gk_stream_rw sets the code to 0 itself on success.
        int errcode = -1;
        // GK_EAGAIN after data gives both the count and the code. A real error gives
        // GK_STREAM_ERROR even though "ab" is already in the buffer.
        EXPECT_EQ(gk_stream_rw(s, buf, 5, &errcode, r.flags), r.result);
        EXPECT_EQ(errcode, r.errcode);
        EXPECT_EQ(std::string(buf), r.data);
    }
}

TEST_F(StreamTest, ReadGivesNoneOnlyWhenNothingCameAndRaisesOtherErrors) {
    gk_obj_t s = stream(&binary_type, {eagain()});
    EXPECT_EQ(call(s, "read", {i(4)}), gk_const_none);
    // Once any byte has arrived, GK_EAGAIN merely ends the read and the short result is returned.
    s = stream(&binary_type, {{"ab"}, eagain()});
    EXPECT_EQ(to_text(call(s, "read", {i(4)})), "b'ab'");
    s = stream(&binary_type, {{"abc"}, eagain()});
    EXPECT_EQ(to_text(call(s, "read")), "b'abc'");
    s = stream(&binary_type, {eagain()});
    EXPECT_EQ(call(s, "read"), gk_const_none);
    s = stream(&binary_type, {fail(GK_EIO)});
    EXPECT_EQ(raised_errno([&] { call(s, "read", {i(2)}); }), GK_EIO);
    // Unlike GK_EAGAIN, a real error wins over data already read: "ab" is not returned and the
    // exception is raised.
    s = stream(&binary_type, {{"ab"}, fail(GK_EIO)});
    EXPECT_EQ(raised_errno([&] { call(s, "read"); }), GK_EIO);
    s = stream(&binary_type, {eagain()});
    EXPECT_EQ(call(s, "readline"), gk_const_none);
    s = stream(&binary_type, {eagain()});
    EXPECT_EQ(call(s, "readinto", {gk_obj_new_bytearray(4, nullptr)}), gk_const_none);
    // The complete line is kept and GK_EAGAIN ends the list, so readlines gives a list here and
    // not None.
    s = stream(&binary_type, {{"x\n"}, eagain()});
    EXPECT_EQ(to_text(call(s, "readlines")), "[b'x\\n']");
    // A zero-sized read never calls the stream.
    s = stream(&binary_type, {{"abc"}});
    EXPECT_EQ(to_text(call(s, "read", {i(0)})), "b''");
    // A negative length for readinto counts as 0, so nothing is read.
    EXPECT_EQ(to_text(call(s, "readinto", {gk_obj_new_bytearray(4, nullptr), i(-3)})), "0");
    EXPECT_EQ(script.calls, 0u);
}

TEST_F(StreamTest, LargeReadsGrowTheirBufferInsteadOfReservingTheSize) {
    // read(2**30) of a 5-byte stream succeeds: the first request is small.
    gk_obj_t s = stream(&binary_type, {{"hello"}});
    EXPECT_EQ(to_text(call(s, "read", {i(1 << 30)})), "b'hello'");
    // The second call returns 0 bytes and ends the read, so a buffer for the full size is never
    // needed.
    EXPECT_EQ(script.asked.front(), 256u);
    // Without a size, each request is as large as what came so far.
    std::string big(1000, 'z');
    s = stream(&binary_type, {{big}});
    gk_obj_t all = call(s, "read");
    EXPECT_EQ(gk_obj_str_get_len(all), 1000u);
    // The length is asserted first because the next lines index the vector.
    ASSERT_GE(script.asked.size(), 3u);
    EXPECT_EQ(script.asked[0], 256u);
    EXPECT_EQ(script.asked[1], 256u);
    // The first two requests bring 256 bytes each, 512 in total, so the third asks for 512 and
    // receives the remaining 488.
    EXPECT_EQ(script.asked[2], 512u);
}

TEST_F(StreamTest, TextReadsCountWholeCharactersArrivingInPieces) {
    // e-acute, euro sign, an emoji, then "z": one byte per call.
    const char text[] = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
    std::vector<step> bytes;
    // One step per byte splits every multi-byte character. The characters take 2, 3, 4 and 1
    // bytes, so read(2) has to collect 5 bytes before it can return.
    for (const char *p = text; *p; ++p) {
        bytes.push_back(step{std::string(1, *p)});
    }
    gk_obj_t s = stream(&text_type, bytes);
    EXPECT_EQ(to_text(call(s, "read", {i(2)})), "'\xc3\xa9\xe2\x82\xac'");
    EXPECT_EQ(to_text(call(s, "read", {i(1)})), "'\xf0\x9f\x98\x80'");
    // The stream ends after one of the five characters wanted, and the short text is returned
    // without an error.
    EXPECT_EQ(to_text(call(s, "read", {i(5)})), "'z'");
    s = stream(&text_type, {{"\xc3\xa9\xc3\xa9\n"}});
    // The limit of readline counts characters as well: 1 yields both bytes of the first e-acute,
    // not half of it.
    EXPECT_EQ(to_text(call(s, "readline", {i(1)})), "'\xc3\xa9'");
    s = stream(&text_type, {{"ab\ncd"}});
    gk_obj_t iter = gk_getiter(s, nullptr);
    EXPECT_EQ(to_text(gk_iternext(iter)), "'ab\\n'");
    // The last line has no newline and is still delivered; only the next step reports the end with
    // GK_OBJ_STOP_ITERATION.
    EXPECT_EQ(to_text(gk_iternext(iter)), "'cd'");
    EXPECT_EQ(gk_iternext(iter), GK_OBJ_STOP_ITERATION);
}

TEST_F(StreamTest, SerialCompatibilityTakesOneCallAndNeverGivesNone) {
    gk_obj_t s = stream(&serial_type, {{"ab"}, {"cd"}});
    // The read returns after the first 2 bytes although 10 were wanted and "cd" is ready; that
    // step is left for readinto below.
    EXPECT_EQ(to_text(call(s, "read", {i(10)})), "b'ab'");
    EXPECT_EQ(script.asked.front(), 10u);
    gk_obj_t buf = gk_obj_new_bytearray(4, nullptr);
    EXPECT_EQ(to_text(call(s, "readinto", {buf})), "2");
    // Each of the three methods uses up one GK_EAGAIN step and reports an empty result or 0, where
    // a stream without these flags gives None.
    s = stream(&serial_type, {eagain(), eagain(), eagain(), accept(0)});
    EXPECT_EQ(to_text(call(s, "read", {i(3)})), "b''");
    EXPECT_EQ(to_text(call(s, "readinto", {buf})), "0");
    EXPECT_EQ(to_text(call(s, "readline")), "b''");
}

TEST_F(StreamTest, WritesLoopOverShortCountsAndTakeOffsetAndLimit) {
    gk_obj_t data = gk_obj_new_bytes(reinterpret_cast<const uint8_t *>("abcdef"), 6);
    // The steps take 2 and 1 bytes, then the third is offered the last 3 and takes them all, which
    // makes three calls.
    gk_obj_t s = stream(&binary_type, {accept(2), accept(1), accept(10)});
    EXPECT_EQ(to_text(call(s, "write", {data})), "6");
    EXPECT_EQ(script.written, "abcdef");
    EXPECT_EQ(script.calls, 3u);
    struct row {
        std::vector<gk_obj_t> args;
        std::string written;
    };
    // One number is a length; two are an offset and a length. Values out of range are clamped:
    // offset 4 with length 100 gives "ef", offset 50 gives nothing, offset -5 counts as 0, and
    // length -1 writes nothing.
    const row rows[] = {
        {{data, i(4)}, "abcd"},        {{data, i(2), i(3)}, "cde"}, {{data, i(4), i(100)}, "ef"},
        {{data, i(50), i(2)}, ""},     {{data, i(-5), i(2)}, "ab"}, {{data, i(-1)}, ""},
    };
    for (const row &r : rows) {
        // Only the fresh script is needed, so the returned object is dropped; s keeps working
        // because the script is shared.
        stream(&binary_type, {accept(100)});
        // The first two slots receive the method and self from gk_load_method, and the arguments
        // follow from slot 2. The count passed to the call leaves self out.
        gk_obj_t args[6] = {GK_OBJ_NULL, GK_OBJ_NULL};
        gk_load_method(s, GK_QSTR_write, args);
        for (size_t k = 0; k < r.args.size(); ++k) {
            args[2 + k] = r.args[k];
        }
        gk_obj_t n = gk_call_method_n_kw(r.args.size(), 0, args);
        EXPECT_EQ(script.written, r.written);
        EXPECT_EQ(to_text(n), std::to_string(r.written.size()));
    }
    // Writing follows the same rule as reading: a partial count is returned if GK_EAGAIN comes
    // after some progress, and None if it comes first.
    s = stream(&binary_type, {accept(3), eagain()});
    EXPECT_EQ(to_text(call(s, "write", {data})), "3");
    s = stream(&binary_type, {eagain()});
    EXPECT_EQ(call(s, "write", {data}), gk_const_none);
    s = stream(&binary_type, {fail(GK_ENOSPC)});
    EXPECT_EQ(raised_errno([&] { call(s, "write", {data}); }), GK_ENOSPC);
}

TEST_F(StreamTest, PrintWritesThroughTheProtocolAndControlRequestsRaise) {
    // Print may write in several pieces, and each one uses up a step. An exhausted script would
    // accept 0 bytes, so there are spare steps.
    gk_obj_t s = stream(&binary_type, {accept(100), accept(100), accept(100), accept(100)});
    gk_obj_t args[4] = {i(12), q("abc"), q("file"), s};
    // The array holds 2 positional arguments and then 1 keyword pair, the name "file" and the
    // stream.
    gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_builtin_print_obj), 2, 1, args);
    EXPECT_EQ(script.written, "12 abc\n");
    EXPECT_EQ(to_text(call(s, "seek", {i(5)})), "105");
    // tell returns 100, the result of a seek by 0 in fake_ioctl, so it shares the seek request.
    EXPECT_EQ(to_text(call(s, "tell")), "100");
    // fake_ioctl never reports GK_EINVAL, so the negative offset is refused by the generic seek
    // method itself.
    EXPECT_EQ(raised_errno([&] { call(s, "seek", {i(-1)}); }), GK_EINVAL);
    EXPECT_EQ(raised_errno([&] { call(s, "seek", {i(0), i(2)}); }), GK_EOPNOTSUPP);
    EXPECT_EQ(raised_errno([&] { call(s, "flush"); }), GK_EIO);
    // A stream without the operation asked for.
    gk_obj_t r = stream(&read_only_type, {});
    EXPECT_EQ(raise_text([&] { call(r, "write", {q("abc")}); }),
              "OSError: stream operation not supported");
    // tell needs ioctl, which is null here, and fails with the same message as the missing write.
    EXPECT_EQ(raise_text([&] { call(r, "tell"); }), "OSError: stream operation not supported");
    // An int has no stream protocol, and this lookup answers with a null pointer where the method
    // calls above raise.
    EXPECT_EQ(gk_get_stream(i(3)), nullptr);
}

} // namespace
