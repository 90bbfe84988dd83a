// The console line editor (see readline.h).
//
// One static editor state serves the single console. A byte either continues
// an escape sequence (state 1 after ESC, 2 after ESC "[", 3 after ESC "[" and
// a digit, 4 after ESC "O") or is acted on at once. Each action computes how
// the terminal must change, as three numbers applied by `redraw`: columns to
// step the terminal cursor back, whether to rewrite the text from the cursor
// to the end, and how many bytes the cursor then advances. Columns count
// characters, not bytes, so multi-byte text keeps the terminal in step.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/gkstate.h"
#include "py/misc.h"
#include "py/print.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/console_hooks.h"

namespace {

constexpr uint8_t AUTO_INDENT_ENABLED = 1;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 2;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;  // continuation bytes still awaited
    uint8_t utf8_received;    // bytes of the incomplete character in the buffer
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

readline_t rl;
// Counts the lines begun; a change across a call shows that the editor was
// used meanwhile for another line (input() run by an attribute completion).
unsigned lines_begun;

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Characters (columns) in buf[from, to).
size_t columns(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        n += !is_continuation(uint8_t(rl.line->buf[i]));
    }
    return n;
}

// Byte length of the character starting at `pos` (within the line).
size_t char_length_at(size_t pos) {
    size_t end = pos + 1;
    while (end < rl.line->len && is_continuation(uint8_t(rl.line->buf[end]))) {
        end++;
    }
    return end - pos;
}

// Byte length of the character ending just before `pos` (not before orig).
size_t char_length_before(size_t pos) {
    size_t start = pos - 1;
    while (start > rl.orig_line_len && is_continuation(uint8_t(rl.line->buf[start]))) {
        start--;
    }
    return pos - start;
}

void write_strn(const char *text, size_t length) { gk_hal_stdout_tx_strn(text, length); }

void cooked_strn(void *, const char *text, size_t length) { gk_hal_stdout_tx_strn_cooked(text, length); }
const gk_print_t console_print = {nullptr, cooked_strn};

struct redraw_t {
    size_t step_back = 0;        // columns
    bool from_cursor = false;
    size_t step_forward = 0;     // bytes
};

// `last_columns` is the line's width in characters before this byte: a line
// that became narrower leaves old characters on the terminal to erase.
void redraw(const redraw_t &r, size_t last_columns) {
    if (r.step_back > 0) {
        gk_hal_move_cursor_back(r.step_back);
    }
    if (r.from_cursor) {
        if (last_columns > 0 && columns(rl.orig_line_len, rl.line->len) < last_columns) {
            write_strn("\x1b[K", 3);
        }
        write_strn(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
        gk_hal_move_cursor_back(columns(rl.cursor_pos + r.step_forward, rl.line->len));
        rl.cursor_pos += r.step_forward;
    } else if (r.step_forward > 0) {
        write_strn(rl.line->buf + rl.cursor_pos, r.step_forward);
        rl.cursor_pos += r.step_forward;
    }
}

// Drops the bytes of a character whose continuation bytes never came.
void drop_incomplete_char() {
    if (rl.utf8_received > 0) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, rl.utf8_received);
    }
    rl.utf8_cont_chars = 0;
    rl.utf8_received = 0;
}

void home(redraw_t *r) {
    r->step_back = columns(rl.orig_line_len, rl.cursor_pos);
    rl.cursor_pos = rl.orig_line_len;
}

void end(redraw_t *r) { r->step_forward = rl.line->len - rl.cursor_pos; }

void show_history(redraw_t *r, int entry) {
    const char *text = entry >= 0 ? GK_STATE_VM(readline_hist)[entry] : "";
    home(r);
    vstr_cut_tail_bytes(rl.line, rl.line->len - rl.orig_line_len);
    vstr_add_str(rl.line, text);
    r->from_cursor = true;
    r->step_forward = rl.line->len - rl.orig_line_len;
}

void delete_backwards(redraw_t *r) {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t indent = 0;
    while (rl.orig_line_len + indent < rl.cursor_pos && rl.line->buf[rl.orig_line_len + indent] == ' ') {
        indent++;
    }
    size_t bytes = indent == rl.cursor_pos - rl.orig_line_len && indent >= 4 ? 4 : char_length_before(rl.cursor_pos);
    r->step_back = columns(rl.cursor_pos - bytes, rl.cursor_pos);
    rl.cursor_pos -= bytes;
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, bytes);
    r->from_cursor = true;
}

