// The board's side of the interpreter core for host tools (see host_core.h).
#include "tools/host_core/host_core.h"

#include <poll.h>
#include <sys/random.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/shared/console_hooks.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/background_callback.h"

// Supplies the hooks the interpreter core links against, routing collection, output and background
// work through optional function pointers a tool may set. A null pointer means no extra step, or
// stdout for output. Fatal conditions print to stderr and abort.
void (*host_core_before_collect)() = nullptr;
const char *host_core_tool_name = "gorsk";
void (*host_core_output)(const char *str, size_t len) = nullptr;
void (*host_core_background)() = nullptr;

void gc_collect() {
    if (host_core_before_collect) {
        host_core_before_collect();
    }
    gc_collect_start();
    // Marks objects reachable only from registers or the C stack; this must come before
    // gc_collect_end, whose sweep frees whatever is unmarked.
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (host_core_output != nullptr) {
        host_core_output(str, len);
    } else {
        // Writes by length, so str needs no terminator.
        fwrite(str, 1, len, stdout);
    }
}

// The console's raw side: output as text output goes, input from standard
// input, whose end raises EOFError (there is no one to type more).
void gk_hal_stdout_tx_strn(const char *text, size_t length) { gk_hal_stdout_tx_strn_cooked(text, length); }

int gk_hal_stdin_rx_chr() {
    fflush(stdout);
    unsigned char c;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1) {
            return c;
        }
        if (got == 0 || errno != EINTR) {
            nlr_raise(gk_obj_new_exception(&gk_type_EOFError));
        }
    }
}

// Standard input is readable when poll(2) says so (its end counts: a read
// then raises EOFError at once); writing standard output is always possible.
uintptr_t gk_hal_stdio_poll(uintptr_t flags) {
    uintptr_t ready = flags & GK_STREAM_POLL_WR;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if ((flags & GK_STREAM_POLL_RD) && poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP))) {
        ready |= GK_STREAM_POLL_RD;
    }
    return ready;
}

uint8_t background_callback_wanted = 0;

void host_core_set_background(void (*background)()) {
    host_core_background = background;
    background_callback_wanted = uint8_t((background_callback_wanted & ~BACKGROUND_WANT_CALLBACKS) |
                                         (background != nullptr ? BACKGROUND_WANT_CALLBACKS : 0));
}

void background_callback_run_all() {
    if (host_core_background != nullptr) {
        host_core_background();
    }
}

void reset_into_safe_mode(safe_mode_t reason) {
    fprintf(stderr, "%s: safe mode requested: reason %d\n", host_core_tool_name, int(reason));
    // Does not return, so the core never continues past the failure.
    abort();
}

bool stack_ok() { return true; }
void assert_heap_ok() {}

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    abort();
}

// ---------------------------------------------------------------------------
// The clock and the random source of the library modules.

namespace {

constexpr uint64_t NS_PER_SECOND = 1000000000;

uint64_t host_monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * NS_PER_SECOND + uint64_t(now.tv_nsec);
}

const uint64_t start_ns = host_monotonic_ns();

// 1/32768 s since the tool started.
uint64_t raw_subticks() { return kr_subticks_from_ns(host_monotonic_ns() - start_ns); }

}  // namespace

uint64_t port_get_raw_ticks(uint8_t *subticks) { return kr_raw_ticks_from_subticks(raw_subticks(), subticks); }

uint64_t supervisor_ticks_ms64() { return port_get_raw_ticks(nullptr) * 1000 / 1024; }

// Sleeps in steps of at most 20 ms, running the tool's background hook
// between them, until the time is up or an exception is pending.
void gk_hal_delay_ms(uint32_t ms) {
    uint64_t target = raw_subticks() + uint64_t{ms} * 32768 / 1000;
    for (;;) {
        background_callback_run_all();
        uint64_t now = raw_subticks();
        if (now >= target || GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL) {
            return;
        }
        uint64_t wait_ns = (target - now) * NS_PER_SECOND / 32768 + 1;
        timespec step = {0, long(wait_ns < 20000000 ? wait_ns : 20000000)};
        nanosleep(&step, nullptr);
    }
}

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    while (length > 0) {
        ssize_t got = getrandom(buffer, length, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        buffer += got;
        length -= size_t(got);
    }
    return true;
}
