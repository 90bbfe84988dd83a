// Fuzz target that compiles and runs programs.
//
// The input is Python source. Every input gets a fresh interpreter with the
// runtime start-up of the host runner (gk_init) in one small fixed block: a
// 2 KiB Python stack and a 64 KiB collected heap, so memory is bounded by the
// heap and a program that wants more meets MemoryError. The program is
// lexed, parsed, compiled and run; its output goes to a sink that drops it.
// Any Python exception that escapes is a normal outcome (its traceback is
// printed to the same sink, which runs the exception printing too); a crash,
// a sanitizer report, an assertion or a hang is a fault.
//
// Runs are bounded by the interrupt path the board uses for Ctrl-C: the
// background-callback hook, which the interpreter calls at every service
// point (backward jumps, method calls, returns), counts down, and once the
// budget is spent it stores the keyboard interrupt in the pending-exception
// word on every call, so the next service point raises it. A program that
// catches the interrupt meets it again at its next service point.
//
// With EXEC_FUZZ_ECHO set in the environment the output and the traceback go
// to standard output instead, EXEC_FUZZ_HEAP sets another heap size,
// EXEC_FUZZ_BUDGET another count of service points, and EXEC_FUZZ_STRESS=n
// collects before every n-th allocation (a value the collector cannot see is
// then freed while still in use), for looking at what a saved input does.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_run.h"
#include "tests/fuzz/fuzz_stack.h"
#include "tools/host_core/host_core.h"
#include "py/codestate.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

constexpr size_t PYSTACK_SIZE = 2048;
constexpr size_t HEAP_SIZE = 64 * 1024;
// EXEC_FUZZ_HEAP (bytes, up to this) gives a larger heap for looking at a
// program that needs one.
constexpr size_t MAX_HEAP_SIZE = 1024 * 1024;
// Service points a program may pass before the interrupt is raised: enough
// for the loops of small programs to do real work, few enough that a run
// takes milliseconds under the sanitizers.
constexpr unsigned SERVICE_BUDGET = 20000;

alignas(16) uint8_t block[PYSTACK_SIZE + MAX_HEAP_SIZE];
size_t heap_size = HEAP_SIZE;
unsigned service_budget = SERVICE_BUDGET;
unsigned stress_interval = 0;

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    // As the host runner: far less than the thread has, which leaves room
    // for the sanitizers' larger frames past the limit.
    gk_stack_set_limit(size > 1024 * 1024 ? 512 * 1024 : size / 2);
}

void run(const char *text, size_t len) {
    qstr name = qstr_from_str("<fuzz>");
    gk_lexer_t *lex = gk_lexer_new_from_str_len(name, text, len, 0);
    gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
    gk_module_context_t *context = m_new_obj(gk_module_context_t);
    gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, name, false, context);
    gk_execute_module_raw_code(rc, context);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_echo = getenv("EXEC_FUZZ_ECHO") != nullptr;
    if (const char *budget = getenv("EXEC_FUZZ_BUDGET")) {
        service_budget = unsigned(strtoul(budget, nullptr, 0));
    }
    if (const char *stress = getenv("EXEC_FUZZ_STRESS")) {
        stress_interval = unsigned(strtoul(stress, nullptr, 0));
    }
    if (const char *heap = getenv("EXEC_FUZZ_HEAP")) {
        size_t n = strtoul(heap, nullptr, 0);
        heap_size = n < 4096 ? 4096 : n > MAX_HEAP_SIZE ? MAX_HEAP_SIZE : n;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    host_core_tool_name = "exec_fuzz";
    host_core_output = fuzz_sink_output;
    host_core_set_background(fuzz_service_point);
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gk_pystack_init(block, block + PYSTACK_SIZE);
    gc_init(block + PYSTACK_SIZE, block + PYSTACK_SIZE + heap_size);
    gc_set_stress_interval(stress_interval);
    gk_init();
    fuzz_service_left = service_budget;
    // The source lives in its own allocation, so ASan sees reads past its end.
    char *text = static_cast<char *>(malloc(size ? size : 1));
    if (size > 0) {
        memcpy(text, data, size);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run(text, size);
        nlr_pop();
    } else {
        fuzz_print_exception(nlr.ret_val, service_budget);
    }
    free(text);
    gk_deinit();
    gc_deinit();
    return 0;
}
