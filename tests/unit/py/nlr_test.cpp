// Protected regions: push, pop and jump, jump callbacks, pystack restore, and
// the machine state a jump must restore.
#include <gtest/gtest.h>

#include "py/nlr.h"
#include "py/pystack.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/py/objects_fixture.h"

using namespace otest;

namespace {

class Nlr : public ObjectsTest {};

GK_NOINLINE void jump_with(gk_obj_t value) {
    nlr_jump(value);
}

TEST_F(Nlr, NestedRegionsUnwindToTheInnermost) {
    nlr_buf_t outer, inner;
    volatile int path = 0;
    if (nlr_push(&outer) == 0) {
        EXPECT_EQ(GK_STATE_THREAD(nlr_top), &outer);
        if (nlr_push(&inner) == 0) {
            EXPECT_EQ(inner.prev, &outer);
            jump_with(GK_OBJ_NEW_SMALL_INT(1));
        } else {
            path = path * 10 + 1;
            EXPECT_EQ(inner.ret_val, GK_OBJ_NEW_SMALL_INT(1));
            EXPECT_EQ(GK_STATE_THREAD(nlr_top), &outer);  // already unlinked
        }
        if (nlr_push(&inner) == 0) {
            nlr_pop();  // normal exit of a second region
        }
        jump_with(GK_OBJ_NEW_SMALL_INT(2));
    } else {
        path = path * 10 + 2;
        EXPECT_EQ(outer.ret_val, GK_OBJ_NEW_SMALL_INT(2));
    }
    EXPECT_EQ(path, 12);
    EXPECT_EQ(GK_STATE_THREAD(nlr_top), nullptr);
}

TEST_F(Nlr, RaisingWithoutARegionIsFatal) {
    EXPECT_EQ(fatal_reason([] { jump_with(gk_const_none); }), SAFE_MODE_NLR_JUMP_FAIL);
}

int callback_log[8];
int callback_count;
struct logged_node_t {
    nlr_jump_callback_node_t node;
    int id;
};
void log_callback(void *ctx) {
    callback_log[callback_count++] = static_cast<logged_node_t *>(ctx)->id;
}

GK_NOINLINE void register_and_jump(logged_node_t *a, logged_node_t *b) {
    nlr_push_jump_callback(&a->node, log_callback);
    nlr_push_jump_callback(&b->node, log_callback);
    jump_with(gk_const_none);
}

// The region lives in a deeper frame than the callback registered before it,
// as it does in real use: the rule is by stack address.
GK_NOINLINE void region_with_two_callbacks() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        logged_node_t a = {{}, 2}, b = {{}, 3};
        register_and_jump(&a, &b);
    }
}

TEST_F(Nlr, JumpRunsOnlyTheCallbacksRegisteredInsideTheRegionNewestFirst) {
    callback_count = 0;
    logged_node_t before = {{}, 1};
    nlr_push_jump_callback(&before.node, log_callback);  // outside the region
    region_with_two_callbacks();
    ASSERT_EQ(callback_count, 2);
    EXPECT_EQ(callback_log[0], 3);
    EXPECT_EQ(callback_log[1], 2);
    EXPECT_EQ(GK_STATE_THREAD(nlr_jump_callback_top), &before.node);
    // On the normal path a callback is popped without running, or run on request.
    nlr_pop_jump_callback(false);
    EXPECT_EQ(callback_count, 2);
    nlr_push_jump_callback(&before.node, log_callback);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_count, 3);
    EXPECT_EQ(GK_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(Nlr, JumpRestoresThePystack) {
    void *kept = gk_pystack_alloc(16);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        (void)gk_pystack_alloc(64);
        (void)gk_pystack_alloc(8);
        jump_with(gk_const_none);
    }
    EXPECT_EQ(GK_STATE_THREAD(pystack_cur), static_cast<uint8_t *>(kept) + 16);
}

// Values the compiler keeps in callee-saved registers (integer and float)
// across the protected call must come back intact after the jump; the jumping
// code clobbers every register it can first.
GK_NOINLINE void clobber_and_jump(int depth) {
    volatile float f[8];
    volatile int n[8];
    for (int i = 0; i < 8; ++i) {
        f[i] = -1000.0f - float(i);
        n[i] = -1000 - i;
    }
    if (depth > 0) {
        clobber_and_jump(depth - 1);
    }
    float sum = 0;
    int total = 0;
    for (int i = 0; i < 8; ++i) {
        sum += f[i] * float(depth);
        total += n[i] * depth;
    }
    jump_with(GK_OBJ_NEW_SMALL_INT(int(sum) + total));
}

GK_NOINLINE float registers_survive(float seed, int iseed, int *out_ints) {
    float a = seed * 1.5f, b = seed * 2.5f, c = seed * 3.5f, d = seed * 4.5f;
    float e = seed * 5.5f, g = seed * 6.5f, h = seed * 7.5f, k = seed * 8.5f;
    int p = iseed * 3, q = iseed * 5, r = iseed * 7, s = iseed * 11;
    volatile int local = 5;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        local = 6;
        clobber_and_jump(3);
    }
    out_ints[0] = p + q + r + s;
    out_ints[1] = local;
    return a + b + c + d + e + g + h + k;
}

TEST_F(Nlr, VolatileLocalsAndCalleeSavedRegistersSurviveAJump) {
    int ints[2];
    float sum = registers_survive(2.0f, 3, ints);
    EXPECT_EQ(sum, 2.0f * (1.5f + 2.5f + 3.5f + 4.5f + 5.5f + 6.5f + 7.5f + 8.5f));
    EXPECT_EQ(ints[0], 3 * (3 + 5 + 7 + 11));
    EXPECT_EQ(ints[1], 6);
}

}  // namespace
