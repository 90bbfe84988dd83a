// Fuzz target over the .gkc loader and the code it lets through.
//
// Every input runs in a fresh interpreter. The first byte holds flags: bit
// 0x80 collects before every allocation (a table or raw code the collector
// cannot see is then freed while in use), bit 0x40 makes the heap small
// (memory runs out part way through the tables or the run). The rest is the
// file, read from a heap copy so ASan sees any read past its end. A file that
// loads is disassembled into a sink that discards the text, then run as the
// importer runs a module (its own globals), with its output and any escaping
// exception's traceback printed to that sink. Runs are bounded as the exec
// target bounds them: after a budget of service points a keyboard interrupt
// is pending at every one. Exceptions are expected (ValueError for a bad
// file, MemoryError, whatever the code raises) and caught; a crash, a
// sanitizer report, an assertion or a hang is a fault.
//
// With GKC_FUZZ_ECHO set in the environment the output and the traceback go
// to standard output instead, for looking at what a saved input does.
//
// gkc_fuzz_outcome tells a driver what became of the last input (the
// campaign in gkc_campaign.cpp counts it).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_run.h"
#include "tests/fuzz/fuzz_stack.h"
#include "tests/fuzz/gkc_fuzz.h"
#include "tools/host_core/host_core.h"
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

gkc_fuzz_outcome_t gkc_fuzz_outcome;

namespace {

alignas(16) uint8_t heap[512 * 1024];
alignas(16) uint8_t pystack[2048];

// Service points a module's run may pass before the interrupt: enough for
// the loops of the seed modules, few enough that a mutant that loops forever
// ends in well under a millisecond.
constexpr unsigned SERVICE_BUDGET = 2000;

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    gk_stack_set_limit(size > 1024 * 1024 ? 512 * 1024 : size / 2);
}

void discard_strn(void *, const char *, size_t) {}
const gk_print_t discard = {nullptr, discard_strn};

// The loaded module's code, with its own globals as an import gives it.
void run(gk_compiled_module_t *cm) {
    gk_obj_t module = gk_obj_new_module(qstr_from_str("fuzzed"));
    gk_obj_dict_t *globals = gk_obj_module_get_globals(module);
    cm->context->globals = globals;
    GK_STATE_THREAD(dict_globals) = globals;
    GK_STATE_THREAD(dict_locals) = globals;
    gk_call_function_0(gk_make_function_from_proto_fun(cm->rc, cm->context, nullptr));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_echo = getenv("GKC_FUZZ_ECHO") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gkc_fuzz_outcome = GKC_FUZZ_REJECTED;
    if (size == 0) {
        return 0;
    }
    host_core_tool_name = "gkc_fuzz";
    host_core_output = fuzz_sink_output;
    host_core_set_background(fuzz_service_point);
    fuzz_service_left = SERVICE_BUDGET;
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gk_pystack_init(pystack, pystack + sizeof(pystack));
    gc_init(heap, heap + ((data[0] & 0x40) ? 24 * 1024 : sizeof(heap)));
    uint8_t *file = static_cast<uint8_t *>(malloc(size - 1 ? size - 1 : 1));
    memcpy(file, data + 1, size - 1);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_init();
        gc_set_stress_interval((data[0] & 0x80) ? 1 : 0);
        gk_reader_t reader;
        gk_reader_new_mem(&reader, file, size - 1, 0);
        gk_module_context_t *context = m_new_obj(gk_module_context_t);
        context->globals = nullptr;
        context->constants = gk_module_constants_t{};
        gk_compiled_module_t cm = {context, nullptr};
        gk_raw_code_load(&reader, &cm);
        gkc_fuzz_outcome = GKC_FUZZ_LOADED;
        gk_bytecode_print(&discard, cm.rc, &context->constants);
        run(&cm);
        nlr_pop();
    } else if (gkc_fuzz_outcome == GKC_FUZZ_LOADED) {
        // Printing the traceback walks the line tables of the code that raised.
        fuzz_print_exception(nlr.ret_val, SERVICE_BUDGET);
    }
    gc_set_stress_interval(0);
    free(file);
    qstr_reset();
    gc_deinit();
    return 0;
}
