// Compiled module files (.gkc): the format's constants and the loader.
//
// A file is a 4-byte header, the module's qstr table, its constant objects
// and its tree of raw codes, each function block stored exactly as the
// compiler lays it out; all integers are vuints. The loader reads the file
// once through a reader and trusts nothing in it: every count, length, index
// and nesting level is checked, each function block is checked by the
// bytecode verifier before anything can run it, and a bad file raises
// ValueError "incompatible .gkc file" (or a more specific message).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/reader.h"

constexpr uint8_t GK_PERSISTENT_MAGIC = 'K';
constexpr uint8_t GK_PERSISTENT_MAGIC_PLAIN = 'G';
constexpr uint8_t VEV_VERSION = 6;
// The sub-version (bits 0-1 of the feature byte) of files with native code.
constexpr uint8_t GK_PERSISTENT_SUB_VERSION = 3;
// Bits of a small integer in this core's object word.
constexpr uint8_t GK_PERSISTENT_SMALL_INT_BITS = 31;

enum gk_persistent_obj_t : uint8_t {
    GK_PERSISTENT_OBJ_FUN_TABLE = 0,
    GK_PERSISTENT_OBJ_NONE = 1,
    GK_PERSISTENT_OBJ_FALSE = 2,
    GK_PERSISTENT_OBJ_TRUE = 3,
    GK_PERSISTENT_OBJ_ELLIPSIS = 4,
    GK_PERSISTENT_OBJ_STR = 5,
    GK_PERSISTENT_OBJ_BYTES = 6,
    GK_PERSISTENT_OBJ_INT = 7,
    GK_PERSISTENT_OBJ_FLOAT = 8,
    GK_PERSISTENT_OBJ_COMPLEX = 9,
    GK_PERSISTENT_OBJ_TUPLE = 10,
};

struct gk_compiled_module_t {
    gk_module_context_t *context;
    const gk_raw_code_t *rc;
};

// Loads a module from `reader` into cm (its context's constant tables and
// cm->rc). The reader is closed in every case.
void gk_raw_code_load(gk_reader_t *reader, gk_compiled_module_t *cm);
// The same from a file (OSError if it cannot be opened).
void gk_raw_code_load_file(qstr filename, gk_compiled_module_t *cm);
