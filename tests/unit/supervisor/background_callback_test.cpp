// The background-callback queue: once per record while queued, no nesting,
// first in first out, and the reset between interpreter runs.
#include "supervisor/shared/background_callback.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Runs the callback queue against fakes of the interrupt mask and the interpreter heap. Callbacks
// append a letter to calls, so that string shows both the order and the number of runs. The mask
// fakes track nesting depth, and the heap check compares a pointer with the bounds of a small
// array. SetUp resets the queue before each test, and TearDown demands that disables and enables
// balance.
int mask_depth = 0;
int max_mask_depth = 0;
char fake_heap[256];  // stands for the interpreter heap
std::string calls;
}  // namespace

void port_background_task() {}
// The depth is raised before it is compared, so a first disable records 1 and a second without an
// enable in between records 2.
void common_hal_mcu_disable_interrupts() { max_mask_depth = std::max(max_mask_depth, ++mask_depth); }
void common_hal_mcu_enable_interrupts() { --mask_depth; }
bool gc_ptr_on_heap(const void *ptr) {
    auto *p = static_cast<const char *>(ptr);
    return p >= fake_heap && p < fake_heap + sizeof fake_heap;
}
void gc_collect_ptr(void *) {}

namespace {

void record(void *data) { calls += *static_cast<const char *>(data); }

class BackgroundCallback : public ::testing::Test {
protected:
    void SetUp() override {
        background_callback_reset();
        calls.clear();
        // Cleared after the reset, so masking done by the reset itself does not count towards the
        // test's maximum.
        max_mask_depth = 0;
    }
    void TearDown() override { EXPECT_EQ(mask_depth, 0); }
};

TEST_F(BackgroundCallback, RunsInOrderAndOncePerQueuing) {
    // The queue is handed the addresses of these records, and static storage keeps them valid
    // after the test body returns.
    static background_callback_t a, b;
    static char la = 'a', lb = 'b';
    background_callback_add(&a, record, &la);
    background_callback_add(&b, record, &lb);
    background_callback_add(&a, record, &la);  // already queued: no second entry
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(calls, "ab");
    EXPECT_FALSE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(calls, "ab");
    EXPECT_EQ(max_mask_depth, 1);  // never nested masking
}

background_callback_t self_adding;
char self_letter = 's';
bool keep_adding = true;
void add_again(void *data) {
    calls += *static_cast<const char *>(data);
    if (keep_adding) {
        // Queues the record from inside its own callback. The run in progress must leave it for
        // the next one, or it would not end while keep_adding is true.
        background_callback_add(&self_adding, add_again, data);
    }
}

TEST_F(BackgroundCallback, SelfAddingCallbackRunsOncePerRun) {
    background_callback_add(&self_adding, add_again, &self_letter);
    background_callback_run_all();
    EXPECT_EQ(calls, "s");
    background_callback_run_all();
    EXPECT_EQ(calls, "ss");
    keep_adding = false;
    // The record is still queued from the second run, so this one calls it a last time and then
    // finds nothing added.
    background_callback_run_all();
    EXPECT_FALSE(background_callback_pending());
}

background_callback_t outer, inner;
char outer_letter = 'o', inner_letter = 'i';
void nested_run(void *) {
    calls += 'o';
    background_callback_add(&inner, record, &inner_letter);
    // inner is already queued here, so a nested run that did anything would make calls "oi" too
    // early.
    background_callback_run_all();  // must not run anything while the queue runs
}

TEST_F(BackgroundCallback, NeverNests) {
    background_callback_add(&outer, nested_run, &outer_letter);
    background_callback_run_all();
    EXPECT_EQ(calls, "o");
    background_callback_run_all();
    EXPECT_EQ(calls, "oi");
}

TEST_F(BackgroundCallback, ResetDropsRecordsAndDataOnTheInterpreterHeap) {
    static background_callback_t kept1, kept2, data_on_heap;
    auto *record_on_heap = reinterpret_cast<background_callback_t *>(fake_heap);
    *record_on_heap = {};
    static char l1 = '1', l2 = '2';
    fake_heap[200] = 'h';
    background_callback_add(&kept1, record, &l1);
    background_callback_add(record_on_heap, record, &l1);
    // This record lies outside the heap and only its data is inside, the reverse of the entry
    // before it.
    background_callback_add(&data_on_heap, record, &fake_heap[200]);
    background_callback_add(&kept2, record, &l2);
    background_callback_reset();
    background_callback_run_all();
    // The two dropped entries sat between the kept ones, so the order of the survivors is checked
    // as well.
    EXPECT_EQ(calls, "12");
    // Dropped records can be queued again.
    background_callback_add(&data_on_heap, record, &l2);
    background_callback_run_all();
    // calls was not cleared, so the third letter is the only new run.
    EXPECT_EQ(calls, "122");
}

}  // namespace