void insert_byte(redraw_t *r, uint8_t c) {
    if (c < 0x80) {
        drop_incomplete_char();
        vstr_ins_byte(rl.line, rl.cursor_pos, c);
        r->from_cursor = true;
        r->step_forward = 1;
    } else if (c >= 0xC0 && c <= 0xF7) {
        drop_incomplete_char();
        vstr_ins_byte(rl.line, rl.cursor_pos, c);
        rl.utf8_cont_chars = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        rl.utf8_received = 1;
    } else if (is_continuation(c) && rl.utf8_cont_chars > 0) {
        vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_received, c);
        rl.utf8_received++;
        if (--rl.utf8_cont_chars == 0) {
            r->from_cursor = true;
            r->step_forward = rl.utf8_received;
            rl.utf8_received = 0;
        }
    }
    // A stray continuation byte or an invalid lead byte is dropped, so the
    // buffer always holds whole characters.
}

// Writes the prompt and this line up to the cursor, then the rest.
void rewrite_line(redraw_t *r) {
    gk_hal_stdout_tx_str(rl.prompt);
    write_strn(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    r->from_cursor = true;
}

// Completion loads attributes and so may run user code, which may read a line
// of its own with this editor (input() in a property): the state of this
// line is kept aside meanwhile, and the line is shown again afterwards.
void complete(redraw_t *r, size_t *last_columns) {
    const char *completion;
    readline_t outer = rl;
    unsigned begun = lines_begun;
    size_t n = gk_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                    &console_print, &completion);
    bool nested = lines_begun != begun;
    rl = outer;
    if (n == size_t(-1) || nested) {
        // The candidates were listed below the line, or another line was
        // edited: show this one again.
        rewrite_line(r);
        *last_columns = columns(rl.orig_line_len, rl.line->len);
    }
    if (n != size_t(-1) && n > 0) {
        for (size_t i = 0; i < n; i++) {
            vstr_ins_byte(rl.line, rl.cursor_pos + i, uint8_t(completion[i]));
        }
        r->from_cursor = true;
        r->step_forward = n;
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns -1 to go on, or the final value.
int process_plain(uint8_t c, redraw_t *r, size_t *last_columns) {
    bool nothing_typed = rl.line->len == rl.orig_line_len;
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && nothing_typed) {
        return c;
    }
    switch (c) {
        case CHAR_CTRL_A:
            home(r);
            return -1;
        case CHAR_CTRL_C:
            return CHAR_CTRL_C;
        case CHAR_CTRL_E:
            end(r);
            return -1;
        case '\r': {
            drop_incomplete_char();
            write_strn("\r\n", 2);
            const char *text = vstr_null_terminated_str(rl.line) + rl.orig_line_len;
            readline_push_history(text);
            return 0;
        }
        case 12:  // Ctrl-L: clear the screen
            gk_hal_stdout_tx_str("\x1b[;H\x1b[2J");
            rewrite_line(r);
            *last_columns = columns(rl.orig_line_len, rl.line->len);
            return -1;
        case 27:
            rl.escape_seq = 1;
            return -1;
        case 8:
        case 127:
            delete_backwards(r);
            return -1;
        default:
            break;
    }
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        if (c == '\t') {
            return -1;
        }
        if (c == ' ') {
            // Pasted indentation follows: keep one inserted space per pasted
            // space beyond the first level.
            vstr_cut_tail_bytes(rl.line, 3);
            r->step_back = 3;
            rl.cursor_pos -= 3;
            r->from_cursor = true;
            return -1;
        }
    }
    if (c == '\t') {
        if (rl.line->len > 0 && rl.cursor_pos > 0 && is_space(rl.line->buf[rl.cursor_pos - 1])) {
            for (int i = 0; i < 4; i++) {
                vstr_ins_byte(rl.line, rl.cursor_pos, ' ');
            }
            r->from_cursor = true;
            r->step_forward = 4;
        } else {
            complete(r, last_columns);
        }
        return -1;
    }
    if (c >= 32) {
        insert_byte(r, c);
    }
    return -1;
}

