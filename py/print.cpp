// The formatted printer: padded fields, number fields and gk_vprintf.
//
// Every conversion ends in gk_print_strn, which owns padding and alignment
// (only a plain decimal small int that fills its field is sent directly).
// Padding comes from constant strings: spaces or zeros in runs of up to 16,
// or, for zero padding with a grouping separator, the repeating pattern of
// the digits' groups ("000," by default for ",", "0000_" for "_"; a number
// printed in base 10 or another base says whether its groups are of three or
// four) entered at the phase that keeps the groups going through the padding
// ("001,234" in 7 columns, "0,001,234" in 8).
#include "py/print.h"

#include <cstring>

#include "py/formatfloat.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// The console text path (CRLF conversion), provided by the prompt layer.
void gk_hal_stdout_tx_strn_cooked(const char *str, size_t len);


// Turns format strings, integers, floats and text into bytes and hands them to the print_strn
// callback of a gk_print_t, together with its data pointer. gk_vprintf walks a format and passes
// conversions to print_word, gk_print_float or gk_print_strn, while gk_print_gk_int formats
// integer objects. Number routines build their text in local buffers, may send a sign or prefix
// ahead of it, and leave the remaining field to gk_print_strn. Return values count the bytes sent,
// which can exceed the requested width. The compressed-format entry points expand the format into
// a stack buffer first, then run the same gk_vprintf.
static void plat_print_strn(void *data, const char *str, size_t len) { gk_hal_stdout_tx_strn_cooked(str, len); }

const gk_print_t gk_plat_print = {nullptr, plat_print_strn};

namespace {

constexpr char SPACES[] = "                ";
constexpr char ZEROS[] = "0000000000000000";
// Grouped patterns must hold whole groups, so that wrapping from the end back to the start keeps
// the rhythm: four times "000," is 16 bytes, while three times "0000," is 15.
constexpr char COMMA_GROUPS[] = "000,000,000,000,";
constexpr char UNDERSCORE_GROUPS[] = "000_000_000_000_";
constexpr char COMMA_GROUPS_OF_FOUR[] = "0000,0000,0000,";
constexpr char UNDERSCORE_GROUPS_OF_FOUR[] = "0000_0000_0000_";
constexpr int PAD_RUN = 16;

// Describes one padding pattern without owning its text, which must stay alive while it is sent.
// The phase must be below size, or the first run would not be positive.
struct padding_t {
    const char *text;  // one cycle or more of the pattern
    int size;          // bytes of text that repeat
    int phase;         // where in the cycle the padding starts
};

// Sends count bytes of the pattern in runs: the first starts at the phase, the later ones at the
// beginning of the text, and the last is cut to what remains. A zero or negative count sends
// nothing.
int send_padding(const gk_print_t *print, const padding_t &pad, int count) {
    int sent = 0;
    int at = pad.phase;
    while (sent < count) {
        int run = pad.size - at;
        if (run > count - sent) {
            run = count - sent;
        }
        print->print_strn(print->data, pad.text + at, static_cast<size_t>(run));
        sent += run;
        at = 0;
    }
    return sent;
}

}  // namespace

