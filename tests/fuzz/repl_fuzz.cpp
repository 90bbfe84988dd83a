// Fuzz target over the console prompts: the bytes a user or a host tool sends
// on the serial console.
//
// An input whose first byte is not 0 is a console session: the bytes are
// what arrives on the console, read one at a time by the friendly and the raw
// prompt exactly as the run loop drives them (a fresh 64 KiB interpreter for
// every prompt, the mode kept across soft reboots, Ctrl-A and Ctrl-B switching
// as the bytes ask). While code runs with the interrupt character armed, a
// Ctrl-C that is next in the input is taken at the next service point as the
// console's receive path takes it, and a program that reads no input for
// RUN_SERVICE_POINTS service points (a tenth of that under GC stress) gets a
// keyboard interrupt through the pending-exception word, so typed-in loops end. Once the input is used up
// the console answers Ctrl-C, Ctrl-D, ... (what a user types to leave) and
// the session ends when the prompt returns; a program that survives all that
// (one that catches every interrupt) is cut off after SESSION_SERVICE_POINTS.
// Output is discarded. A first byte 0xFF or 0xFE (which the prompts would
// drop as a broken character) is no input: 0xFF makes every allocation of the
// session collect first, so a line, a history entry or a half-built entry
// that the collector cannot see is freed while in use; 0xFE gives the session
// a 12 KiB heap, so memory runs out while lines are edited and collected. A crash, a sanitizer report,
// an assertion or a hang is a fault.
//
// An input whose first byte is 0 drives the line editor alone and checks what
// it echoes: byte 1 holds flags (0x80 collects before every allocation, 0x40
// makes the heap 8 KiB), the rest is typed at ">>> " (after Enter the entry
// goes on at "... ", as a continuation does). A small terminal model plays
// the echo; after every byte the terminal's line must read the prompt and
// the editor's text (less a multi-byte character still being received), the
// text must hold whole UTF-8 characters only, and Enter must store the line
// as the newest history entry. A difference is reported and aborts.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_stack.h"
#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/console_hooks.h"

#include <cerrno>