void process_escape(uint8_t c, redraw_t *r) {
    switch (rl.escape_seq) {
        case 1:
            rl.escape_seq = c == '[' ? 2 : c == 'O' ? 4 : 0;
            return;
        case 2:
            rl.escape_seq = 0;
            if (c >= '0' && c <= '9') {
                rl.escape_seq = 3;
                rl.escape_seq_buf[0] = char(c);
            } else if (c == 'A') {
                if (rl.hist_cur + 1 < GORSK_READLINE_HISTORY_SIZE &&
                    GK_STATE_VM(readline_hist)[rl.hist_cur + 1] != nullptr) {
                    rl.hist_cur++;
                    show_history(r, rl.hist_cur);
                }
            } else if (c == 'B') {
                if (rl.hist_cur >= 0) {
                    rl.hist_cur--;
                    show_history(r, rl.hist_cur);
                }
            } else if (c == 'C') {
                if (rl.cursor_pos < rl.line->len) {
                    r->step_forward = char_length_at(rl.cursor_pos);
                }
            } else if (c == 'D') {
                if (rl.cursor_pos > rl.orig_line_len) {
                    rl.cursor_pos -= char_length_before(rl.cursor_pos);
                    r->step_back = 1;
                }
            } else if (c == 'F') {
                end(r);
            } else if (c == 'H') {
                home(r);
            }
            return;
        case 3:
            rl.escape_seq = 0;
            if (c != '~') {
                return;
            }
            switch (rl.escape_seq_buf[0]) {
                case '1':
                case '7':
                    home(r);
                    break;
                case '4':
                case '8':
                    end(r);
                    break;
                case '3':
                    if (rl.cursor_pos < rl.line->len) {
                        vstr_cut_out_bytes(rl.line, rl.cursor_pos, char_length_at(rl.cursor_pos));
                        r->from_cursor = true;
                    }
                    break;
                default:
                    break;
            }
            return;
        default:  // 4: after ESC "O"
            rl.escape_seq = 0;
            if (c == 'F') {
                end(r);
            } else if (c == 'H') {
                home(r);
            }
            return;
    }
}

// Leading spaces of buf[start, stop), and whether the range is all spaces.
size_t leading_spaces(const char *buf, size_t start, size_t stop, bool *all_spaces) {
    size_t n = 0;
    while (start + n < stop && buf[start + n] == ' ') {
        n++;
    }
    *all_spaces = start + n == stop;
    return n;
}

void auto_indent() {
    vstr_t *line = rl.line;
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED) || line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    size_t stop = line->len - 1;  // the last complete line is [start, stop)
    size_t start = stop;
    while (start > 0 && line->buf[start - 1] != '\n') {
        start--;
    }
    bool blank;
    size_t spaces = leading_spaces(line->buf, start, stop, &blank);
    if (blank && start > 0) {
        size_t prev_stop = start - 1;
        size_t prev_start = prev_stop;
        while (prev_start > 0 && line->buf[prev_start - 1] != '\n') {
            prev_start--;
        }
        bool prev_blank;
        leading_spaces(line->buf, prev_start, prev_stop, &prev_blank);
        if (prev_blank) {
            return;  // two blank lines end the indentation
        }
    }
    size_t levels = spaces / 4 + (stop > start && line->buf[stop - 1] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(line, "    ", 4);
        write_strn("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

}  // namespace

void gk_hal_move_cursor_back(size_t columns) {
    if (columns == 0) {
        return;
    }
    if (columns <= 4) {
        write_strn("\b\b\b\b", columns);
        return;
    }
    char text[16] = "\x1b[";
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + columns % 10);
        columns /= 10;
    } while (columns > 0);
    size_t at = 2;
    while (n > 0) {
        text[at++] = digits[--n];
    }
    text[at++] = 'D';
    write_strn(text, at);
}

void readline_init0() {
    for (int i = 0; i < GORSK_READLINE_HISTORY_SIZE; i++) {
        GK_STATE_VM(readline_hist)[i] = nullptr;
    }
}

void readline_push_history(const char *text) {
    const char **hist = GK_STATE_VM(readline_hist);
    if (text[0] == 0 || (hist[0] != nullptr && strcmp(hist[0], text) == 0)) {
        return;
    }
    size_t length = strlen(text);
    char *copy = m_new_maybe(char, length + 1);
    if (copy == nullptr) {
        return;  // no memory: the entry is simply not kept
    }
    memcpy(copy, text, length + 1);
    for (int i = GORSK_READLINE_HISTORY_SIZE - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    lines_begun++;
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    rl.escape_seq = 0;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.utf8_cont_chars = 0;
    rl.utf8_received = 0;
    rl.prompt = prompt;
    gk_hal_stdout_tx_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    if (rl.utf8_cont_chars > 0 && !is_continuation(uint8_t(c))) {
        // The character being received is broken off: its bytes go before
        // anything else (an escape sequence, a cursor move) acts on the line.
        drop_incomplete_char();
    }
    // Only these bytes can make the line narrower; the width is counted for
    // them alone, so typing at the end of a long line stays cheap.
    bool may_narrow = rl.escape_seq != 0 || c < 0x20 || c == 0x7F ||
                      (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED));
    size_t last_columns = may_narrow ? columns(rl.orig_line_len, rl.line->len) : 0;
    redraw_t r;
    int result = -1;
    if (rl.escape_seq == 0) {
        result = process_plain(uint8_t(c), &r, &last_columns);
    } else {
        process_escape(uint8_t(c), &r);
    }
    rl.auto_indent_state &= uint8_t(~AUTO_INDENT_JUST_ADDED);
    if (result == -1) {
        redraw(r, last_columns);
    }
    return result;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int result = readline_process_char(gk_hal_stdin_rx_chr());
        if (result != -1) {
            return result;
        }
    }
}
