// The sys module: the run-time environment of the program.
//
// Its globals are a constant table. What changes at run time lives in the
// interpreter state and is reached through the module's delegation hook
// (gk_module_sys_attr): sys.argv and sys.modules, which every run makes
// afresh, the console streams (defined with the console runtime, absent from
// a core linked without it) and sys.path, the one attribute a program may
// assign, kept in the state's table of mutable attributes.
//
// The version texts are build settings and the machine texts the board's own
// data, so they are string objects made here rather than interned strings.
// They live in writable memory because a string computes its hash on first
// use and stores it in the object.
#include <cstddef>

#include "ports/analog/boards/max32690evkit/board.h"
#include "py/gkstate.h"
#include "py/mpz.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#define KORVANE_VERSION_MAJOR 0
#define KORVANE_VERSION_MINOR 0
#define KORVANE_VERSION_MICRO 0
#define KORVANE_VERSION_LEVEL ""
#endif
#ifndef KORVANE_BUILD_DATE
#define KORVANE_BUILD_DATE "1970-01-01"
#endif

// The console streams live with the console runtime; a core linked without
// it has no sys.stdin/stdout/stderr.
extern const gk_obj_base_t gk_sys_stdin_obj __attribute__((weak));
extern const gk_obj_base_t gk_sys_stdout_obj __attribute__((weak));
extern const gk_obj_base_t gk_sys_stderr_obj __attribute__((weak));
extern const gk_print_t gk_sys_stdout_print __attribute__((weak));

