// Fuzz target over the .gkc loader.
//
// Every input runs in a fresh interpreter. The first byte holds flags: bit
// 0x80 collects before every allocation (a table or raw code the collector
// cannot see is then freed while in use), bit 0x40 makes the heap small
// (memory runs out part way through the tables). The rest is the file, read
// from a heap copy so ASan sees any read past its end. A file that loads is
// then disassembled into a sink that discards the text, which walks every
// function block the way code that trusts the verifier does. Exceptions are
// expected (ValueError for a bad file, MemoryError) and caught; a crash, a
// sanitizer report, an assertion or a hang is a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_stack.h"
#include "tools/host_core/host_core.h"
#include "py/bc.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

alignas(16) uint8_t heap[512 * 1024];
alignas(16) uint8_t pystack[2048];

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    gk_stack_set_limit(size - 256 * 1024);
}

void discard_strn(void *, const char *, size_t) {}
const gk_print_t discard = {nullptr, discard_strn};
void discard_output(const char *, size_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    host_core_tool_name = "gkc_fuzz";
    host_core_output = discard_output;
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
        gk_bytecode_print(&discard, cm.rc, &context->constants);
        nlr_pop();
    }
    gc_set_stress_interval(0);
    free(file);
    qstr_reset();
    gc_deinit();
    return 0;
}
