// Formats by hand into a stack buffer: no allocation and no stdio, because a
// trace line may be written from the fault handler.
#include "sim/trace.h"

#include <unistd.h>

#include "sim/clock.h"
#include "sim/text.h"

namespace {
int trace_fd = -1;
void (*before_line)(uint64_t now_us) = nullptr;

// Does not run before_line, so the hook can write its own lines through sim_trace_at without
// calling itself again.
void emit_at(uint64_t time_us, const char *event, const char *detail) {
    if (trace_fd < 0) {
        return;
    }
    char line[1024];
    // Holds back the last byte, so the newline still fits when the text reaches end.
    char *end = line + sizeof line - 1;
    char *out = sim_put_decimal(line, end, time_us);
    out = sim_put_text(out, end, " ");
    out = sim_put_text(out, end, event);
    if (detail) {
        out = sim_put_text(out, end, " ");
        out = sim_put_text(out, end, detail);
    }
    *out++ = '\n';
    ssize_t unused = write(trace_fd, line, size_t(out - line));
    (void)unused;
}

void emit(const char *event, const char *detail) {
    // Read once, so the hook and the line share one time; the division rounds down, 1999 ns giving
    // 1.
    uint64_t now_us = sim_now_ns() / 1000;
    if (before_line) {
        // Runs even while the trace is disabled, since only emit_at checks trace_fd.
        before_line(now_us);
    }
    emit_at(now_us, event, detail);
}
}  // namespace

void sim_trace_set_fd(int fd) { trace_fd = fd; }
int sim_trace_fd() { return trace_fd; }
void sim_trace(const char *event, const char *detail) { emit(event, detail); }
void sim_trace_at(uint64_t time_us, const char *event, const char *detail) { emit_at(time_us, event, detail); }
void sim_trace_set_before_line(void (*hook)(uint64_t now_us)) { before_line = hook; }

// Fills from the right, zero-padded, dropping higher digits: 0x12F gives "012F" for 4 digits, "2F"
// for 2. digits must be 0 to 8 to fit text.
void sim_trace_hex(const char *event, uint32_t value, int digits) {
    char text[9];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    text[digits] = 0;
    emit(event, text);
}
