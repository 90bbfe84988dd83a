// The console line editor: one line of input edited in place in a string
// builder, with history, cursor movement, auto-indent and completion.
//
// The builder may already hold earlier lines of a multi-line entry; editing
// only ever touches the bytes after `orig_line_len` (the length when this line
// began). The editor is fed one console byte at a time by readline_process_char,
// which keeps the terminal's view and the buffer in step: after every byte the
// terminal cursor stands at the column of `cursor_pos`, which always lies on a
// character boundary of the UTF-8 text.
#pragma once

#include <cstddef>

#include "py/vstr.h"

enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
};

constexpr int GORSK_READLINE_HISTORY_SIZE = 8;

// Forgets the history (its strings live in the interpreter heap).
void readline_init0();
// Edits one line read from the console; returns 0 after Enter, or the control
// byte (1..5) that ended it. Console waits may raise a pending exception.
int readline(vstr_t *line, const char *prompt);
// Starts editing `line` (writes the prompt, applies auto-indent).
void readline_init(vstr_t *line, const char *prompt);
// Feeds one byte: -1 to go on, else the final value readline returns.
int readline_process_char(int c);
// Stores a copy of `text` as the newest history entry (empty text, a repeat
// of the newest entry, or no memory: nothing is stored).
void readline_push_history(const char *text);
// Moves the terminal cursor back by `columns`.
void gk_hal_move_cursor_back(size_t columns);
