// Signals live in a fixed table, and the record is formatted by hand into
// stack buffers, so writing it (which may happen on the way to a reset from a
// fault handler) never allocates. Every change first writes the pending ones
// of earlier microseconds, so the pending ones always share one time stamp.
#include "sim/signals.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "sim/board.h"
#include "sim/clock.h"
#include "sim/text.h"
#include "sim/trace.h"

namespace {

// Records changes of two-valued signals as trace lines and VCD value changes, merging those within
// one microsecond. sim_signal_set only marks a change as pending; write_pending puts it out once
// time has moved on, or at a reset or the end. Before `recording` is set, a new value just
// replaces the starting one. After a reset sim_signals_init has to run before signals are added,
// because sim_signal_add looks up each carried value by the signal's index. sim_signals_carry
// packs the values and VCD state into the strings that sim_signals_init reads in the next image.
constexpr size_t MAX_SIGNALS = 512;
constexpr size_t NAME_ROOM = 32;
constexpr size_t DETAIL_ROOM = 64;

struct signal_record {
    const char *event;
    char name[NAME_ROOM];
    const char *text[2];
    const char *scope;
    char vcd_id[4];
    uint8_t flags;
    bool value;  // last written, or where the record starts
    bool pending;
    bool pending_value;
    char high_detail[DETAIL_ROOM];  // replaces text[1] when set
};

signal_record signals[MAX_SIGNALS];
size_t signal_count = 0;
size_t pending_count = 0;
// Meaningful only while pending_count is not zero.
uint64_t pending_us = 0;
bool recording = false;
const char *carried_values = nullptr;  // hex digits, four signals each
int vcd_fd = -1;
// UINT64_MAX stands for no time stamp written yet, so the first one is not skipped.
uint64_t vcd_last_us = UINT64_MAX;

// A growing text in a fixed buffer, written out when full.
struct writer {
    int fd;
    char buffer[1024];
    size_t used = 0;

