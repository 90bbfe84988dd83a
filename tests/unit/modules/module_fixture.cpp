// The library-module test fixture (see module_fixture.h).
#include "tests/unit/modules/module_fixture.h"

#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "tests/fuzz/fuzz_stack.h"
#include "tools/host_core/host_core.h"

namespace {

// A borrowed window: the object lives in the interpreter heap, but data points to memory the test
// must keep alive for as long as the view is used.
struct view_t {
    gk_obj_base_t base;
    uint8_t *data;
    size_t len;
};

// The requested access flags are ignored, so a request to write gets the same pointer as one to
// read; that is what makes a view writable.
int view_get_buffer(gk_obj_t self, gk_buffer_info_t *info, gk_uint_t) {
    view_t *v = gk_obj_cast<view_t>(self);
    info->buf = v->data;
    info->len = v->len;
    info->typecode = 'B';
    return 0;
}

GK_DEFINE_CONST_OBJ_TYPE(test_view_type, GK_QSTR_object, GK_TYPE_FLAG_NONE,
    buffer, view_get_buffer);

constexpr size_t PYSTACK_SIZE = 4096;
constexpr size_t MAX_HEAP = 2 * 1024 * 1024;
// The Python stack takes the first 4096 bytes and the heap follows, so a 512 KiB heap spans
// offsets 4096 to 528384. Every test reuses this block.
alignas(16) uint8_t block[PYSTACK_SIZE + MAX_HEAP];

unsigned interrupt_threshold;

void background() {
    ++mtest::ModuleTest::polls;
    // Equality makes the interrupt fire once per arming: with a threshold of 2, poll 2 schedules
    // it and poll 3, perhaps made while printing the exception, does not.
    if (interrupt_threshold != 0 && mtest::ModuleTest::polls == interrupt_threshold) {
        gk_sched_keyboard_interrupt();
    }
}

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    gk_stack_set_limit(size / 2);
}

gk_obj_t module(const char *name) {
    qstr q = qstr_from_str(name);
    // The second lookup, with the flag set, runs only when the first finds nothing.
    gk_obj_t m = gk_module_get_builtin(q, false);
    return m != GK_OBJ_NULL ? m : gk_module_get_builtin(q, true);
}

} // namespace

unsigned mtest::ModuleTest::polls;

gk_obj_t mtest::view(uint8_t *data, size_t len) {
    view_t *v = gk_obj_malloc(view_t, &test_view_type);
    v->data = data;
    v->len = len;
    return GK_OBJ_FROM_PTR(v);
}

gk_obj_t mtest::bytes(const void *data, size_t len) {
    return gk_obj_new_bytes(static_cast<const uint8_t *>(data), len);
}

gk_obj_t mtest::bytes(const std::string &data) {
    return bytes(data.data(), data.size());
}

std::string mtest::data_of(gk_obj_t o) {
    gk_buffer_info_t info;
    // Raises for an object without a buffer. The bytes are then copied out, so the string outlives
    // the heap.
    gk_get_buffer_raise(o, &info, GK_BUFFER_READ);
    return std::string(static_cast<const char *>(info.buf), info.len);
}

gk_obj_t mtest::attr(const char *module_name, const char *name) {
    return gk_load_attr(module(module_name), qstr_from_str(name));
}

gk_obj_t mtest::call(const char *module_name, const char *name, std::initializer_list<gk_obj_t> args,
                     std::initializer_list<std::pair<const char *, gk_obj_t>> kwargs) {
    // Positional arguments come first, then a name and a value per keyword: two arguments and one
    // keyword fill four slots. The total must stay within 16.
    gk_obj_t array[16];
    size_t n = 0;
    for (gk_obj_t arg : args) {
        array[n++] = arg;
    }
    for (auto &kw : kwargs) {
        array[n++] = GK_OBJ_NEW_QSTR(qstr_from_str(kw.first));
        array[n++] = kw.second;
    }
    return gk_call_function_n_kw(attr(module_name, name), args.size(), kwargs.size(), array);
}

gk_obj_t mtest::call_method(gk_obj_t obj, const char *name, std::initializer_list<gk_obj_t> args) {
    gk_obj_t array[16];
    // The lookup fills the first two slots, so arguments start at index 2 and at most 14 fit.
    gk_load_method(obj, qstr_from_str(name), array);
    size_t n = 2;
    for (gk_obj_t arg : args) {
        array[n++] = arg;
    }
    return gk_call_method_n_kw(args.size(), 0, array);
}

std::string mtest::exception_text(gk_obj_t exc) {
    std::string text = qstr_str(gk_obj_get_type(exc)->name);
    std::string message;
    gk_print_t sink = {&message, [](void *data, const char *str, size_t len) {
                           static_cast<std::string *>(data)->append(str, len);
                       }};
    gk_obj_print_helper(&sink, exc, PRINT_STR);
    return message.empty() ? text : text + ": " + message;
}

size_t mtest::heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

void mtest::ModuleTest::interrupt_after(unsigned n) {
    // Counting restarts here, so n is measured from this call, not from the start of the test.
    polls = 0;
    interrupt_threshold = n;
}

void mtest::ModuleTest::SetUp() {
    ASSERT_LE(heap_size, MAX_HEAP);
    // Wiped before the steps below, so nothing of an earlier test survives and nothing they set is
    // lost.
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    host_core_set_background(background);
    // The threshold is static and outlives a test; disarming it here keeps polls during start-up
    // from interrupting.
    interrupt_after(0);
    gk_pystack_init(block, block + PYSTACK_SIZE);
    gc_init(block + PYSTACK_SIZE, block + PYSTACK_SIZE + heap_size);
    gk_init();
}

void mtest::ModuleTest::TearDown() {
    // Disarmed first, as the hook stays installed while the runtime shuts down. The heap goes
    // after the runtime that lives in it.
    interrupt_after(0);
    gk_deinit();
    gc_deinit();
    host_core_set_background(nullptr);
}
