// Running source text and the two console prompts.
//
// parse_compile_execute is the one way code runs: it builds a lexer over the
// source (a file, a string builder, or bytes streamed from the console),
// compiles, calls the result in the __main__ globals with the interrupt
// character armed, and classifies how the run ended. The code it returns
// keeps a user's sys.exit() status in bits 0..7 only, so a status can never
// look like a reload or deep-sleep request. Every path, including printing
// the exception and closing a console reader, runs under a handler: nothing
// raised while running or reporting reaches the run loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/parse.h"

// Script results.
enum : int {
    PYEXEC_NORMAL_EXIT = 0,
    PYEXEC_UNHANDLED_EXCEPTION = 1,
    PYEXEC_KEYBOARD_INTERRUPT = 128 + 2,
    PYEXEC_EXIT_STATUS_MASK = 0xFF,  // the SystemExit status bits
    PYEXEC_FORCED_EXIT = 0x100,
    PYEXEC_DEEP_SLEEP = 0x400,
    PYEXEC_RELOAD = 0x800,
};

struct pyexec_result_t {
    int return_code;
    gk_obj_t exception;
    int exception_line;
    char exception_filename[33];
};

// Execution flags of parse_compile_execute.
enum : unsigned {
    EXEC_FLAG_PRINT_EOF = 1 << 0,
    EXEC_FLAG_ALLOW_DEBUGGING = 1 << 1,
    EXEC_FLAG_IS_REPL = 1 << 2,
    EXEC_FLAG_SOURCE_IS_VSTR = 1 << 4,
    EXEC_FLAG_SOURCE_IS_FILENAME = 1 << 5,
    EXEC_FLAG_SOURCE_IS_READER = 1 << 6,
    EXEC_FLAG_NO_INTERRUPT = 1 << 7,
    EXEC_FLAG_SOURCE_IS_ATEXIT = 1 << 8,
};

// An at-exit handler: the function and its arguments (n_pos positional
// values, then n_kw key/value pairs).
struct pyexec_atexit_callback_t {
    gk_obj_t function;
    size_t n_pos;
    size_t n_kw;
    const gk_obj_t *args;
};

enum pyexec_mode_kind_t : uint8_t { PYEXEC_MODE_FRIENDLY_REPL, PYEXEC_MODE_RAW_REPL };
extern pyexec_mode_kind_t pyexec_mode_kind;

// `source` is a vstr_t*, a NUL-terminated file name, a gk_reader_t* or a
// pyexec_atexit_callback_t*, as the flags say. `result` may be null.
int parse_compile_execute(const void *source, gk_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_exit_handler(const pyexec_atexit_callback_t *callback, pyexec_result_t *result);

// Run a prompt until it must return to the run loop: 0 after switching to
// the other prompt, or a code with PYEXEC_FORCED_EXIT or PYEXEC_RELOAD.
int pyexec_friendly_repl();
int pyexec_raw_repl();
