// The runner and the two prompts (see pyexec.h).
//
// parse_compile_execute keeps one handler around the whole run; the code
// after it (printing a SystemExit value or a traceback, closing a console
// reader) runs under handlers of its own, so a raising __repr__ or a Ctrl-C
// during the report is reported in turn and never escapes. The prompts keep
// their line in a string builder; every step that can raise (reading a byte
// waits and may raise a pending exception, growing the line may run out of
// memory) runs under a handler, and what it raised is printed like any
// other error before the prompt comes back.
//
// With EXEC_FLAG_PRINT_EOF (the raw prompt) the console sees the program's
// output, 0x04, the error text (empty on success) and 0x04 again.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/repl.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/shared/console_hooks.h"
#include "supervisor/shared/identification.h"

// The virtual file system's file reader.
gk_lexer_t *kr_lexer_new_from_file(qstr filename);

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int REPL_STDIN_BUFFER_MAX = 256;
constexpr uint16_t RAW_PASTE_WINDOW = REPL_STDIN_BUFFER_MAX / 2;

void write_text(const char *text) { gk_hal_stdout_tx_str(text); }
void write_byte(char byte) { gk_hal_stdout_tx_strn(&byte, 1); }
void write_eof() { write_byte(4); }

// Raw-paste input: console bytes counted against a flow-control window.
struct gk_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

gk_uint_t reader_stdin_readbyte(void *data) {
    auto *reader = static_cast<gk_reader_stdin_t *>(data);
    if (reader->eof) {
        return GK_READER_EOF;
    }
    int c = gk_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        reader->eof = true;
        write_eof();
        if (c == CHAR_CTRL_D) {
            return GK_READER_EOF;
        }
        gk_obj_t kbd = GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception));
        gk_obj_exception_clear_traceback(kbd);
        nlr_raise(kbd);
    }
    if (--reader->window_remain == 0) {
        write_byte(1);  // another window may be sent
        reader->window_remain = reader->window_max;
    }
    return gk_uint_t(c);
}

// Ends the paste: the sender is told, and what it still sends up to its own
// end mark is dropped.
void reader_stdin_close(void *data) {
    auto *reader = static_cast<gk_reader_stdin_t *>(data);
    if (reader->eof) {
        return;
    }
    reader->eof = true;
    write_eof();
    for (;;) {
        int c = gk_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

// Prints `exception`'s traceback; returns what printing raised, or null.
gk_obj_t try_print_exception(gk_obj_t exception) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_print_exception(&gk_plat_print, exception);
        nlr_pop();
        return GK_OBJ_NULL;
    }
    gk_handle_pending(false);
    return nlr.ret_val;
}

// Prints `exception`'s traceback on the console. An exception raised while
// printing is printed instead, once; a second one ends the report.
void print_exception_protected(gk_obj_t exception) {
    gk_obj_t raised = try_print_exception(exception);
    if (raised != GK_OBJ_NULL) {
        try_print_exception(raised);
    }
}

// Prints a SystemExit value as print() would, under a handler.
void print_value_protected(gk_obj_t value) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_print_helper(&gk_sys_stdout_print, value, PRINT_STR);
        gk_print_str(&gk_sys_stdout_print, "\n");
        nlr_pop();
    } else {
        gk_handle_pending(false);
        print_exception_protected(nlr.ret_val);
    }
}

void close_reader_protected(gk_reader_t *reader) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        reader->close(reader->data);
        nlr_pop();
    } else {
        gk_handle_pending(false);
    }
}

