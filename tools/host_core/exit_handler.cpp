// The at-exit handlers' runner of the host tools: a handler runs as the
// script runs, its uncaught exception reported on standard error (a
// SystemExit quietly ends it).
#include <cstdio>

#include "py/print.h"
#include "shared-module/atexit/__init__.h"
#include "shared/runtime/pyexec.h"

namespace {
void stderr_strn(void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }
const gk_print_t stderr_print = {nullptr, stderr_strn};
}  // namespace

int pyexec_exit_handler(const pyexec_atexit_callback_t *callback, pyexec_result_t *result) {
    fflush(stdout);
    int code = shared_module_atexit_call(callback, &stderr_print);
    if (result != nullptr) {
        result->return_code = code;
    }
    return code;
}
