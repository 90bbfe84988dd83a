// The emulated-target test image: the interpreter core on the board's
// processor, with the board's memory layout, run by a machine emulator.
//
// The emulator's command line names what to run: a script path (read from
// the host through semihosting), optionally after "--count" (the run's
// instruction count and the machine stack's high-water mark follow on the
// error stream) and "--gc-stress N"
// (collect every N allocations), or "--self-check". Memory is taken as the
// board takes it: one outer heap (the port heap, a TLSF pool) where the
// board's memory map puts it, 985,872 bytes below the stack limit (the image's
// own data is smaller than the firmware's and ends below it), and from it the
// Python stack and the first interpreter-heap area, which grows by further
// outer-heap areas. The
// script's output goes to the emulator's standard output, a traceback to its
// standard error (the at-exit handlers run after the script, however it
// ended; console input is the emulator's standard input, and sys.stdin,
// sys.stdout and sys.stderr are the console), and the exit status is 0 (ran to the end), 1 (uncaught
// exception), 2 (the image could not start the script) or 6 (the machine
// stack overflowed; the free stack is filled with a pattern at start to see
// it, and to measure the deepest point a run reached).
#include <cstring>

#include "ports/analog/boards/max32690evkit/board.h"
#include "ports/analog/target/image.h"
#include "ports/analog/target/semihost.h"
#include "py/codestate.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/gchelper.h"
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
#include "shared-module/atexit/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/console_hooks.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/background_callback.h"

extern "C" uint32_t _ebss[], _stack_limit[], _stack_top[];

namespace {

constexpr size_t PYSTACK_SIZE = 2048;
constexpr size_t HEAP_START_SIZE = 8192;

struct console_stream {
    int handle = -1;
    size_t length = 0;
    char buf[256];
};
uint32_t gc_stress_interval = 0;
console_stream console_out;
console_stream console_err;

void flush_stream(console_stream *s) {
    if (s->length) {
        semihost_write(s->handle, s->buf, s->length);
        s->length = 0;
    }
}

void err_strn(void *, const char *str, size_t len) { image_console_write(true, str, len); }
const gk_print_t err_print = {nullptr, err_strn};

void print_err(const char *text) { image_console_write(true, text, strlen(text)); }

int run_script(const char *path) {
    int handle = semihost_open_read(path);
    if (handle < 0) {
        print_err("image: can't open ");
        print_err(path);
        print_err("\n");
        return 2;
    }
    long length = semihost_file_length(handle);
    char *source = length >= 0 ? static_cast<char *>(port_malloc(size_t(length) + 1, false)) : nullptr;
    if (source == nullptr || !semihost_read(handle, source, size_t(length))) {
        semihost_close(handle);
        print_err("image: can't read the script\n");
        return 2;
    }
    semihost_close(handle);

    void *pystack = port_malloc(PYSTACK_SIZE, false);
    void *heap = port_malloc(HEAP_START_SIZE, false);
    if (pystack == nullptr || heap == nullptr) {
        print_err("image: no memory for the interpreter\n");
        return 2;
    }
    gk_pystack_init(pystack, static_cast<char *>(pystack) + PYSTACK_SIZE);
    gc_init(heap, static_cast<char *>(heap) + HEAP_START_SIZE);
    gc_set_stress_interval(gc_stress_interval);
    gk_init();

    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr name = qstr_from_str(path);
        gk_lexer_t *lex = gk_lexer_new_from_str_len(name, source, size_t(length), 0);
        gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
        gk_module_context_t *context = m_new_obj(gk_module_context_t);
        gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, name, false, context);
        gk_execute_module_raw_code(rc, context);
        nlr_pop();
    } else {
        image_console_flush();
        gk_obj_print_exception(&err_print, nlr.ret_val);
        status = 1;
    }
    shared_module_atexit_execute(nullptr);
    image_console_flush();
    gk_deinit();
    gc_deinit();
    qstr_reset();
    port_free(heap);
    port_free(pystack);
    port_free(source);
    return status;
}

} // namespace

void image_console_write(bool error_stream, const char *text, size_t length) {
    console_stream *s = error_stream ? &console_err : &console_out;
    if (s->handle < 0) {
        s->handle = semihost_open_console(error_stream);
    }
    while (length) {
        size_t n = sizeof s->buf - s->length;
        if (n > length) {
            n = length;
        }
        memcpy(s->buf + s->length, text, n);
        s->length += n;
        text += n;
        length -= n;
        if (s->length == sizeof s->buf || memchr(s->buf + s->length - n, '\n', n)) {
            flush_stream(s);
        }
    }
}

void image_console_flush() {
    flush_stream(&console_out);
    flush_stream(&console_err);
}

void image_exit(int status) {
    image_console_flush();
    semihost_exit(status);
}

namespace {

// Fills the unused machine stack below the current frame with a pattern, so
// that the deepest point a run reached can be found afterwards.
constexpr uint32_t STACK_FILL = 0x5AC3A55Cu;
void fill_stack() {
    uintptr_t sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    // A margin below sp for this function's own calls.
    uint32_t *end = reinterpret_cast<uint32_t *>(sp - 256);
    for (uint32_t *w = _stack_limit; w < end; ++w) {
        *w = STACK_FILL;
    }
}
size_t stack_used() {
    uint32_t *w = _stack_limit;
    while (w < _stack_top && *w == STACK_FILL) {
        ++w;
    }
    return size_t(reinterpret_cast<char *>(_stack_top) - reinterpret_cast<char *>(w));
}

void print_decimal(uint64_t n) {
    char digits[24];
    int len = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (len) {
        image_console_write(true, &digits[--len], 1);
    }
}

} // namespace

