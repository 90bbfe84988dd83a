// Print sinks and the formatted printer.
//
// A gk_print_t is a callback and the opaque pointer it gets back; everything
// the core prints goes through one (the console, a vstr being built, a
// stream). The formatted printer gk_vprintf understands the conversions
// %% %b %c %d %u %x %X %p %P %s %q %S %e %f %g %E %F %G with the flags
// "-" "+" " " "0", a decimal width and a precision ("." then digits or "*");
// one "l" is skipped, since every integer argument is word-sized. Padding is
// sent in runs from constant strings, not character by character. Every
// function returns the number of characters sent.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"

// A compressed message (supervisor/shared/translate/translate.h).
struct compressed_string;
typedef const compressed_string *gk_rom_error_text_t;

typedef void (*gk_print_strn_t)(void *data, const char *str, size_t len);

struct gk_print_t {
    void *data;
    gk_print_strn_t print_strn;
};

// A sink for the JSON writer, which also needs its separators.
struct gk_print_ext_t {
    gk_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// The console, through gk_hal_stdout_tx_strn_cooked ("\n" sent as "\r\n").
extern const gk_print_t gk_plat_print;

// How an object print slot is asked to print.
enum gk_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

// Field flags of gk_print_strn, the number printers and string formatting.
#define PF_FLAG_LEFT_ADJUST (0x001)
#define PF_FLAG_SHOW_SIGN (0x002)
#define PF_FLAG_SPACE_SIGN (0x004)
#define PF_FLAG_SHOW_PREFIX (0x008)
#define PF_FLAG_PAD_AFTER_SIGN (0x010)
#define PF_FLAG_CENTER_ADJUST (0x020)
#define PF_FLAG_ADD_PERCENT (0x040)
#define PF_FLAG_SHOW_OCTAL_LETTER (0x080)
#define PF_FLAG_ALWAYS_DECIMAL (0x100)
// Bits 9 to 16 hold the grouping separator character ("," or "_"; 0 = none).
#define PF_FLAG_SEP_POS (9)
// Zero padding with a separator repeats the digits' groups: by default three
// digits for "," and four for "_"; the number printer says which it used
// (three in base 10, four in other bases, whichever the separator).
#define PF_FLAG_GROUP_BY_THREE (0x20000)
#define PF_FLAG_GROUP_BY_FOUR (0x40000)

// Sends a NUL-terminated text (nothing for an empty one); returns its length.
int gk_print_str(const gk_print_t *print, const char *str);
// Sends `len` bytes padded to `width` with `fill` (0 or ' ' = spaces, '0' =
// zeros, grouped when flags carry a separator) and aligned by the flags.
int gk_print_strn(const gk_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);
// The object word (same declaration as py/obj.h, which includes this file).
typedef uintptr_t gk_obj_t;
// Prints an integer object (small or big, or a bool) in base 2, 8, 10 or 16;
// base_char 'a' or 'A' sets the case of digits and prefix letters. A
// precision above 1 is a minimum number of digits.
// The decimal text of a word-sized integer, written to the end of `buf`
// (GK_SMALL_INT_DECIMAL_SIZE bytes, the text NUL-terminated at its last
// byte); returns where the text starts.
#define GK_SMALL_INT_DECIMAL_SIZE (12)
char *gk_format_small_int_decimal(char *buf, gk_int_t value);
int gk_print_gk_int(const gk_print_t *print, gk_obj_t x, unsigned base, int base_char, unsigned flags, char fill,
                    int width, int prec);
// Prints a float formatted with fmt (e f g E F G) and precision `prec`.
int gk_print_float(const gk_print_t *print, gk_float_t f, char fmt, unsigned flags, char fill, int width, int prec);

int gk_printf(const gk_print_t *print, const char *fmt, ...);
int gk_vprintf(const gk_print_t *print, const char *fmt, va_list args);
// The same with a compressed message as the format.
int gk_cprintf(const gk_print_t *print, gk_rom_error_text_t compressed_fmt, ...);
int gk_vcprintf(const gk_print_t *print, gk_rom_error_text_t compressed_fmt, va_list args);
