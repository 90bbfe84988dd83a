// Hand formatting into a caller's buffer, for the simulator's paths that must
// neither allocate nor use stdio (a trace line or a reset from a fault
// handler). Each writes no further than `end` and returns where the text now
// ends (no terminator is written).
#pragma once

#include <cstdint>

inline char *sim_put_text(char *out, char *end, const char *text) {
    while (*text && out < end) {
        *out++ = *text++;
    }
    return out;
}

inline char *sim_put_digits(char *out, char *end, uint64_t value, unsigned base) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (n && out < end) {
        *out++ = digits[--n];
    }
    return out;
}

inline char *sim_put_decimal(char *out, char *end, uint64_t value) { return sim_put_digits(out, end, value, 10); }
inline char *sim_put_hex(char *out, char *end, uint64_t value) { return sim_put_digits(out, end, value, 16); }
