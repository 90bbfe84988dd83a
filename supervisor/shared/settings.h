// The settings file, /settings.toml on the internal drive: `key = value` lines
// at the top level of a small subset of TOML.
//
// Nothing is cached: every lookup opens the file, scans it line by line for
// the key and closes it. Only lines before the first table header ("[...")
// count. A value is a basic string in double quotes (one line, with escapes)
// or a bare value up to the end of the line or a "#", with its trailing
// blanks dropped. A value read into a fixed buffer that does not fit is
// counted whole, so the caller learns that it was cut (SETTINGS_ERR_LENGTH).
//
// Keys are compared over their full length, so a key with a NUL in it never
// matches a shorter one. Values are never printed: the file may hold secrets
// and error reports name only the key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

constexpr const char SETTINGS_PATH[] = "/settings.toml";

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN,       // no internal volume, or the file cannot be opened
    SETTINGS_ERR_UNICODE,    // an escape names a code point past U+10FFFF or a surrogate
    SETTINGS_ERR_LENGTH,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND,
    SETTINGS_ERR_BAD_VALUE,
};

// Appends the value's text to `vstr` (which may grow: needs an interpreter
// heap unless it is a fixed buffer) and reports whether it was quoted.
settings_err_t settings_get_vstr(const char *key, size_t key_length, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, size_t key_length, vstr_t *vstr);
// Reads into `buffer` and NUL-terminates it; a value whose text and NUL need
// more than `size` bytes leaves the cut prefix there and gives
// SETTINGS_ERR_LENGTH.
settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted);

// An unquoted integer (decimal, 0x hexadecimal or 0 octal, optional sign)
// that fits 32 bits; anything else is SETTINGS_ERR_BAD_VALUE. Errors other
// than a missing file or key are reported on the console, naming the key.
// Works without an interpreter.
settings_err_t settings_get_int(const char *key, int32_t *value);

// The typed value: a quoted one is a str, an unquoted one a bool, an int or a
// float, whichever reads it first; text that is not valid UTF-8 is a bad
// value. Needs an interpreter (allocates).
settings_err_t settings_get_obj(const char *key, size_t key_length, gk_obj_t *value);
