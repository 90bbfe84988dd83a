// select over a stream whose readiness the test controls: waits that end
// when the stream becomes ready, idle between passes rather than spin, end
// on an interrupt, report a stream's poll error, and sort the answers of
// select into its three lists.
#include <ctime>
#include <functional>
#include <string>

#include "py/gkstate.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/modules/module_fixture.h"

namespace mtest {
namespace {

// A stream that answers a poll with `ready` (of the flags asked for, plus
// `always`) once `after_polls` background runs have passed, or fails with
// `error`.
struct test_stream_t {
    gk_obj_base_t base;
    gk_uint_t ready;
    gk_uint_t always;
    unsigned after_polls;
    int error;
    unsigned asked;
};

gk_uint_t test_stream_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    test_stream_t *self = gk_obj_cast<test_stream_t>(self_in);
    if (request != GK_STREAM_POLL) {
        *errcode = 22;
        return GK_STREAM_ERROR;
    }
    ++self->asked;
    if (self->error != 0) {
        *errcode = self->error;
        return GK_STREAM_ERROR;
    }
    if (ModuleTest::polls < self->after_polls) {
        return 0;
    }
    return (self->ready & arg) | self->always;
}

constexpr gk_stream_p_t test_stream_p = {.name = 0, .read = nullptr, .write = nullptr, .ioctl = test_stream_ioctl};

GK_DEFINE_CONST_OBJ_TYPE(test_stream_type, GK_QSTR_object, GK_TYPE_FLAG_NONE,
    protocol, &test_stream_p);

test_stream_t *new_stream(gk_uint_t ready, unsigned after_polls = 0) {
    test_stream_t *s = gk_obj_malloc(test_stream_t, &test_stream_type);
    s->ready = ready;
    s->always = 0;
    s->after_polls = after_polls;
    s->error = 0;
    s->asked = 0;
    return s;
}

gk_obj_t obj(test_stream_t *s) { return GK_OBJ_FROM_PTR(s); }

gk_obj_t list_of(std::initializer_list<gk_obj_t> items) {
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    for (gk_obj_t item : items) {
        gk_obj_list_append(list, item);
    }
    return list;
}

size_t length(gk_obj_t sequence) { return size_t(GK_OBJ_SMALL_INT_VALUE(gk_obj_len(sequence))); }

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

using SelectTest = ModuleTest;

TEST_F(SelectTest, AWaitForEverEndsWhenTheStreamBecomesReady) {
    test_stream_t *s = new_stream(GK_STREAM_POLL_RD, 12);
    gk_obj_t p = call("select", "poll");
    call_method(p, "register", {obj(s), GK_OBJ_NEW_SMALL_INT(GK_STREAM_POLL_RD)});
    polls = 0;
    gk_obj_t result = call_method(p, "poll");
    ASSERT_EQ(length(result), 1u);
    EXPECT_GE(polls, 12u);
    gk_obj_t pair = gk_obj_cast<gk_obj_list_t>(result)->items[0];
    EXPECT_EQ(gk_obj_cast<gk_obj_tuple_t>(pair)->items[1], GK_OBJ_NEW_SMALL_INT(GK_STREAM_POLL_RD));
}

TEST_F(SelectTest, AWaitIdlesBetweenPassesAndServesBackgroundWork) {
    // 40 ms of waiting on a stream that never becomes ready: about one pass
    // a millisecond, each with its background runs, not thousands.
    test_stream_t *s = new_stream(0);
    gk_obj_t p = call("select", "poll");
    call_method(p, "register", {obj(s)});
    polls = 0;
    double start = now_ms();
    EXPECT_EQ(length(call_method(p, "poll", {GK_OBJ_NEW_SMALL_INT(40)})), 0u);
    EXPECT_GE(now_ms() - start, 38.0);  // two readings of a clock in 1/1024 s ticks
    EXPECT_GE(s->asked, 5u);
    EXPECT_LE(s->asked, 60u);
    EXPECT_GE(polls, s->asked - 1);
}

// The wait ends as soon as the interrupt is pending: raised from the wait's
// background step, or left for the interpreter's next service point.
std::string interrupted(const std::function<void()> &wait) {
    std::string text = raise_text(wait);
    gk_obj_t pending = GK_STATE_THREAD(gk_pending_exception);
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    return pending != GK_OBJ_NULL ? exception_text(pending) : text;
}

TEST_F(SelectTest, AnInterruptEndsAWaitForEver) {
    test_stream_t *s = new_stream(0);
    gk_obj_t p = call("select", "poll");
    call_method(p, "register", {obj(s)});
    interrupt_after(5);
    EXPECT_EQ(interrupted([&] { call_method(p, "ipoll"); }), "KeyboardInterrupt");
    interrupt_after(5);
    EXPECT_EQ(interrupted([&] { call("select", "select", {list_of({obj(s)}), list_of({}), list_of({})}); }),
              "KeyboardInterrupt");
}

TEST_F(SelectTest, APollErrorOfTheStreamIsRaisedWithItsNumber) {
    test_stream_t *s = new_stream(GK_STREAM_POLL_RD);
    s->error = 5;
    gk_obj_t p = call("select", "poll");
    call_method(p, "register", {obj(s)});
    EXPECT_EQ(raise_text([&] { call_method(p, "poll", {GK_OBJ_NEW_SMALL_INT(0)}); }), "OSError: [Errno 5] Input/output error");
}

TEST_F(SelectTest, SelectSortsEachAnswerIntoItsLists) {
    // Ready both ways; readable and hung up; asked for nothing it can answer.
    test_stream_t *both = new_stream(GK_STREAM_POLL_RD | GK_STREAM_POLL_WR);
    test_stream_t *hung_up = new_stream(GK_STREAM_POLL_RD);
    hung_up->always = GK_STREAM_POLL_HUP;
    test_stream_t *idle = new_stream(GK_STREAM_POLL_RD, 1u << 30);
    gk_obj_t result = call("select", "select",
                           {list_of({obj(both), obj(hung_up), obj(idle)}), list_of({obj(both), obj(idle)}),
                            list_of({obj(idle)}), GK_OBJ_NEW_SMALL_INT(0)});
    gk_obj_t *lists = gk_obj_cast<gk_obj_tuple_t>(result)->items;
    ASSERT_EQ(length(lists[0]), 2u);
    ASSERT_EQ(length(lists[1]), 1u);
    ASSERT_EQ(length(lists[2]), 1u);
    EXPECT_EQ(gk_obj_cast<gk_obj_list_t>(lists[1])->items[0], obj(both));
    EXPECT_EQ(gk_obj_cast<gk_obj_list_t>(lists[2])->items[0], obj(hung_up));
    // The stream in several lists was asked once, for all their conditions.
    EXPECT_EQ(both->asked, 1u);
}

} // namespace
} // namespace mtest