// The code of a run that ended with `exception`; prints what the user sees.
int classify(gk_obj_t exception) {
    if (gk_obj_is_exception_instance(exception) && gk_obj_exception_match(exception, &gk_type_SystemExit)) {
        gk_obj_t value = gk_obj_exception_get_value(exception);
        int status = 0;
        if (value == gk_const_none) {
            status = 0;
        } else if (gk_obj_is_int(value)) {
            // Truncated to 32 bits, then to the status byte: a status never
            // sets the reload or deep-sleep bits.
            status = int(uint32_t(gk_obj_get_int_truncated(value))) & PYEXEC_EXIT_STATUS_MASK;
        } else {
            print_value_protected(value);
            status = 1;
        }
        return status | PYEXEC_FORCED_EXIT;
    }
    if (exception == GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    print_exception_protected(exception);
    if (gk_obj_is_exception_instance(exception) && gk_obj_exception_match(exception, &gk_type_KeyboardInterrupt)) {
        return PYEXEC_KEYBOARD_INTERRUPT;
    }
    return PYEXEC_UNHANDLED_EXCEPTION;
}

void record_result(pyexec_result_t *result, int code, gk_obj_t exception) {
    if (result == nullptr) {
        return;
    }
    result->return_code = code;
    if (code == 0) {
        return;
    }
    result->exception = exception;
    result->exception_line = -1;
    if (gk_obj_is_exception_instance(exception)) {
        size_t n;
        size_t *values;
        gk_obj_exception_get_traceback(exception, &n, &values);
        if (n >= 3) {
            result->exception_line = int(values[1]);
            const char *file = qstr_str(qstr(values[0]));
            strncpy(result->exception_filename, file, sizeof result->exception_filename - 1);
            result->exception_filename[sizeof result->exception_filename - 1] = 0;
        }
    }
}

// Compiles the source into a function of no arguments. Input from a prompt
// (a line, a paste, the raw prompt's program) may use the heap's reserve
// while it is compiled, so that a program that filled the heap can still be
// helped by the next line ("del L"); the compiled line then runs without it.
gk_obj_t compile_source(const void *source, gk_parse_input_kind_t input_kind, unsigned exec_flags) {
    bool from_prompt = (exec_flags & (EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_SOURCE_IS_READER)) != 0;
    gc_use_reserve(from_prompt);
    gk_lexer_t *lex;
    qstr source_name = GK_QSTR__lt_stdin_gt_;
    if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
        const auto *text = static_cast<const vstr_t *>(source);
        lex = gk_lexer_new_from_str_len(source_name, text->buf, text->len, 0);
    } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        lex = gk_lexer_new(source_name, *static_cast<const gk_reader_t *>(source));
    } else {
        source_name = qstr_from_str(static_cast<const char *>(source));
        lex = kr_lexer_new_from_file(source_name);
    }
    if (input_kind == GK_PARSE_FILE_INPUT) {
        gk_store_global(GK_QSTR___file__, GK_OBJ_NEW_QSTR(source_name));
    }
    gk_parse_tree_t tree = gk_parse(lex, input_kind);
    gk_obj_t module_fun = gk_compile(&tree, source_name, (exec_flags & EXEC_FLAG_IS_REPL) != 0);
    gc_use_reserve(false);
    if (input_kind == GK_PARSE_FILE_INPUT) {
        gc_collect();
    }
    return module_fun;
}

}  // namespace

int parse_compile_execute(const void *source, gk_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    int code;
    gk_obj_t exception;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (exec_flags & EXEC_FLAG_SOURCE_IS_ATEXIT) {
            const auto *callback = static_cast<const pyexec_atexit_callback_t *>(source);
            gk_call_function_n_kw(callback->function, callback->n_pos, callback->n_kw, callback->args);
            gc_collect();
        } else {
            gk_obj_t module_fun = compile_source(source, input_kind, exec_flags);
            if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
                gk_hal_set_interrupt_char(CHAR_CTRL_C);
            }
            gk_cstack_scrub();
            gk_call_function_0(module_fun);
        }
        gk_hal_set_interrupt_char(-1);
        // A Ctrl-C or reload that came in at the very end still counts.
        gk_handle_pending_internal(GK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        code = PYEXEC_NORMAL_EXIT;
        exception = GK_OBJ_NULL;
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            write_eof();
        }
    } else {
        gc_use_reserve(false); // a compile error leaves it open
        gk_hal_set_interrupt_char(-1);
        gk_handle_pending_internal(GK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        exception = nlr.ret_val;
        if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            close_reader_protected(const_cast<gk_reader_t *>(static_cast<const gk_reader_t *>(source)));
        }
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            write_eof();
        }
        code = classify(exception);
    }
    record_result(result, code, exception);
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        write_eof();
    }
    return code;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, GK_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

