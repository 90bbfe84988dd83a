// Events are parsed once per image into a vector; only the next one is ever
// armed as a timer, and each handler arms its successor before it runs, so an
// event that resets the board leaves the right position to carry across.
#include "sim/timeline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/clock.h"
#include "sim/console.h"
#include "supervisor/safe_mode.h"

namespace {

// Plays a script of timed events on the simulator's clock. Loading checks every line against the
// registered kinds, so those must be registered first, and a bad line ends the program with status
// 2 before any event has run. Afterwards arm_next and run_event take turns, one timer at a time,
// with position as their shared place in the list. After a reset the script is parsed again and
// the carried position skips what has already run.
struct event {
    uint64_t when_ns;
    std::string kind;
    std::string arguments;
    int line;
};

// A null check means the arguments are not examined through this entry; otherwise it returns an
// empty text when they are good.
struct kind_entry {
    std::string kind;
    sim_timeline_handler handler;
    sim_timeline_check check;
};

// Unchanged once events run, so the reference held in run_event stays valid.
std::vector<event> events;
std::vector<kind_entry> kinds;
size_t position = 0;
std::string source;

[[noreturn]] void malformed(int line, const char *what) {
    fprintf(stderr, "[sim] %s:%d: %s\n", source.c_str(), line, what);
    sim_end(2, nullptr);
}

// The first match wins, so registering a name again does not replace the earlier entry.
const kind_entry *find_kind(const std::string &kind) {
    for (const kind_entry &entry : kinds) {
        if (entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

void arm_next();

void run_event(void *) {
    // Stepped before the handler, which may never return. When event 3 is a reset, 4 is carried;
    // carrying 3 would arm the same reset at every start.
    const event &e = events[position++];
    arm_next();
    find_kind(e.kind)->handler(e.arguments.c_str());
}

void arm_next() {
    if (position < events.size()) {
        sim_timer_at(events[position].when_ns, run_event, nullptr);
    }
}

const char ESCAPES[] = "the escapes are \\r \\n \\t \\\\ \\\" \\xHH";

std::string check_bytes(const char *arguments) { return sim_timeline_check_texts(arguments, 1); }

void event_bytes(const char *arguments) {
    std::string bytes;
    sim_timeline_quoted(arguments, bytes);  // checked at load time
    // Passed with its size because \x00 puts a zero byte into the text.
    sim_console_rx_push(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

void event_reset(const char *) { sim_reset(sim_reset_kind::reset_pin); }
void event_power_cycle(const char *) { sim_reset(sim_reset_kind::power_on); }
void event_quit(const char *) { sim_end(0, nullptr); }

// Runs the firmware thread's stack into its guard page (on purpose).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] int overflow_stack(int depth) {
    // Smaller than a page, so the recursion cannot step over the guard page. At 512 bytes or more
    // a call, 256 KiB lasts for fewer than 512 calls.
    volatile char frame[512];
    frame[0] = char(depth);
    return overflow_stack(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

bool known_fault(const char *kind) {
    for (const char *known : {"segv", "ill", "fpe", "stack"}) {
        if (strcmp(kind, known) == 0) {
            return true;
        }
    }
    return false;
}

// "ill" matches no branch and goes straight to the trap.
void event_fault(const char *arguments) {
    if (strcmp(arguments, "stack") == 0) {
        overflow_stack(0);
    } else if (strcmp(arguments, "segv") == 0) {
        // An address no mapping covers; volatile so the store really happens.
        volatile uintptr_t address = 16;
        *reinterpret_cast<volatile uint32_t *>(address) = 1;
    } else if (strcmp(arguments, "fpe") == 0) {
        volatile int zero = 0;
        volatile int result = 1 / zero;
        (void)result;
    }
    __builtin_trap();
}

void event_safe_mode(const char *arguments) {
    reset_into_safe_mode(safe_mode_t(atoi(arguments)));
}

// Both public entry points call this first, so an empty list reliably means the built-in kinds are
// still to be added.
void register_builtins() {
    if (!kinds.empty()) {
        return;
    }
    kinds.push_back({"bytes", event_bytes, check_bytes});
    kinds.push_back({"reset", event_reset, nullptr});
    kinds.push_back({"power-cycle", event_power_cycle, nullptr});
    kinds.push_back({"quit", event_quit, nullptr});
    kinds.push_back({"fault", event_fault, nullptr});
    kinds.push_back({"safe-mode", event_safe_mode, nullptr});
}

}  // namespace

void sim_timeline_register(const char *kind, sim_timeline_handler handler, sim_timeline_check check) {
    register_builtins();
    kinds.push_back({kind, handler, check});
}

void sim_timeline_load(const char *path, size_t first) {
    register_builtins();
    source = path;
    FILE *file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "[sim] cannot read the timeline %s\n", path);
        sim_end(2, nullptr);
    }
    char *text = nullptr;  // a line of any length
    size_t capacity = 0;
    int line = 0;
    uint64_t previous = 0;
    while (getline(&text, &capacity, file) >= 0) {
        ++line;
        text[strcspn(text, "\r\n")] = 0;
        char *start = text + strspn(text, " \t");
        // Only a '#' at the start of the line makes a comment; further on it belongs to the event.
        if (*start == 0 || *start == '#') {
            continue;
        }
        char *end;
        double ms = strtod(start, &end);
        if (end == start || ms < 0) {
            malformed(line, "expected a time in milliseconds");
        }
        // Fractions are allowed: 1.5 ms becomes 1,500,000 ns. Adding 0.5 rounds to the nearest,
        // where the cast alone would cut 289999.99 to 289999.
        uint64_t when = uint64_t(ms * double(SIM_NS_PER_MS) + 0.5);
        // Equal times pass and run in file order.
        if (when < previous) {
            malformed(line, "times must not decrease");
        }
        previous = when;
        char *kind = end + strspn(end, " \t");
        size_t kind_length = strcspn(kind, " \t");
        event e{when, std::string(kind, kind_length), "", line};
        const char *arguments = kind + kind_length;
        arguments += strspn(arguments, " \t");
        e.arguments = arguments;
        const kind_entry *entry = find_kind(e.kind);
        if (!entry) {
            malformed(line, "unknown event kind");
        }
        if (entry->check) {
            std::string problem = entry->check(arguments);
            if (!problem.empty()) {
                malformed(line, problem.c_str());
            }
        }
        if (e.kind == "fault" && !known_fault(arguments)) {
            malformed(line, "fault needs segv, ill, fpe or stack");
        }
        events.push_back(e);
    }
    free(text);
    fclose(file);
    // If the script got shorter between starts, a carried 5 with 3 events becomes 3 and nothing is
    // armed.
    position = first < events.size() ? first : events.size();
    arm_next();
}

size_t sim_timeline_position() { return position; }

bool sim_timeline_unquote(const char *text, std::string &out) { return sim_timeline_quoted(text, out).empty(); }

// Each call moves arguments past one quoted text and the blanks after it, so whatever remains
// after count of them is surplus.
std::string sim_timeline_check_texts(const char *arguments, int count) {
    for (int i = 0; i < count; ++i) {
        std::string text;
        std::string problem = sim_timeline_quoted(arguments, text);
        if (!problem.empty()) {
            return problem;
        }
    }
    if (*arguments) {
        return count == 1 ? "one quoted text expected, and nothing after it"
                          : "unexpected text after the quoted arguments";
    }
    return "";
}

// Moves the caller's pointer and appends to out without clearing it; after an error out keeps what
// was decoded so far.
std::string sim_timeline_quoted(const char *&text, std::string &out) {
    text += strspn(text, " \t");
    if (*text != '"') {
        return std::string("expected a quoted text (\"...\"; ") + ESCAPES + ")";
    }
    for (++text; *text && *text != '"'; ++text) {
        if (*text != '\\') {
            out += *text;
            continue;
        }
        switch (*++text) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // Reads text[2] only if text[1] is not the terminator. For \x41 the digits give 'A';
            // in \x4" strtol stops after one digit and the escape is refused.
            char hex[3] = {text[1], text[1] ? text[2] : '\0', 0};
            char *end;
            long value = strtol(hex, &end, 16);
            if (end != hex + 2) {
                return std::string("\\x needs two hexadecimal digits; ") + ESCAPES;
            }
            out += char(value);
            text += 2;
            break;
        }
        default:
            return std::string("unknown escape \\") + (*text ? std::string(1, *text) : "") + " in the text; " + ESCAPES;
        }
    }
    if (*text != '"') {
        return "the quoted text has no closing \"";
    }
    ++text;
    text += strspn(text, " \t");
    return "";
}