int image_main() {
    fill_stack();
    image_clock_start();
    gk_stack_ctrl_init();
    gk_stack_set_top(_stack_top);
    // The depth limit leaves the board's headroom at the bottom of the stack.
    gk_stack_set_limit(
        stack_depth_limit(size_t(reinterpret_cast<char *>(_stack_top) - reinterpret_cast<char *>(_stack_limit))));
    if (_ebss > port_heap_get_bottom() || port_heap_get_top() != _stack_limit) {
        print_err("image: the data does not end below the board's port heap\n");
        return 2;
    }
    port_heap_init();

    // The line is the image's name, then the argument.
    static char line[512];
    if (!semihost_command_line(line, sizeof line)) {
        print_err("image: no command line\n");
        return 2;
    }
    const char *arg = strchr(line, ' ');
    if (arg == nullptr || arg[1] == 0) {
        print_err("usage: IMAGE ([--count] [--gc-stress N] SCRIPT.py | --self-check)\n");
        return 2;
    }
    ++arg;
    if (strcmp(arg, "--self-check") == 0) {
        return image_self_check();
    }
    // "--count SCRIPT": after the run, the instructions it took go to the
    // error stream as "instructions: N".
    bool count = strncmp(arg, "--count ", 8) == 0;
    if (count) {
        arg += 8;
    }
    // "--gc-stress N SCRIPT": collect every N allocations (in an image whose
    // core has the stress mode compiled in).
    if (strncmp(arg, "--gc-stress ", 12) == 0) {
        arg += 12;
        gc_stress_interval = 0;
        while (*arg >= '0' && *arg <= '9') {
            gc_stress_interval = gc_stress_interval * 10 + uint32_t(*arg++ - '0');
        }
        if (*arg++ != ' ') {
            print_err("usage: IMAGE [--count] [--gc-stress N] SCRIPT.py\n");
            return 2;
        }
    }
    uint64_t start = image_instruction_count();
    int status = run_script(arg);
    // The lowest words of the stack region still hold the fill pattern unless
    // the run went through the whole stack into the port heap below it: on
    // the board that is memory corruption, here a failed run.
    if (_stack_limit[0] != STACK_FILL || _stack_limit[1] != STACK_FILL) {
        print_err("image: the machine stack overflowed into the port heap\n");
        status = 6;
    }
    if (count) {
        print_err("instructions: ");
        print_decimal(image_instruction_count() - start);
        print_err("\nstack: ");
        print_decimal(stack_used());
        print_err(" bytes\n");
    }
    return status;
}

// The board layer that the core and the outer heap call.

uint32_t *port_heap_get_bottom() { return reinterpret_cast<uint32_t *>(uintptr_t(kr_board.memory.heap_bottom)); }
uint32_t *port_heap_get_top() { return reinterpret_cast<uint32_t *>(uintptr_t(kr_board.memory.heap_top)); }
uint32_t *port_stack_get_limit() { return _stack_limit; }
uint32_t *port_stack_get_top() { return _stack_top; }

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) { image_console_write(false, str, len); }
void gk_hal_stdout_tx_strn(const char *str, size_t len) { image_console_write(false, str, len); }

// Console input is the emulator's standard input; its end raises EOFError.
int gk_hal_stdin_rx_chr() {
    static int handle = -1;
    image_console_flush();
    if (handle < 0) {
        handle = semihost_open_console_input();
    }
    unsigned char c;
    if (handle < 0 || !semihost_read(handle, &c, 1)) {
        nlr_raise(gk_obj_new_exception(&gk_type_EOFError));
    }
    return c;
}

// The emulator cannot be asked whether input waits, and a read always ends
// (with a byte, or with EOFError at the end of input): the console reports
// itself readable, and writable, whenever asked.
uintptr_t gk_hal_stdio_poll(uintptr_t flags) { return flags & (GK_STREAM_POLL_RD | GK_STREAM_POLL_WR); }

// An at-exit handler runs as the script runs: its uncaught exception is
// reported on the error stream (a SystemExit quietly ends it).
int pyexec_exit_handler(const pyexec_atexit_callback_t *callback, pyexec_result_t *result) {
    image_console_flush();
    int code = shared_module_atexit_call(callback, &err_print);
    if (result != nullptr) {
        result->return_code = code;
    }
    return code;
}

void background_callback_run_all() {}
uint8_t background_callback_wanted = 0;

void reset_into_safe_mode(safe_mode_t reason) {
    print_err("image: safe mode requested\n");
    image_exit(4);
}

bool stack_ok() { return true; }
void assert_heap_ok() {}

// Stands in until the complex type is part of the core.
__attribute__((weak)) extern const gk_obj_type_t gk_type_complex = {{&gk_type_type}, 0, 0};

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    print_err("image: assertion failed: ");
    print_err(expr);
    print_err(" at ");
    print_err(file);
    print_err("\n");
    image_exit(5);
}
