// Shared set-up of the fuzz targets that feed their input to a library
// module's reader (json, msgpack).
//
// Every input gets a fresh interpreter in a fixed heap. Its first byte holds
// flags: bit 0x80 collects before every allocation (an object the collector
// cannot see is then freed while in use; the heap is 64 KiB then, as every
// collection sweeps all of it), bit 0x40 makes the heap 24 KiB (memory runs
// out part way through), and the low bits are the target's own. The rest is the data, copied into an allocation of exactly its size
// outside the collected heap and handed over as a bytearray made over it, so
// the sanitizers see any read past its end. Python exceptions are expected outcomes (ValueError for bad
// data, EOFError, MemoryError, RuntimeError for deep nesting); a crash, a
// sanitizer report, an assertion or a hang is a fault.
//
// With MODULE_FUZZ_ECHO set in the environment the core's output and every
// exception raised by a call go to standard output, for looking at what a
// saved input does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_run.h"
#include "tests/fuzz/fuzz_stack.h"
#include "tools/host_core/host_core.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace module_fuzz {

alignas(16) inline uint8_t heap[512 * 1024];
alignas(16) inline uint8_t pystack[2048];


// Runs body(flags, data) on the input in a fresh interpreter, where data is
// a bytearray over the input after its flag byte.
template <typename Body>
int run(const char *tool, const uint8_t *input, size_t size, Body body) {
    if (size == 0) {
        return 0;
    }
    host_core_tool_name = tool;
    fuzz_echo = getenv("MODULE_FUZZ_ECHO") != nullptr;
    host_core_output = fuzz_sink_output;
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    size_t stack_size;
    gk_stack_set_top(fuzz_thread_stack(&stack_size));
    // Nesting as deep as the board's stack allows (its limit is 23 552
    // bytes; frames here are larger): deep data ends in RuntimeError soon,
    // and the stack a collection scans stays small.
    gk_stack_set_limit(stack_size > 256 * 1024 ? 64 * 1024 : stack_size / 4);
    gk_pystack_init(pystack, pystack + sizeof(pystack));
    uint8_t flags = input[0];
    size_t heap_size = (flags & 0x40) ? 24 * 1024 : (flags & 0x80) ? 64 * 1024 : sizeof(heap);
    gc_init(heap, heap + heap_size);
    uint8_t *copy = static_cast<uint8_t *>(malloc(size - 1 ? size - 1 : 1));
    memcpy(copy, input + 1, size - 1);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_init();
        gk_obj_t data = gk_obj_new_bytearray_by_ref(size - 1, copy);
        gc_set_stress_interval((flags & 0x80) ? 1 : 0);
        body(flags, data);
        nlr_pop();
    } else {
        gk_obj_print_exception(&fuzz_sink, nlr.ret_val);
    }
    gc_set_stress_interval(0);
    gk_deinit();
    gc_deinit();
    free(copy);
    return 0;
}

// Calls module.name with n_args positional arguments and then n_kw keyword
// pairs (name, value) from `args`; the result, or null when it raised.
inline gk_obj_t call_maybe(qstr module, qstr name, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t fun = gk_load_attr(gk_import_name(module, gk_const_none, GK_OBJ_NEW_SMALL_INT(0)), name);
        gk_obj_t result = gk_call_function_n_kw(fun, n_args, n_kw, args);
        nlr_pop();
        return result;
    }
    gk_obj_print_exception(&fuzz_sink, nlr.ret_val);
    return GK_OBJ_NULL;
}

} // namespace module_fuzz