int pyexec_exit_handler(const pyexec_atexit_callback_t *callback, pyexec_result_t *result) {
    return parse_compile_execute(callback, GK_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_ATEXIT, result);
}

namespace {

// ---------------------------------------------------------------------------
// The raw prompt.

int raw_paste(pyexec_result_t *result) {
    static const char window_info[] = {char(RAW_PASTE_WINDOW & 0xFF), char(RAW_PASTE_WINDOW >> 8), 1};
    gk_hal_stdout_tx_strn(window_info, sizeof window_info);
    gk_reader_stdin_t state = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
    gk_reader_t reader = {&state, reader_stdin_readbyte, reader_stdin_close};
    return parse_compile_execute(&reader, GK_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER,
                                 result);
}

enum class raw_step { next_byte, restart, prompt, done };

// One byte of the raw prompt's input; *code is set when the prompt returns.
raw_step raw_byte(vstr_t *line, int c, int *code) {
    switch (c) {
        case CHAR_CTRL_A:
            if (line->len == 2 && line->buf[0] == CHAR_CTRL_E) {
                if (line->buf[1] == 'A') {
                    write_text("R\x01");
                    int r = raw_paste(nullptr);
                    // A reload ends the prompt here too, as it does for a line.
                    if (r & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                        *code = r;
                        return raw_step::done;
                    }
                } else {
                    gk_hal_stdout_tx_strn("R\x00", 2);
                }
                return raw_step::prompt;
            }
            return raw_step::restart;
        case CHAR_CTRL_B:
            write_text("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
            *code = 0;
            return raw_step::done;
        case CHAR_CTRL_C:
            vstr_reset(line);
            return raw_step::next_byte;
        case CHAR_CTRL_D: {
            write_text("OK");
            if (line->len == 0) {
                write_text("\r\n");
                *code = PYEXEC_FORCED_EXIT;
                return raw_step::done;
            }
            int r = parse_compile_execute(line, GK_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR,
                                          nullptr);
            if (r & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                *code = r;
                return raw_step::done;
            }
            return raw_step::prompt;
        }
        default:
            vstr_add_byte(line, uint8_t(c));
            return raw_step::next_byte;
    }
}

// The line buffer of a prompt. A program before the prompt (repl.py) may
// leave the heap so full that even this fails: the error is printed and the
// prompt gives way to a soft reboot with a fresh heap, instead of the error
// escaping with no handler around it.
bool prompt_line_init(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_init(line, 32);
        nlr_pop();
        return true;
    }
    print_exception_protected(nlr.ret_val);
    return false;
}

}  // namespace

int pyexec_raw_repl() {
    vstr_t line;
    if (!prompt_line_init(&line)) {
        return PYEXEC_FORCED_EXIT;
    }
    raw_step step = raw_step::restart;
    int code = 0;
    while (step != raw_step::done) {
        if (step == raw_step::restart) {
            write_text("raw REPL; CTRL-B to exit\r\n");
        }
        if (step != raw_step::next_byte) {
            vstr_reset(&line);
            write_text(">");
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            step = raw_byte(&line, gk_hal_stdin_rx_chr(), &code);
            nlr_pop();
        } else {
            // A pending exception while waiting, or no memory for the line:
            // reported in the raw framing, and the line starts again.
            gk_handle_pending(false);
            write_eof();
            print_exception_protected(nlr.ret_val);
            write_eof();
            step = raw_step::prompt;
        }
    }
    vstr_clear(&line);
    return code;
}