// Sends a NUL-terminated string without padding. An empty string makes no callback call and
// returns 0.
int gk_print_str(const gk_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

// Writes left padding, the text and right padding. Without an alignment flag the text goes to the
// right of the field, and centring takes precedence over left adjustment. Text longer than width
// is sent whole, because a negative pad leaves both sides at 0.
int gk_print_strn(const gk_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int pad = width - static_cast<int>(len);
    padding_t padding = {SPACES, PAD_RUN, 0};
    char separator = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    if (pad > 0 && fill == '0' && (separator == ',' || separator == '_')) {
        // An explicit group-by-four flag wins; otherwise an underscore means groups of four unless
        // group-by-three is set, and a comma means groups of three.
        bool fours = (flags & PF_FLAG_GROUP_BY_FOUR) != 0 ||
                     (separator == '_' && (flags & PF_FLAG_GROUP_BY_THREE) == 0);
        int group = fours ? 5 : 4;
        if (fours) {
            padding.text = separator == ',' ? COMMA_GROUPS_OF_FOUR : UNDERSCORE_GROUPS_OF_FOUR;
        } else {
            padding.text = separator == ',' ? COMMA_GROUPS : UNDERSCORE_GROUPS;
        }
        padding.size = fours ? 15 : 16;
        int w = width;
        // A width that is a multiple of the group size would put a separator in the first column,
        // so the field grows by one. "1,234" in width 8 has pad 3, which becomes 4, and the result
        // takes 9 columns.
        if (w % group == 0) {
            // never start the field with a separator
            pad += 1;
            w += 1;
        }
        // Chooses the pattern offset so that the groups meet the text correctly. For "1,234" with
        // group 4, width 7 gives phase 4 - 1 - 3 = 0 and padding "00"; width 8, raised to 9, gives
        // phase 4 - 1 - 1 = 2 and padding "0,00".
        padding.phase = group - 1 - w % group;
    } else if (fill == '0') {
        padding.text = ZEROS;
    } else if (fill != 0 && fill != ' ') {
        // The pattern is the parameter itself, repeated one byte per callback call. Its address
        // stays valid because both padding calls finish before this function returns.
        padding.text = &fill;
        padding.size = 1;
    }
    int left = 0;
    int right = 0;
    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            // An odd pad puts the extra column on the right: a pad of 5 splits into 2 and 3.
            left = pad / 2;
            right = pad - left;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    int sent = send_padding(print, padding, left);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    // The phase was computed for padding that runs into the text, so padding after the text starts
    // again at the beginning of the pattern.
    padding.phase = 0;
    return sent + static_cast<int>(len) + send_padding(print, padding, right);
}

namespace {

// The integer digits of a formatted float grouped by three with `separator`
// (a leading sign and the text after the digits, such as ".25" or "e+06",
// are kept; "inf" and "nan" have no digits). With `zero_width` the digits
// are widened with grouped zeros until the whole text fills it, never
// starting with a separator, as zero padding of a grouped integer does.
void group_float_text(vstr_t *out, const char *text, int len, char separator, int zero_width) {
    int start = (len > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    int end = start;
    while (end < len && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    // With no digits to group, the text is copied unchanged and zero_width is ignored.
    if (end == start) {
        vstr_add_strn(out, text, static_cast<size_t>(len));
        return;
    }
    int digits = end - start;
    int count = digits;
    // Room is what the grouped digits may occupy once the sign and the tail are set aside. For
    // "1234.5" and zero_width 10 it is 8. Seven digits with two separators are the first to reach
    // it, giving "0,001,234.5", one column over the width. A zero_width of 0 adds no digits.
    int room = zero_width - start - (len - end);
    while (count + (count - 1) / 3 < room) {
        ++count;
    }
    vstr_add_strn(out, text, static_cast<size_t>(start));
    for (int i = 0; i < count; ++i) {
        int zeros = count - digits;
        vstr_add_byte(out, static_cast<uint8_t>(i < zeros ? '0' : text[start + i - zeros]));
        int left = count - 1 - i;  // digits still to come
        if (left > 0 && left % 3 == 0) {
            vstr_add_byte(out, static_cast<uint8_t>(separator));
        }
    }
    vstr_add_strn(out, text + end, static_cast<size_t>(len - end));
}

} // namespace

// Formats into a fixed buffer, then applies the optional ".0", the percent sign, grouping, and
// sign-first padding in that order. The order matters: the suffixes must be in the text before
// group_float_text measures how much room the digits have.
int gk_print_float(const gk_print_t *print, gk_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    char buf[33];
    char sign = (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : 0;
    int len = gk_format_float(f, buf, sizeof(buf), fmt, prec, sign);
    if (flags & PF_FLAG_ALWAYS_DECIMAL) {
        // Not for "inf", "nan" or exponent forms, in either letter case.
        if (strpbrk(buf, ".eEnN") == nullptr && len + 2 < static_cast<int>(sizeof(buf))) {
            buf[len++] = '.';
            buf[len++] = '0';
            buf[len] = '\0';
        }
    }
    // Only the sign character is added; the value is not scaled here. The length test keeps space
    // for the terminator, and the character is left out when it would not fit.
    if ((flags & PF_FLAG_ADD_PERCENT) && len + 1 < static_cast<int>(sizeof(buf))) {
        buf[len++] = '%';
        buf[len] = '\0';
    }
    const char *text = buf;
    char separator = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    vstr_t grouped;
    // A null buf marks the string as unused, and the cleanup at the end depends on it.
    grouped.buf = nullptr;
    if (separator != 0) {
        // Grouped here, zero padding included; what padding is left is plain.
        bool zero_padded = fill == '0' && !(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST));
        vstr_init(&grouped, static_cast<size_t>(len) + 16);
        group_float_text(&grouped, buf, len, separator, zero_padded ? width : 0);
        text = vstr_str(&grouped);
        len = static_cast<int>(vstr_len(&grouped));
        // The separator is removed from the flags so that gk_print_strn does not apply its own
        // grouped pattern to text that is already grouped.
        flags &= ~(0xffu << PF_FLAG_SEP_POS);
    }
    int sent = 0;
    // '+', '-' and space all sort below '0', so this comparison finds a leading sign. Sending it
    // first places the zeros after it: -1.5 in width 6 with zero fill becomes "-001.5".
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && text[0] < '0') {
        print->print_strn(print->data, text, 1);
        sent = 1;
        width -= 1;
        text += 1;
        len -= 1;
    }
    sent += gk_print_strn(print, text, static_cast<size_t>(len), flags, fill, width);
    if (grouped.buf != nullptr) {
        vstr_clear(&grouped);
    }
    return sent;
}

// Digits of a word-sized value, built from the end of buf: grouped by `comma`
// (every 3 digits in base 10, every 4 otherwise, only between digits), then
// the prefix, then a '-' for a negative value. Returns the start of the text.
static char *format_word(char *buf, size_t size, gk_int_t value, unsigned base, const char *prefix, char base_char,
                         char comma) {
    // Negating after the conversion to unsigned also works for the most negative value, whose
    // magnitude does not fit the signed type.
    gk_uint_t magnitude = value < 0 ? -static_cast<gk_uint_t>(value) : static_cast<gk_uint_t>(value);
    char *at = buf + size;
    *--at = '\0';
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    // The body runs at least once, so zero yields "0". A separator is written only when another
    // digit follows, so the text cannot begin with one.
    do {
        if (comma != 0 && in_group == group) {
            *--at = comma;
            in_group = 0;
        }
        unsigned d = magnitude % base;
        magnitude /= base;
        *--at = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        in_group++;
    } while (magnitude != 0);
    for (size_t n = strlen(prefix); n > 0; n--) {
        *--at = prefix[n - 1];
    }
    if (value < 0) {
        *--at = '-';
    }
    return at;
}

namespace {

// "00" to "99": two digits a step halve the divisions of a decimal text.
constexpr struct digit_pairs_t {
    char text[200];
    constexpr digit_pairs_t() : text() {
        for (int i = 0; i < 100; i++) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
} digit_pairs;

} // namespace

char *gk_format_small_int_decimal(char *buf, gk_int_t value) {
    gk_uint_t magnitude = value < 0 ? -static_cast<gk_uint_t>(value) : static_cast<gk_uint_t>(value);
    char *at = buf + GK_SMALL_INT_DECIMAL_SIZE;
    *--at = '\0';
    while (magnitude >= 100) {
        const char *pair = &digit_pairs.text[2 * (magnitude % 100)];
        magnitude /= 100;
        at -= 2;
        at[0] = pair[0];
        at[1] = pair[1];
    }
    if (magnitude >= 10) {
        at -= 2;
        at[0] = digit_pairs.text[2 * magnitude];
        at[1] = digit_pairs.text[2 * magnitude + 1];
    } else {
        *--at = static_cast<char>('0' + magnitude);
    }
    if (value < 0) {
        *--at = '-';
    }
    return at;
}

// Prints an integer object in base 2, 8, 10 or 16. The text is built with or without its prefix
// depending on PF_FLAG_PAD_AFTER_SIGN, and precision is produced as zero padding inside an outer
// field of spaces. The base_char argument is the letter for digit ten, and the prefix letters are
// derived from it.
int gk_print_gk_int(const gk_print_t *print, gk_obj_t x, unsigned base, int base_char, unsigned flags, char fill,
                    int width, int prec) {
    GK_ASSERT(base == 2 || base == 8 || base == 10 || base == 16);
    if (gk_obj_is_small_int(x) && base == 10 && flags == 0 && prec <= 1 && fill != '0') {
        // Plain decimal ("%d", "{}"): no sign option, prefix, grouping or
        // precision, so the text is the digits padded to the width.
        char buf[GK_SMALL_INT_DECIMAL_SIZE];
        char *digits = gk_format_small_int_decimal(buf, GK_OBJ_SMALL_INT_VALUE(x));
        // The subtraction of 1 leaves out the terminator at the end of buf.
        size_t len = static_cast<size_t>(buf + sizeof(buf) - 1 - digits);
        if (width <= static_cast<int>(len)) {
            print->print_strn(print->data, digits, len);
            return static_cast<int>(len);
        }
        return gk_print_strn(print, digits, len, 0, fill, width);
    }
    // Heap ints are formatted by the big-integer code, word-sized values here.
    bool is_word = gk_obj_is_small_int(x) || !gk_obj_is_int(x);
    // For a heap int, value holds only the sign, which is enough to decide on '+' or space below;
    // the digits come from the object itself.
    gk_int_t value = is_word ? gk_obj_get_int(x) : gk_obj_int_sign(x);
    // With zero fill, precision and width both mean leading zeros, so the larger one becomes the
    // width. Setting prec to 0 keeps the precision steps below from running.
    if (!(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) && fill == '0') {
        // zero fill is expressed through the width
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    // The longest prefix is a sign, '0', a letter and the terminator, exactly four bytes.
    char prefix_buf[4];
    char *prefix = prefix_buf;
    // Only non-negative values, zero included, take a sign character here. The minus comes from
    // the digit formatter.
    if (value >= 0) {
        if (flags & PF_FLAG_SHOW_SIGN) {
            *prefix++ = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            *prefix++ = ' ';
        }
    }
    // Prefix letters are offsets from base_char, so they follow its case: from 'a', adding 1, 14
    // and 23 gives 'b', 'o' and 'x'.
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            *prefix++ = '0';
            *prefix++ = static_cast<char>(base_char + 1);
        } else if (base == 8) {
            *prefix++ = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                *prefix++ = static_cast<char>(base_char + 14);
            }
        } else if (base == 16) {
            *prefix++ = '0';
            *prefix++ = static_cast<char>(base_char + 23);
        }
    }
    *prefix = '\0';
    int prefix_len = static_cast<int>(prefix - prefix_buf);

    // A precision of 1 or less changes nothing, since a number has at least one digit. Above that,
    // sign and prefix must be sent separately so that the zeros land between them and the digits.
    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    char comma = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    if (comma != 0) {
        // The base fixes the group size, and gk_print_strn sees only flags. Without this, its
        // defaults would pad a decimal with '_' in fours and a hexadecimal with ',' in threes.
        flags |= base == 10 ? PF_FLAG_GROUP_BY_THREE : PF_FLAG_GROUP_BY_FOUR;
    }
    char buf[64];
    char *big_buf = buf; // replaced by a heap buffer for long texts
    size_t big_size = sizeof(buf);
    char sign = 0;
    char *digits;
    // When padding goes after the sign, the formatter gets an empty prefix and prefix_buf is sent
    // separately below. Otherwise the prefix is part of the text and is padded with it.
    const char *digits_prefix = (flags & PF_FLAG_PAD_AFTER_SIGN) ? "" : prefix_buf;
    if (is_word) {
        digits = format_word(buf, sizeof(buf), value, base, digits_prefix, static_cast<char>(base_char), comma);
    } else {
        size_t ignored;
        digits = gk_obj_int_formatted(&big_buf, &big_size, &ignored, x, static_cast<int>(base), digits_prefix,
                                      static_cast<char>(base_char), comma);
    }
    // The formatter still writes the minus, so it is taken off here and sent before the prefix,
    // which keeps the order "-0x1f".
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && *digits == '-') {
        sign = '-';
        digits++;
    }
    int len = static_cast<int>(strlen(digits));

    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        // Precision counts digits only, so sign and prefix are added on top. For -42 with width 8
        // and precision 5 the number takes 5 + 1 = 6 columns, leaving two spaces: "  -00042".
        int number_width = (len > prec ? len : prec) + (sign != 0 ? 1 : 0) + prefix_len;
        if (width > number_width) {
            if (flags & PF_FLAG_LEFT_ADJUST) {
                spaces_after = width - number_width;
            } else {
                spaces_before = width - number_width;
            }
        }
        fill = '0';
        // The remaining padding is the zeros of the precision, which belong before the digits;
        // left adjustment has already been turned into spaces_after.
        flags &= ~PF_FLAG_LEFT_ADJUST;
    }
    int sent = 0;
    if (spaces_before > 0) {
        sent += gk_print_strn(print, "", 0, 0, ' ', spaces_before);
    }
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        if (sign != 0) {
            print->print_strn(print->data, &sign, 1);
            sent += 1;
            width -= 1;
        }
        if (prefix_len > 0) {
            print->print_strn(print->data, prefix_buf, static_cast<size_t>(prefix_len));
            sent += prefix_len;
            width -= prefix_len;
        }
    }
    // With a precision the field is prec digits wide; otherwise it is the width left after the
    // sign and prefix already sent.
    sent += gk_print_strn(print, digits, static_cast<size_t>(len), flags, fill, prec > 1 ? prec : width);
    if (spaces_after > 0) {
        sent += gk_print_strn(print, "", 0, 0, ' ', spaces_after);
    }
    // The big-integer formatter may have replaced big_buf with a heap block, which is then owned
    // here; the local array must not be freed.
    if (big_buf != buf) {
        m_free(big_buf);
    }
    return sent;
}