    void flush() {
        size_t done = 0;
        while (done < used) {
            ssize_t n = write(fd, buffer + done, used - done);
            // An error or a write of nothing drops the rest of the text instead of looping
            // forever; a short write carries on from where it stopped.
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        used = 0;
    }
    void put(const char *text) {
        while (*text) {
            if (used == sizeof buffer) {
                flush();
            }
            buffer[used++] = *text++;
        }
    }
    void put_char(char c) {
        char text[2] = {c, 0};
        put(text);
    }
    void put_decimal(uint64_t value) {
        // The largest 64-bit value has 20 digits, so the digits and the terminator fit.
        char digits[24];
        *sim_put_decimal(digits, digits + sizeof digits - 1, value) = 0;
        put(digits);
    }
};

void vcd_time(writer &out, uint64_t us) {
    // Changes at the same time share one "#" line. The last stamp is carried over a reset, so the
    // next image does not repeat it.
    if (us != vcd_last_us) {
        out.put_char('#');
        out.put_decimal(us);
        out.put_char('\n');
        vcd_last_us = us;
    }
}

void vcd_value(writer &out, const signal_record &s, bool value) {
    out.put_char(value ? '1' : '0');
    out.put(s.vcd_id);
    out.put_char('\n');
}

// Writes every pending change (they all happened at pending_us).
void write_pending() {
    if (pending_count == 0) {
        return;
    }
    writer vcd{vcd_fd};
    for (size_t i = 0; i < signal_count; ++i) {
        signal_record &s = signals[i];
        if (!s.pending) {
            continue;
        }
        s.pending = false;
        s.value = s.pending_value;
        // A name of at most 31 characters, the space, a detail of at most 63 and the terminator
        // fill this exactly. The fixed low and high texts are not cut to length, so they must stay
        // within 63 characters too.
        char detail[NAME_ROOM + DETAIL_ROOM];
        size_t length = strlen(s.name);
        memcpy(detail, s.name, length);
        detail[length] = ' ';
        // The detail belongs to the high state only; when the signal falls, its low text is used
        // even though the detail is still stored.
        strcpy(detail + length + 1, s.value && s.high_detail[0] ? s.high_detail : s.text[s.value]);
        sim_trace_at(pending_us, s.event, detail);
        if (s.value && (s.flags & SIM_SIGNAL_ANNOUNCED)) {
            writer note{2};
            note.put("[sim] ");
            note.put(s.event);
            note.put(" ");
            note.put(detail);
            note.put("\r\n");
            note.flush();
        }
        if (vcd_fd >= 0 && (s.flags & SIM_SIGNAL_VCD)) {
            vcd_time(vcd, pending_us);
            vcd_value(vcd, s, s.value);
        }
    }
    pending_count = 0;
    if (vcd_fd >= 0) {
        vcd.flush();
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Four signals share a hex digit, lowest index in the lowest bit: signal 6 is bit 2 of the second
// digit, so "04" makes it high. A signal past the end of the text, or under a character that is
// not a hex digit, gets the fallback.
bool carried_value(size_t index, bool fallback) {
    if (!carried_values || index / 4 >= strlen(carried_values)) {
        return fallback;
    }
    int digit = hex_digit(carried_values[index / 4]);
    return digit < 0 ? fallback : ((digit >> (index % 4)) & 1) != 0;
}

void write_header() {
    writer out{vcd_fd};
    out.put("$version korvane-sim $end\n$timescale 1 us $end\n");
    const char *scope = nullptr;
    for (size_t i = 0; i < signal_count; ++i) {
        const signal_record &s = signals[i];
        if (!(s.flags & SIM_SIGNAL_VCD)) {
            continue;
        }
        // A scope is opened whenever it differs from that of the previous VCD signal, so signals
        // of one group belong next to each other or their scope is opened again.
        if (!scope || strcmp(scope, s.scope) != 0) {
            if (scope) {
                out.put("$upscope $end\n");
            }
            scope = s.scope;
            out.put("$scope module ");
            out.put(scope);
            out.put(" $end\n");
        }
        out.put("$var wire 1 ");
        out.put(s.vcd_id);
        out.put_char(' ');
        out.put(s.name);
        out.put(" $end\n");
    }
    if (scope) {
        out.put("$upscope $end\n");
    }
    out.put("$enddefinitions $end\n");
    vcd_time(out, sim_now_ns() / 1000);
    out.put("$dumpvars\n");
    // The values set before recording began go in here as the starting state, not as changes.
    for (size_t i = 0; i < signal_count; ++i) {
        if (signals[i].flags & SIM_SIGNAL_VCD) {
            vcd_value(out, signals[i], signals[i].value);
        }
    }
    out.put("$end\n");
    out.flush();
}

}  // namespace

sim_signal_t sim_signal_add(const char *event, const char *name, const char *low_text,
                            const char *high_text, const char *scope, bool initial, uint8_t flags) {
    if (signal_count == MAX_SIGNALS) {
        sim_fatal("too many recorded signals");
    }
    size_t index = signal_count++;
    signal_record &s = signals[index];
    s.event = event;
    strncpy(s.name, name, NAME_ROOM - 1);
    s.name[NAME_ROOM - 1] = 0;
    s.text[0] = low_text;
    s.text[1] = high_text;
    s.scope = scope;
    s.flags = flags;
    s.high_detail[0] = 0;
    // VCD identifiers: printable characters from '!', base 94.
    size_t n = index;
    // Index 93 gives "~" and index 94 gives "!" followed by a double quote, lowest digit first.
    // Two characters cover all 512 signals.
    int length = 0;
    do {
        s.vcd_id[length++] = char('!' + n % 94);
        n /= 94;
    } while (n && length < 3);
    s.vcd_id[length] = 0;
    // The index decides which carried bit is read, which is why the order of adding must not
    // differ between images.
    s.value = carried_value(index, initial);
    s.pending = false;
    return sim_signal_t(index);
}

bool sim_signal_value(sim_signal_t signal) {
    const signal_record &s = signals[signal];
    return s.pending ? s.pending_value : s.value;
}

void sim_signal_set(sim_signal_t signal, bool value) {
    signal_record &s = signals[signal];
    if (!recording) {
        s.value = value;
        return;
    }
    uint64_t now_us = sim_now_ns() / 1000;
    // Older changes are written before this one is marked, otherwise they would get the new time
    // stamp in pending_us.
    sim_signals_flush_before(now_us);
    if (s.pending) {
        // A signal written as 0 that goes to 1 and back to 0 in the same microsecond ends here and
        // leaves no line.
        if (value == s.value) {
            s.pending = false;  // back where it was within the microsecond
            --pending_count;
        } else {
            s.pending_value = value;
        }
    } else if (value != s.value) {
        s.pending = true;
        s.pending_value = value;
        pending_us = now_us;
        ++pending_count;
    }
}

void sim_signal_set_high(sim_signal_t signal, const char *text) {
    signal_record &s = signals[signal];
    if (s.pending ? s.pending_value : s.value) {
        return;  // already high: its line keeps what it said
    }
    // The text has to be in place before the signal is set; it stays in the record until
    // write_pending uses it.
    strncpy(s.high_detail, text, DETAIL_ROOM - 1);
    s.high_detail[DETAIL_ROOM - 1] = 0;
    sim_signal_set(signal, true);
}

void sim_signals_init(bool first_start) {
    // After a reset recording is on at once, so sim_signals_begin returns early and neither
    // replaces the carried descriptor nor writes a second header.
    recording = !first_start;
    if (!first_start) {
        carried_values = getenv("KORVANE_SIM_SIGNALS");
        if (const char *vcd = getenv("KORVANE_SIM_VCD")) {
            char *end;
            // The text is the descriptor plus one, a comma and the last time stamp, both in hex:
            // "6,1f4" gives descriptor 5 and 500 µs. The plus one lets -1, for no file, travel as
            // 0.
            vcd_fd = int(strtol(vcd, &end, 16)) - 1;
            vcd_last_us = *end == ',' ? strtoull(end + 1, nullptr, 16) : UINT64_MAX;
        }
    }
    sim_trace_set_before_line(sim_signals_flush_before);
}

void sim_signals_begin(int fd) {
    if (recording) {
        return;  // after a reset: going on since the start
    }
    vcd_fd = fd;
    if (vcd_fd >= 0) {
        // The header is written while recording is still off, so the values it lists are the ones
        // later changes are measured against.
        write_header();
    }
    recording = true;
}

void sim_signals_flush_before(uint64_t now_us) {
    // Changes of the current microsecond stay pending, since they may still be reversed within it.
    if (pending_count && pending_us < now_us) {
        write_pending();
    }
}

void sim_signals_flush_all() { write_pending(); }

void sim_signals_finish() {
    write_pending();
    if (vcd_fd >= 0) {
        writer out{vcd_fd};
        vcd_time(out, sim_now_ns() / 1000);
        out.flush();
    }
}

size_t sim_signals_carry(char **out, size_t room) {
    // Static, because the caller gets pointers into these buffers; a second call overwrites them.
    // The size allows one hex digit for every four of the possible signals.
    static char values[sizeof "KORVANE_SIM_SIGNALS=" + MAX_SIGNALS / 4 + 1];
    static char vcd[64];
    // Both strings are needed, so with room for fewer than two nothing is written or handed over.
    if (room < 2) {
        return 0;
    }
    // The loop below reads only s.value, so pending changes have to be written into it first.
    write_pending();
    char *p = sim_put_text(values, values + sizeof values, "KORVANE_SIM_SIGNALS=");
    for (size_t i = 0; i < signal_count; i += 4) {
        int digit = 0;
        for (size_t bit = 0; bit < 4 && i + bit < signal_count; ++bit) {
            // Signals 0 and 2 high with 1 and 3 low give the digit 5, the same bit order that
            // carried_value reads back.
            digit |= signals[i + bit].value << bit;
        }
        *p++ = "0123456789abcdef"[digit];
    }
    *p = 0;
    char *end = vcd + sizeof vcd - 1;
    p = sim_put_hex(sim_put_text(vcd, end, "KORVANE_SIM_VCD="), end, uint64_t(vcd_fd + 1));
    p = sim_put_hex(sim_put_text(p, end, ","), end, vcd_last_us == UINT64_MAX ? 0 : vcd_last_us);
    *p = 0;
    out[0] = values;
    out[1] = vcd;
    return 2;
}

int sim_signals_carried_vcd_fd() { return vcd_fd; }