namespace {

// ---------------------------------------------------------------------------
// The friendly prompt.

void write_banner() {
    write_text("\r\n");
    kr_write_identification(write_text);
    write_text("\r\n");
}

enum class paste_end { cancelled, finished };

paste_end read_paste(vstr_t *line) {
    write_text("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    for (;;) {
        int c = gk_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            write_text("\r\n");
            return paste_end::cancelled;
        }
        if (c == CHAR_CTRL_D) {
            write_text("\r\n");
            return paste_end::finished;
        }
        vstr_add_byte(line, uint8_t(c));
        if (c == '\r') {
            write_text("\r\n=== ");
        } else {
            write_byte(char(c));
        }
    }
}

// Reads the rest of an entry while it needs more lines. Returns false when a
// Ctrl-C abandons it.
bool read_continuation(vstr_t *line) {
    while (gk_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int r = readline(line, "... ");
        if (r == CHAR_CTRL_C) {
            write_text("\r\n");
            return false;
        }
        if (r == CHAR_CTRL_D) {
            break;  // the entry ends here
        }
    }
    return true;
}

enum class friendly_step { banner, prompt, continuation, run_line, run_paste, done };

struct friendly_state {
    vstr_t *line;
    int code;
};

// One prompt: reads an entry (the outcome says what to do with it).
friendly_step read_entry(friendly_state *s) {
    int r = readline(s->line, ">>> ");
    switch (r) {
        case CHAR_CTRL_A:
            write_text("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            s->code = 0;
            return friendly_step::done;
        case CHAR_CTRL_B:
            write_text("\r\n");
            return friendly_step::banner;
        case CHAR_CTRL_C:
            write_text("\r\n");
            return friendly_step::prompt;
        case CHAR_CTRL_D:
            write_text("\r\n");
            s->code = PYEXEC_FORCED_EXIT;
            return friendly_step::done;
        case CHAR_CTRL_E:
            return read_paste(s->line) == paste_end::finished ? friendly_step::run_paste : friendly_step::prompt;
        default:
            if (s->line->len == 0) {
                return friendly_step::prompt;
            }
            return read_continuation(s->line) ? friendly_step::run_line : friendly_step::prompt;
    }
}

}  // namespace

int pyexec_friendly_repl() {
    vstr_t line;
    if (!prompt_line_init(&line)) {
        return PYEXEC_FORCED_EXIT;
    }
    friendly_state s = {&line, 0};
    friendly_step step = friendly_step::banner;
    while (step != friendly_step::done) {
        if (step == friendly_step::banner) {
            write_banner();
            step = friendly_step::prompt;
        }
        if (step == friendly_step::prompt || step == friendly_step::continuation) {
            if (step == friendly_step::prompt) {
                if (GK_STATE_THREAD(gc_lock_depth) != 0) {
                    GK_STATE_THREAD(gc_lock_depth) = 0;
                }
                vstr_reset(&line);
            }
            friendly_step entered = step;
            const volatile size_t entered_length = line.len;  // read after a jump back
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                if (step == friendly_step::prompt) {
                    step = read_entry(&s);
                } else {
                    step = read_continuation(&line) ? friendly_step::run_line : friendly_step::prompt;
                }
                nlr_pop();
            } else {
                gk_handle_pending(false);
                write_text("\r\n");
                print_exception_protected(nlr.ret_val);
                // Text typed before the interruption is kept: the entry goes
                // on as after Enter. If going on failed before the entry grew
                // (no memory even for its next line), it is abandoned, or the
                // same failure would repeat without end.
                bool stuck = entered == friendly_step::continuation && line.len == entered_length;
                step = line.len > 0 && !stuck ? friendly_step::continuation : friendly_step::prompt;
            }
            continue;
        }
        if (step == friendly_step::run_line || step == friendly_step::run_paste) {
            unsigned flags = EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR;
            gk_parse_input_kind_t kind =
                step == friendly_step::run_line ? GK_PARSE_SINGLE_INPUT : GK_PARSE_FILE_INPUT;
            int r = parse_compile_execute(&line, kind, flags, nullptr);
            if (r & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                s.code = r;
                step = friendly_step::done;
            } else {
                step = friendly_step::prompt;
            }
        }
    }
    vstr_clear(&line);
    return s.code;
}