namespace {

constexpr size_t SESSION_HEAP = 64 * 1024;
constexpr size_t SMALL_SESSION_HEAP = 12 * 1024;
constexpr size_t SMALL_HEAP = 8 * 1024;
constexpr uint32_t RUN_SERVICE_POINTS = 20000;
constexpr uint32_t SESSION_SERVICE_POINTS = 400000;
constexpr uint32_t READS_AFTER_INPUT = 64;
constexpr int MAX_PROMPTS = 32;

alignas(16) uint8_t heap[SESSION_HEAP];
alignas(16) uint8_t pystack[4096];

void set_stack_bounds() {
    size_t size;
    gk_stack_set_top(fuzz_thread_stack(&size));
    gk_stack_set_limit(size - 256 * 1024);
}

// ---------------------------------------------------------------------------
// The console.

struct console_t {
    const uint8_t *data;
    size_t size;
    size_t pos;
    uint32_t reads_after_input;
    uint32_t since_read;      // service points since the console was last read
    uint32_t service_points;  // in the whole session
    uint32_t run_limit;       // service points without input before an interrupt
    uint32_t session_limit;   // service points before the session is cut off
    bool session_cut_off;
    std::string *echo;        // the editor check's output; null: discarded
};

console_t console;
jmp_buf session_end;

bool input_used_up() { return console.pos >= console.size; }

[[noreturn]] void cut_session() {
    console.session_cut_off = true;
    longjmp(session_end, 1);
}

void start_interpreter(size_t heap_size, bool stress) {
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gc_init(heap, heap + heap_size);
    gk_pystack_init(pystack, pystack + sizeof(pystack));
    gk_init();
    readline_init0();
    gc_set_stress_interval(stress ? 1 : 0);
}

void stop_interpreter() {
    gc_set_stress_interval(0);
    gk_hal_set_interrupt_char(-1);
    qstr_reset();
    gc_deinit();
}

// ---------------------------------------------------------------------------
// Console sessions.

void run_session(size_t heap_size, bool stress) {
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    if (setjmp(session_end) != 0) {
        stop_interpreter();
        return;
    }
    for (int prompts = 0; prompts < MAX_PROMPTS; prompts++) {
        start_interpreter(heap_size, stress);
        int code = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        if (gk_interrupt_char != -1) {
            // Armed only while user code runs: the prompt must have disarmed it.
            fprintf(stderr, "the prompt returned with the interrupt character armed\n");
            abort();
        }
        stop_interpreter();
        // A mode switch or a soft reboot starts the next prompt; anything
        // else would halt the board.
        bool again = code == 0 || (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) != 0;
        if (input_used_up() || !again) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The line editor's echo, checked against a terminal.

// One line of a terminal: cells of one character each and the cursor column.
// Only what the editor may send is understood; anything else is a fault.
struct terminal_t {
    std::vector<std::string> row;
    std::string last_row;  // the row that the last line feed ended
    size_t column = 0;
    std::string partial;   // a multi-byte character being received
    size_t partial_needed = 0;
    int escape = 0;        // 1 after ESC, 2 inside ESC "[" ...
    std::string params;
    std::string fault;

    std::string text() const {
        std::string s;
        for (const std::string &cell : row) {
            s += cell;
        }
        return s;
    }

    void put_cell(const std::string &cell) {
        if (column > row.size()) {
            row.resize(column, " ");
        }
        if (column == row.size()) {
            row.push_back(cell);
        } else {
            row[column] = cell;
        }
        column++;
    }

    void fail(const char *why, uint8_t byte) {
        if (fault.empty()) {
            char text[80];
            snprintf(text, sizeof text, "%s (byte 0x%02x)", why, byte);
            fault = text;
        }
    }

    void escape_byte(uint8_t b) {
        if (escape == 1) {
            escape = b == '[' ? 2 : 0;
            if (escape == 0) {
                fail("unknown escape sequence", b);
            }
            return;
        }
        if ((b >= '0' && b <= '9') || b == ';') {
            params += char(b);
            return;
        }
        escape = 0;
        size_t n = params.empty() ? 1 : strtoul(params.c_str(), nullptr, 10);
        switch (b) {
            case 'D':
                if (n > column) {
                    fail("cursor moved back past the line start", b);
                    n = column;
                }
                column -= n;
                break;
            case 'K':
                if (row.size() > column) {
                    row.resize(column);
                }
                break;
            case 'H':
                column = 0;
                break;
            case 'J':
                row.clear();
                break;
            default:
                fail("unknown control sequence", b);
        }
        params.clear();
    }

    void put(uint8_t b) {
        if (escape != 0) {
            escape_byte(b);
            return;
        }
        if (partial_needed > 0) {
            if ((b & 0xC0) != 0x80) {
                fail("incomplete character echoed", b);
                partial_needed = 0;
            } else {
                partial += char(b);
                if (--partial_needed == 0) {
                    put_cell(partial);
                }
                return;
            }
        }
        if (b == '\r') {
            column = 0;
        } else if (b == '\n') {
            last_row = text();
            row.clear();
        } else if (b == '\b') {
            if (column == 0) {
                fail("backspace at the line start", b);
            } else {
                column--;
            }
        } else if (b == 0x1B) {
            escape = 1;
        } else if (b >= 0x20 && b < 0x7F) {
            put_cell(std::string(1, char(b)));
        } else if (b >= 0xC0 && b <= 0xF7) {  // the lead bytes the editor takes
            partial.assign(1, char(b));
            partial_needed = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        } else {
            fail("control or invalid byte echoed", b);
        }
    }
};

terminal_t *echo_terminal;

// The bytes of text that a terminal shows: a lead byte with fewer than its
// continuation bytes (the character still being received) is left out. Sets
// *whole false if the text holds anything but whole characters and a final
// incomplete one, or a control byte.
std::string shown_text(const char *text, size_t length, bool *whole) {
    std::string shown;
    *whole = true;
    size_t incomplete = 0;
    for (size_t i = 0; i < length;) {
        uint8_t lead = uint8_t(text[i]);
        size_t need = lead < 0x80 ? 0 : lead >= 0xC0 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                                                   : lead >= 0xF0 && lead < 0xF8 ? 3 : 99;
        if (need == 99 || lead < 0x20 || lead == 0x7F) {
            *whole = false;
            return shown;
        }
        size_t got = 0;
        while (got < need && i + 1 + got < length && (uint8_t(text[i + 1 + got]) & 0xC0) == 0x80) {
            got++;
        }
        if (got < need) {
            if (++incomplete > 1) {
                *whole = false;
            }
        } else {
            shown.append(text + i, 1 + need);
        }
        i += 1 + got;
    }
    return shown;
}

[[noreturn]] void editor_fault(const char *what, const std::string &expected, const std::string &seen) {
    fprintf(stderr, "line editor: %s\n  expected: \"%s\"\n  terminal: \"%s\"\n", what, expected.c_str(), seen.c_str());
    abort();
}

struct editor_line_t {
    vstr_t *line;
    size_t orig;
    const char *prompt;
};

void begin_line(editor_line_t *e, const char *prompt) {
    e->orig = e->line->len;
    e->prompt = prompt;
    readline_init(e->line, prompt);
}

void check_echo(const editor_line_t &e, const terminal_t &terminal) {
    bool whole;
    std::string expected = e.prompt + shown_text(e.line->buf + e.orig, e.line->len - e.orig, &whole);
    if (!terminal.fault.empty()) {
        editor_fault(terminal.fault.c_str(), expected, terminal.text());
    }
    if (!whole) {
        editor_fault("the line holds a broken character", expected, terminal.text());
    }
    if (terminal.text() != expected) {
        editor_fault("the terminal shows another line", expected, terminal.text());
    }
    if (terminal.column < strlen(e.prompt) || terminal.column > terminal.row.size()) {
        editor_fault("the cursor is outside the line", expected, terminal.text());
    }
}

void check_entered(const editor_line_t &e, const terminal_t &terminal, bool small_heap) {
    std::string text(e.line->buf + e.orig, e.line->len - e.orig);
    if (!terminal.fault.empty()) {
        editor_fault(terminal.fault.c_str(), e.prompt + text, terminal.last_row);
    }
    if (terminal.last_row != e.prompt + text) {
        editor_fault("the entered line differs from the terminal", e.prompt + text, terminal.last_row);
    }
    const char *newest = GK_STATE_VM(readline_hist)[0];
    if (!text.empty() && !small_heap && (newest == nullptr || text != newest)) {
        editor_fault("the entered line is not the newest history entry", text, newest ? newest : "(none)");
    }
}

void run_editor(const uint8_t *data, size_t size) {
    uint8_t flags = size > 0 ? data[0] : 0;
    bool small_heap = (flags & 0x40) != 0;
    start_interpreter(small_heap ? SMALL_HEAP : SESSION_HEAP, (flags & 0x80) != 0);
    terminal_t terminal;
    echo_terminal = &terminal;
    vstr_t line;
    editor_line_t e = {&line, 0, ">>> "};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_init(&line, 32);
        begin_line(&e, ">>> ");
        for (size_t i = 1; i < size; i++) {
            int r = readline_process_char(data[i]);
            if (r == -1) {
                check_echo(e, terminal);
            } else if (r == 0) {
                check_entered(e, terminal, small_heap);
                if (line.len > 2048) {
                    vstr_reset(&line);
                    begin_line(&e, ">>> ");
                } else {
                    vstr_add_byte(&line, '\n');
                    begin_line(&e, "... ");
                }
            } else {
                // A control byte on an empty line, or Ctrl-C: a new entry.
                gk_hal_stdout_tx_str("\r\n");
                vstr_reset(&line);
                begin_line(&e, ">>> ");
            }
        }
        nlr_pop();
    }
    // MemoryError (small heap) ends the check: the line may be part edited.
    echo_terminal = nullptr;
    stop_interpreter();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    console = {};
    if (data[0] == 0) {
        run_editor(data + 1, size - 1);
    } else {
        bool stress = data[0] == 0xFF;
        bool small = data[0] == 0xFE;
        console.data = data + (stress || small ? 1 : 0);
        console.size = size - (stress || small ? 1 : 0);
        // Collecting at every allocation makes each service point dear.
        console.run_limit = stress ? RUN_SERVICE_POINTS / 10 : RUN_SERVICE_POINTS;
        console.session_limit = stress ? SESSION_SERVICE_POINTS / 10 : SESSION_SERVICE_POINTS;
        run_session(small ? SMALL_SESSION_HEAP : SESSION_HEAP, stress);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The board around the prompts.

int gk_hal_stdin_rx_chr() {
    background_callback_run_all();
    gk_handle_pending_callbacks_and_exceptions();
    console.since_read = 0;
    if (console.pos < console.size) {
        return console.data[console.pos++];
    }
    if (++console.reads_after_input > READS_AFTER_INPUT) {
        cut_session();
    }
    return console.reads_after_input % 2 == 1 ? CHAR_CTRL_C : CHAR_CTRL_D;
}

// A service point (and every console wait): the receive path's view of the
// next input byte, and the bound on running code.
uint8_t background_callback_wanted = BACKGROUND_WANT_CALLBACKS;
void background_callback_run_all() {
    if (console.data == nullptr) {
        return;
    }
    if (++console.service_points > console.session_limit) {
        cut_session();
    }
    if (gk_interrupt_char >= 0 && console.pos < console.size && console.data[console.pos] == gk_interrupt_char) {
        console.pos++;
        console.since_read = 0;
        gk_sched_keyboard_interrupt();
    } else if (++console.since_read >= console.run_limit) {
        console.since_read = 0;
        gk_sched_keyboard_interrupt();
    }
}

// REPL_FUZZ_SHOW=1 in the environment copies the console output to stderr,
// to see what an input does.
void gk_hal_stdout_tx_strn(const char *text, size_t length) {
    static const bool show = getenv("REPL_FUZZ_SHOW") != nullptr;
    if (show) {
        fwrite(text, 1, length, stderr);
    }
    if (echo_terminal != nullptr) {
        for (size_t i = 0; i < length; i++) {
            echo_terminal->put(uint8_t(text[i]));
        }
    }
}

void gk_hal_stdout_tx_str(const char *text) { gk_hal_stdout_tx_strn(text, strlen(text)); }

void gk_hal_stdout_tx_strn_cooked(const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            gk_hal_stdout_tx_strn("\r", 1);
        }
        gk_hal_stdout_tx_strn(text + i, 1);
    }
}

uintptr_t gk_hal_stdio_poll(uintptr_t flags) {
    uintptr_t readable = (flags & GK_STREAM_POLL_RD) && console.data != nullptr && !input_used_up() ? GK_STREAM_POLL_RD : 0;
    return readable | (flags & GK_STREAM_POLL_WR);
}

// No drive: every file is missing.
gk_lexer_t *kr_lexer_new_from_file(qstr) { gk_raise_OSError(ENOENT); }

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}
size_t gc_get_max_new_split() { return 0; }
void *port_malloc(size_t, bool) { return nullptr; }
void port_free(void *) {}
bool stack_ok() { return true; }
void assert_heap_ok() {}

void reset_into_safe_mode(safe_mode_t reason) {
    fprintf(stderr, "safe mode requested: reason %d\n", int(reason));
    abort();
}

// Stands in until the complex type is part of the core.
__attribute__((weak)) extern const gk_obj_type_t gk_type_complex = {{&gk_type_type}, 0, 0};

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, func, expr);
    abort();
}

