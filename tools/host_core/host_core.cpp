// The board's side of the interpreter core for host tools (see host_core.h).
#include "tools/host_core/host_core.h"

#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/gchelper.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

void (*host_core_before_collect)() = nullptr;
const char *host_core_tool_name = "gorsk";
void (*host_core_output)(const char *str, size_t len) = nullptr;
void (*host_core_background)() = nullptr;

void gc_collect() {
    if (host_core_before_collect) {
        host_core_before_collect();
    }
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (host_core_output != nullptr) {
        host_core_output(str, len);
    } else {
        fwrite(str, 1, len, stdout);
    }
}

void background_callback_run_all() {
    if (host_core_background != nullptr) {
        host_core_background();
    }
}

void reset_into_safe_mode(safe_mode_t reason) {
    fprintf(stderr, "%s: safe mode requested: reason %d\n", host_core_tool_name, int(reason));
    abort();
}

bool stack_ok() { return true; }
void assert_heap_ok() {}

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    abort();
}