// An integer conversion of gk_vprintf: digits built backwards, then the sign.
static int print_word(const gk_print_t *print, gk_uint_t x, bool is_signed, unsigned base, char base_char,
                      unsigned flags, char fill, int width) {
    char sign = 0;
    if (is_signed) {
        if (static_cast<gk_int_t>(x) < 0) {
            sign = '-';
            // Unsigned negation gives the right magnitude for the most negative value too.
            x = -x;
        } else if (flags & PF_FLAG_SHOW_SIGN) {
            sign = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            sign = ' ';
        }
    }
    // Room for one digit per bit and a sign. No terminator is needed because the length is passed
    // on explicitly.
    char buf[sizeof(gk_uint_t) * 8 + 1];
    char *digits = buf + sizeof(buf);
    do {
        unsigned d = x % base;
        x /= base;
        *--digits = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
    } while (x != 0);
    int sent = 0;
    if (sign != 0) {
        // With zero padding the sign goes out first and uses one column, so -42 under "%05d"
        // becomes "-0042". Otherwise it joins the digits and is padded with them.
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            print->print_strn(print->data, &sign, 1);
            sent = 1;
            width -= 1;
        } else {
            *--digits = sign;
        }
    }
    return sent + gk_print_strn(print, digits, static_cast<size_t>(buf + sizeof(buf) - digits), flags, fill, width);
}