namespace {

// ---------------------------------------------------------------------------
// Texts.

// A text joined from parts at compile time (the board's names are constexpr
// data, not literals that the preprocessor could join).
template <size_t N>
struct joined_text {
    char chars[N];
};

constexpr size_t text_length(const char *text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

template <size_t N>
constexpr joined_text<N> join(const char *a, const char *b, const char *c) {
    joined_text<N> out{};
    size_t n = 0;
    for (const char *part : {a, b, c}) {
        for (size_t i = 0; part[i] != 0; ++i) {
            out.chars[n++] = part[i];
        }
    }
    return out;
}

constexpr size_t MACHINE_SIZE =
    text_length(kr_board.board_name) + text_length(" with ") + text_length(kr_board.chip_name) + 1;
constexpr joined_text<MACHINE_SIZE> machine_text = join<MACHINE_SIZE>(kr_board.board_name, " with ", kr_board.chip_name);

constexpr char version_text[] = "3.4.0; Korvane " KORVANE_VERSION " on " KORVANE_BUILD_DATE;
constexpr char level_text[] = KORVANE_VERSION_LEVEL;

// A str over constant bytes; the hash is filled in on first use.
#define SYS_TEXT(obj_name, data, length) \
    gk_obj_str_t obj_name = {{&gk_type_str}, 0, (length), reinterpret_cast<const uint8_t *>(data)}

SYS_TEXT(version_obj, version_text, sizeof(version_text) - 1);
SYS_TEXT(level_obj, level_text, sizeof(level_text) - 1);
SYS_TEXT(machine_obj, machine_text.chars, MACHINE_SIZE - 1);
SYS_TEXT(build_obj, kr_board.board_id, text_length(kr_board.board_id));
SYS_TEXT(platform_obj, kr_board.chip_name, text_length(kr_board.chip_name));

// ---------------------------------------------------------------------------
// Constant records.

// A constant tuple of N words (an attribute tuple's last word is its fields).
template <size_t N>
struct rom_tuple_t {
    gk_obj_base_t base;
    size_t len;
    gk_rom_obj_t items[N];
};

const rom_tuple_t<3> version_info_obj = {{&gk_type_tuple}, 3, {GK_ROM_INT(3), GK_ROM_INT(4), GK_ROM_INT(0)}};

const rom_tuple_t<4> firmware_version_obj = {{&gk_type_tuple}, 4,
    {GK_ROM_INT(KORVANE_VERSION_MAJOR), GK_ROM_INT(KORVANE_VERSION_MINOR), GK_ROM_INT(KORVANE_VERSION_MICRO),
     GK_ROM_PTR(&level_obj)}};

// Format version 6 in the low byte, sub-version 3 above it.
constexpr gk_int_t GKC_VERSION = VEV_VERSION | GK_PERSISTENT_SUB_VERSION << 8;
static_assert(GKC_VERSION == 774);

const gk_rom_obj_t implementation_fields[] = {
    GK_ROM_QSTR(GK_QSTR_name), GK_ROM_QSTR(GK_QSTR_version), GK_ROM_QSTR(GK_QSTR__machine),
    GK_ROM_QSTR(GK_QSTR__gkc), GK_ROM_QSTR(GK_QSTR__build),
};
const rom_tuple_t<6> implementation_obj = {{&gk_type_attrtuple}, 5,
    {GK_ROM_QSTR(GK_QSTR_korvane), GK_ROM_PTR(&firmware_version_obj), GK_ROM_PTR(&machine_obj),
     GK_ROM_INT(GKC_VERSION), GK_ROM_PTR(&build_obj), GK_ROM_PTR(implementation_fields)}};

// 2**31 - 1, past the small ints: a big int over constant digits.
const mpz_dig_t maxsize_digits[] = {0xffff, 0x7fff};
const gk_obj_int_t maxsize_obj = {{&gk_type_int},
    {.neg = 0, .fixed_dig = 1, .alloc = 2, .len = 2, .dig = const_cast<mpz_dig_t *>(maxsize_digits)}};

// ---------------------------------------------------------------------------
// Functions.

// exit([arg]): SystemExit with arg as its one argument, or with none.
gk_obj_t sys_exit(size_t n_args, const gk_obj_t *args) {
    nlr_raise(gk_obj_new_exception_args(&gk_type_SystemExit, n_args, args));
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// print_exception(exc[, file]): the traceback report, as an uncaught
// exception prints it, on the console or written in one piece to `file`.
gk_obj_t sys_print_exception(size_t n_args, const gk_obj_t *args) {
    if (n_args == 1 || args[1] == gk_const_none) {
        gk_obj_print_exception(&gk_sys_stdout_print != nullptr ? &gk_sys_stdout_print : &gk_plat_print, args[0]);
        return gk_const_none;
    }
    gk_obj_t write[3];
    gk_load_method_protected(args[1], GK_QSTR_write, write, false);
    if (write[0] == GK_OBJ_NULL) {
        gk_raise_msg(&gk_type_OSError, GK_ERROR_TEXT("stream operation not supported"));
    }
    vstr_t vstr;
    gk_print_t print;
    vstr_init_print(&vstr, 64, &print);
    gk_obj_print_exception(&print, args[0]);
    write[2] = gk_obj_new_str_from_vstr(&vstr);
    gk_call_method_n_kw(1, 0, write);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_print_exception_obj, 1, 2, sys_print_exception);

// argv, modules, stdin, stdout, stderr and path are found by
// gk_module_sys_attr.
const gk_rom_map_elem_t sys_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_sys)},
    {GK_ROM_QSTR(GK_QSTR_version), GK_ROM_PTR(&version_obj)},
    {GK_ROM_QSTR(GK_QSTR_version_info), GK_ROM_PTR(&version_info_obj)},
    {GK_ROM_QSTR(GK_QSTR_implementation), GK_ROM_PTR(&implementation_obj)},
    {GK_ROM_QSTR(GK_QSTR_byteorder), GK_ROM_QSTR(GK_QSTR_little)},
    {GK_ROM_QSTR(GK_QSTR_maxsize), GK_ROM_PTR(&maxsize_obj)},
    {GK_ROM_QSTR(GK_QSTR_exit), GK_ROM_PTR(&sys_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_platform), GK_ROM_PTR(&platform_obj)},
    {GK_ROM_QSTR(GK_QSTR_print_exception), GK_ROM_PTR(&sys_print_exception_obj)},
};
GK_DEFINE_CONST_DICT(sys_globals, sys_globals_table);

const uint16_t sys_mutable_keys[] = {GK_QSTR_path, 0};

} // namespace

GK_DEFINE_BUILTIN_MODULE(sys, sys_globals);

void gk_module_sys_attr(gk_obj_t, qstr attr, gk_obj_t *dest) {
    if (dest[0] == GK_OBJ_NULL) {
        if (attr == GK_QSTR_modules) {
            dest[0] = GK_OBJ_FROM_PTR(GK_STATE_VM(gk_loaded_modules_dict));
            return;
        }
        if (attr == GK_QSTR_argv) {
            dest[0] = GK_STATE_VM(gk_sys_argv_obj);
            return;
        }
        const gk_obj_base_t *stream = attr == GK_QSTR_stdin    ? &gk_sys_stdin_obj
                                      : attr == GK_QSTR_stdout ? &gk_sys_stdout_obj
                                      : attr == GK_QSTR_stderr ? &gk_sys_stderr_obj
                                                               : nullptr;
        if (stream != nullptr) {
            dest[0] = GK_OBJ_FROM_PTR(stream);
            return;
        }
    }
    gk_module_generic_attr(attr, dest, sys_mutable_keys, GK_STATE_VM(sys_mutable));
}