// The length of s, or of its first prec bytes when prec is not negative.
static size_t bounded_length(const char *s, size_t len, int prec) {
    return prec >= 0 && static_cast<size_t>(prec) < len ? static_cast<size_t>(prec) : len;
}

// Alternates between literal runs, sent in one piece, and conversions parsed as flags, width,
// precision, an optional 'l' and a letter. Argument types must match the letters exactly, since
// va_arg cannot check them.
int gk_vprintf(const gk_print_t *print, const char *fmt, va_list args) {
    int sent = 0;
    for (;;) {
        const char *start = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            fmt++;
        }
        if (fmt > start) {
            print->print_strn(print->data, start, static_cast<size_t>(fmt - start));
            sent += static_cast<int>(fmt - start);
        }
        if (*fmt == '\0') {
            break;
        }
        fmt++;  // the '%'

        unsigned flags = 0;
        char fill = ' ';
        // Flags may come in any order and may repeat. A '0' is taken here as a flag, so the width
        // starts at the first nonzero digit.
        for (;; fmt++) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; *fmt >= '0' && *fmt <= '9'; fmt++) {
            width = width * 10 + (*fmt - '0');
        }
        // -1 means that no precision was given. A '.' without digits means 0, and a negative '*'
        // argument is raised to 0. Precision affects only the string and float conversions;
        // print_word does not receive it.
        int prec = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                fmt++;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; *fmt >= '0' && *fmt <= '9'; fmt++) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            fmt++;  // every integer argument is word-sized
        }
        // A format that ends inside a conversion stops here: nothing is printed for it and no
        // value argument is read.
        if (*fmt == '\0') {
            break;
        }

        switch (*fmt) {
            case '%':
                print->print_strn(print->data, "%", 1);
                sent += 1;
                break;
            case 'b':
                // Types smaller than int are promoted when passed through "...", so booleans and
                // characters are read as int, and floats further down as double.
                if (va_arg(args, int)) {
                    sent += gk_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    sent += gk_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                sent += gk_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'd':
                sent += print_word(print, static_cast<gk_uint_t>(va_arg(args, int)), true, 10, 'a', flags, fill, width);
                break;
            case 'u':
                sent += print_word(print, va_arg(args, unsigned), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
            case 'X':
                sent += print_word(print, va_arg(args, unsigned), false, 16, *fmt == 'x' ? 'a' : 'A', flags, fill,
                                   width);
                break;
            case 'p':
            case 'P': {
                gk_uint_t p = reinterpret_cast<gk_uint_t>(va_arg(args, void *));
                sent += gk_print_strn(print, "0x", 2, flags, fill, width);
                sent += print_word(print, p, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                // With a precision, strnlen looks at no more than that many bytes, so the string
                // needs no terminator within them.
                size_t len = prec >= 0 ? strnlen(s, static_cast<size_t>(prec)) : strlen(s);
                sent += gk_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'q': {
                size_t len;
                const char *s = reinterpret_cast<const char *>(qstr_data(va_arg(args, qstr), &len));
                sent += gk_print_strn(print, s, bounded_length(s, len, prec), flags, fill, width);
                break;
            }
            case 'S': {
                gk_rom_error_text_t message = va_arg(args, gk_rom_error_text_t);
                // The decompressor is given no buffer size, so the expanded message has to fit
                // these 256 bytes.
                char text[256];
                decompress(message, text);
                size_t len = message->data;
                sent += gk_print_strn(print, text, bounded_length(text, len, prec), flags, fill, width);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'E':
            case 'F':
            case 'G':
                sent += gk_print_float(print, static_cast<gk_float_t>(va_arg(args, double)), *fmt, flags, fill, width,
                                       prec);
                break;
            default:
                // An unknown letter reads no argument. If execution continues past the assertion,
                // later conversions would take arguments meant for earlier ones.
                GK_ASSERT(!"unsupported fmt char");
                break;
        }
        // Steps over the conversion letter; the breaks above leave only the switch, not the loop.
        fmt++;
    }
    return sent;
}

int gk_printf(const gk_print_t *print, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int sent = gk_vprintf(print, fmt, args);
    va_end(args);
    return sent;
}

// The expanded format lives on the stack for the duration of the call and, like the 'S' text, must
// fit 256 bytes.
int gk_vcprintf(const gk_print_t *print, gk_rom_error_text_t compressed_fmt, va_list args) {
    char fmt[256];
    decompress(compressed_fmt, fmt);
    return gk_vprintf(print, fmt, args);
}

// Variadic front end of gk_vcprintf; the arguments must match the conversions of the expanded
// format, not of its compressed form.
int gk_cprintf(const gk_print_t *print, gk_rom_error_text_t compressed_fmt, ...) {
    va_list args;
    va_start(args, compressed_fmt);
    int sent = gk_vcprintf(print, compressed_fmt, args);
    va_end(args);
    return sent;
}
