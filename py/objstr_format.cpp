// String formatting: the `str.format` mini-language and `%`-formatting.
//
// Both build their result through a print sink, reusing the padded field
// printer and the number printers, and return an object of the format's type.
// They write to a str_builder_t, so a short result needs no builder
// allocation, and a field's format specifier is read where it stands in the
// format unless it holds nested fields. A `str` result is checked as UTF-8
// before it becomes a string, and the
// two places where a byte-wise rule would split or invent a character are done
// by characters for `str` formats: the 'c' conversion of an integer writes the
// UTF-8 encoding of the code point (a raw byte only for `bytes` formats), and
// a precision that would cut a character in half stops before it.
#include <cstring>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Adapter between the print interface and a vstr: data must be the vstr_t that was stored in the
// gk_print_t, as gk_obj_str_format_helper does.
void vstr_sink(void *data, const char *str, size_t len) {
    vstr_add_strn_amortised(static_cast<vstr_t *>(data), str, len);
}

inline void put(const gk_print_t *out, const char *str, size_t len) {
    out->print_strn(out->data, str, len);
}

// A bool takes the integer path throughout, so it accepts codes such as 'd' or 'x' and is
// right-aligned by default like a number.
inline bool is_int_or_bool(gk_obj_t o) {
    return gk_obj_is_int(o) || gk_obj_is_bool(o);
}

inline bool is_numeric(gk_obj_t o) {
    return is_int_or_bool(o) || gk_obj_is_float(o);
}

// A decimal number of a format, saturated well below the int range (a field
// that wide fails for lack of memory long before).
int parse_decimal(const char **s, const char *top) {
    // Without a digit at *s the result is 0 and *s stays where it was, so a caller that must tell
    // "absent" from 0 tests for a digit first.
    int n = 0;
    while (*s < top && unichar_isdigit(static_cast<uint8_t>(**s))) {
        // Digits past the limit are still consumed but no longer added, so the cursor ends after
        // the whole number. For 12345678901 the value stops at 123456789, and the largest possible
        // result is 999999999, which fits an int.
        if (n < 100000000) {
            n = n * 10 + (**s - '0');
        }
        (*s)++;
    }
    return n;
}

// Shortens len so that data[0..len) does not end inside a UTF-8 character.
size_t utf8_cut(const uint8_t *data, size_t len, size_t limit) {
    // The limit counts bytes, not characters. This test also guarantees that data[limit] below
    // lies inside the text.
    if (limit >= len) {
        return len;
    }
    // If the first byte left out is a continuation byte, the cut falls inside a character, so it
    // moves back to that character's lead byte. For "aé" (61 C3 A9) and limit 2, data[2] is A9, so
    // the result is 1 and only "a" remains.
    while (limit > 0 && utf8_is_continuation(data[limit])) {
        limit--;
    }
    return limit;
}

// The 'c' conversion of an integer: one byte for bytes formats, the UTF-8
// encoding of the code point for str formats. Returns the length in buf.
size_t int_to_char(gk_obj_t arg, bool is_bytes, char *buf) {
    gk_int_t code = gk_obj_get_int(arg);
    if (is_bytes) {
        buf[0] = static_cast<char>(code);
        return 1;
    }
    // The range is checked before the cast to uint32_t, which would turn a negative code into a
    // large positive one.
    if (code < 0 || code > 0x10ffff) {
        gk_raise_OverflowError_varg(GK_ERROR_TEXT("%%c arg not in range(0x110000)"));
    }
    // Four bytes hold the longest UTF-8 encoding of a code point up to 0x10ffff, so the callers'
    // buf must have room for four as well.
    VSTR_FIXED(tmp, 4);
    vstr_add_char(&tmp, static_cast<uint32_t>(code));
    memcpy(buf, tmp.buf, tmp.len);
    return tmp.len;
}

// ---------------------------------------------------------------------------
// str.format

struct format_args_t {
    // The state of one format call. It is passed by pointer into the expansion of nested
    // specifiers, so these draw on the same arguments and the same automatic numbering as the
    // outer fields.
    size_t n_args;
    const gk_obj_t *args;
    gk_map_t *kwargs;
    gk_int_t next_auto; // next automatic index; -1 once manual numbering is used
    bool is_bytes;
};

[[noreturn]] void raise_unmatched(char brace) {
    gk_raise_ValueError_varg(GK_ERROR_TEXT("unmatched '%c' in format"), brace);
}

[[noreturn]] void raise_unknown_code(char type, gk_obj_t arg) {
    gk_raise_ValueError_varg(GK_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type, gk_obj_get_type_qstr(arg));
}

// Finds the argument for the field name in [name, name_top): an empty name takes the next
// automatic index, a leading digit means an explicit index, and any other name is looked up in
// kwargs. Attribute and item access is rejected first, before the numbering state can change.
gk_obj_t select_field(const char *name, const char *name_top, format_args_t *fa) {
    for (const char *p = name; p < name_top; p++) {
        if (*p == '.' || *p == '[') {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("attributes not supported"));
        }
    }
    size_t index;
    if (name == name_top) {
        // A negative counter means an earlier field gave an explicit index, so "{0}{}" raises
        // here.
        if (fa->next_auto < 0) {
            gk_raise_ValueError(GK_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        index = static_cast<size_t>(fa->next_auto++);
    } else if (unichar_isdigit(static_cast<uint8_t>(*name))) {
        const char *p = name;
        index = static_cast<size_t>(parse_decimal(&p, name_top));
        // A positive counter means an automatic index was already handed out, so "{}{0}" raises.
        // The counter is still 0 if no automatic field came first, and -1 after an earlier
        // explicit index; both pass.
        if (fa->next_auto > 0) {
            gk_raise_ValueError(GK_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        fa->next_auto = -1;
    } else {
        size_t len = static_cast<size_t>(name_top - name);
        // The map is searched with a qstr key, so a name for which no qstr is found, or one longer
        // than 255 bytes, counts as missing and ends in the KeyError below. Named fields leave
        // next_auto alone and can be mixed with either numbering style.
        qstr q = len <= 255 ? qstr_find_strn(name, len) : GK_QSTRnull;
        gk_map_elem_t *elem = nullptr;
        if (q != GK_QSTRnull && fa->kwargs != nullptr) {
            elem = gk_map_lookup(fa->kwargs, GK_OBJ_NEW_QSTR(q), GK_MAP_LOOKUP);
        }
        if (elem == nullptr) {
            // The key in the KeyError has the kind of the format: bytes for a bytes format, str
            // otherwise.
            gk_obj_t key = fa->is_bytes ? gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(name), len) : gk_obj_new_str(name, len);
            gk_raise_type_arg(&gk_type_KeyError, key);
        }
        return elem->value;
    }
    // Explicit and automatic indexes share this bound check. An absurdly long index was saturated
    // by parse_decimal and also ends here.
    if (index >= fa->n_args) {
        gk_raise_IndexError_varg(GK_ERROR_TEXT("%q index out of range"), GK_QSTR_tuple);
    }
    return fa->args[index];
}

// A parsed format specifier. Zero characters and -1 numbers mean "not given". It holds plain
// values and no pointers, so it stays usable after the text it was parsed from is freed.
struct format_spec_t {
    char fill = 0;
    char align = 0;
    char sign = 0;
    bool alternate = false;
    int width = -1;
    char grouping = 0;
    int precision = -1;
    char type = 0;
};

inline bool is_align(char c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Reads the parts in their fixed order: fill and alignment, sign, '#', '0', width, grouping,
// precision, type. Each part is optional, and whatever is left at the end makes the specifier
// invalid. The argument matters only for the default alignment of the '0' flag.
format_spec_t parse_format_spec(const char *s, const char *top, gk_obj_t arg) {
    format_spec_t spec;
    // The two-character form is tried first, so an alignment character can itself be the fill:
    // "<<5" means fill '<', align '<', width 5. The length test keeps s[1] inside the specifier.
    if (top - s >= 2 && is_align(s[1])) {
        spec.fill = s[0];
        spec.align = s[1];
        s += 2;
    } else if (s < top && is_align(*s)) {
        spec.align = *s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        spec.sign = *s++;
    }
    if (s < top && *s == '#') {
        spec.alternate = true;
        s++;
    }
    // This zero is a flag, not part of the width. For a number, "05" gives fill '0', align '=' and
    // width 5, which puts the zeros between sign and digits. An explicit fill or alignment is
    // kept, so "<05" stays left-aligned.
    if (s < top && *s == '0') {
        if (spec.fill == 0) {
            spec.fill = '0';
        }
        if (spec.align == 0 && is_numeric(arg)) {
            spec.align = '=';
        }
        s++;
    }
    if (s < top && unichar_isdigit(static_cast<uint8_t>(*s))) {
        spec.width = parse_decimal(&s, top);
    }
    if (s < top && (*s == ',' || *s == '_')) {
        spec.grouping = *s++;
    }
    if (s < top && *s == '.') {
        s++;
        spec.precision = parse_decimal(&s, top);
    }
    // The test for 0 is needed because strchr also finds the terminator of its string, so a NUL
    // byte in the specifier would pass as a type.
    if (s < top && *s != 0 && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        spec.type = *s++;
    }
    if (s < top) {
        gk_raise_ValueError(GK_ERROR_TEXT("invalid format specifier"));
    }
    // The default fill is set last, since the '0' flag above needs to see whether a fill was
    // given.
    if (spec.fill == 0) {
        spec.fill = ' ';
    }
    return spec;
}

// Handles floats and also integers with a float code. No type and 'n' both print as 'g'; integer
// codes such as 'd' or 'x' reach the default case and raise.
void format_float(const gk_print_t *print, gk_float_t f, const format_spec_t &spec, unsigned flags, gk_obj_t arg) {
    char type = spec.type;
    switch (type) {
        case 0:
        case 'n':
            type = 'g';
            break;
        case '%':
            type = 'f';
            // The value is scaled here and the flag asks the printer for the sign, so 0.25 with
            // '%' is printed as 25 followed by "%".
            f *= 100.0f;
            flags |= PF_FLAG_ADD_PERCENT;
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            break;
        default:
            raise_unknown_code(type, arg);
    }
    gk_print_float(print, f, type, flags, spec.fill, spec.width, spec.precision);
}

// Turns the parsed specifier into printer flags, then picks the printer by the kind of the
// argument: integer or bool, float, or text. The sign checks come first, so they apply whatever
// the argument is.
void format_value(const gk_print_t *out, gk_obj_t arg, const format_spec_t &spec, bool is_bytes) {
    if (spec.sign != 0 && spec.type == 's') {
        gk_raise_ValueError(GK_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (spec.sign != 0 && spec.type == 'c') {
        gk_raise_ValueError(GK_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
    }
    unsigned flags = 0;
    switch (spec.align) {
        case '<':
            flags |= PF_FLAG_LEFT_ADJUST;
            break;
        case '^':
            flags |= PF_FLAG_CENTER_ADJUST;
            break;
        case '=':
            flags |= PF_FLAG_PAD_AFTER_SIGN;
            break;
        // Without an explicit alignment, numbers go to the right, which needs no flag, and
        // everything else to the left. An explicit '>' matches no case and so also sets no flag.
        case 0:
            if (!is_numeric(arg)) {
                flags |= PF_FLAG_LEFT_ADJUST;
            }
            break;
    }
    // A '-' sign sets no flag because it asks for the default, a sign on negative numbers only. It
    // still counts as a sign for the two checks above.
    if (spec.sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (spec.sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (spec.alternate) {
        flags |= PF_FLAG_SHOW_PREFIX;
    }
    // The separator character itself travels in the upper bits of the flags. The cast through
    // uint8_t keeps a char from being sign-extended over the other bits.
    flags |= static_cast<unsigned>(static_cast<uint8_t>(spec.grouping)) << PF_FLAG_SEP_POS;

    if (is_int_or_bool(arg)) {
        unsigned base = 10;
        int base_char = 'a';
        switch (spec.type) {
            case 0:
            case 'd':
            case 'n':
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                // The letter is requested for each octal number, while the prefix as a whole
                // depends on PF_FLAG_SHOW_PREFIX, set above for '#'.
                flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                break;
            case 'c': {
                char buf[4];
                size_t n = int_to_char(arg, is_bytes, buf);
                gk_print_strn(out, buf, n, flags, spec.fill, spec.width);
                return;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                // An integer with a float code is converted to a float first, but the original
                // argument goes along so that an error can name its type.
                format_float(out, gk_obj_get_float(arg), spec, flags, arg);
                return;
            default:
                raise_unknown_code(spec.type, arg);
        }
        gk_print_gk_int(out, arg, base, base_char, flags, spec.fill, spec.width, 0);
        return;
    }
    if (gk_obj_is_float(arg)) {
        format_float(out, gk_obj_float_get(arg), spec, flags, arg);
        return;
    }
    // The '=' alignment pads after a sign, which text does not have. Numbers have already returned
    // above.
    if (spec.align == '=') {
        gk_raise_ValueError(GK_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (spec.type != 0 && spec.type != 's') {
        raise_unknown_code(spec.type, arg);
    }
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(gk_obj_str_get_data_len(arg, &len));
    // For text the precision is a maximum length in bytes. A bytes format cuts exactly there,
    // while a str format moves back to a character boundary.
    if (spec.precision >= 0) {
        len = is_bytes ? (static_cast<size_t>(spec.precision) < len ? static_cast<size_t>(spec.precision) : len)
                       : utf8_cut(data, len, static_cast<size_t>(spec.precision));
    }
    gk_print_strn(out, reinterpret_cast<const char *>(data), len, flags, spec.fill, spec.width);
}

// Prints `arg` in str or repr form into a new `str`.
gk_obj_t convert_to_str(gk_obj_t arg, gk_print_kind_t kind) {
    str_builder_t text;
    gk_print_t print;
    str_builder_init(&text, &print);
    gk_obj_print_helper(&print, arg, kind);
    return gk_obj_new_str_from_vstr(&text.vstr);
}

// Copies literal text and expands the replacement fields of [str, top) to out. It calls itself for
// a specifier with nested fields, sharing fa, and works on a length rather than a terminator, so
// NUL bytes in the format are ordinary text.
void format_helper(const gk_print_t *out, const char *str, const char *top, format_args_t *fa) {
    while (str < top) {
        char c = *str++;
        // A '}' that closes a field is consumed by the field code below, so one met here must be
        // half of "}}".
        if (c == '}') {
            if (str < top && *str == '}') {
                put(out, "}", 1);
                str++;
                continue;
            }
            raise_unmatched('}');
        }
        if (c != '{') {
            // The run starts one back because c was already consumed. It ends before the next
            // brace of either kind, so the loop sees each brace itself.
            const char *run = str - 1;
            while (str < top && *str != '{' && *str != '}') {
                str++;
            }
            put(out, run, static_cast<size_t>(str - run));
            continue;
        }
        if (str < top && *str == '{') {
            put(out, "{", 1);
            str++;
            continue;
        }

        // A replacement field: {name[!conversion][:format specifier]}
        const char *name = str;
        // The name ends at the first '!', ':' or '}'. In "{0!r:>5}" the name is "0", the
        // conversion 'r' and the specifier ">5".
        while (str < top && *str != '!' && *str != ':' && *str != '}') {
            str++;
        }
        if (str >= top) {
            raise_unmatched('{');
        }
        const char *name_top = str;
        char conversion = 0;
        if (*str == '!') {
            str++;
            if (str >= top || (*str != 'r' && *str != 's')) {
                gk_raise_ValueError(GK_ERROR_TEXT("bad conversion specifier"));
            }
            conversion = *str++;
            if (str >= top) {
                raise_unmatched('{');
            }
        }
        const char *spec = nullptr;
        const char *spec_top = nullptr;
        bool nested = false;
        if (*str == ':') {
            spec = ++str;
            // The depth starts at 1 for the field's own open brace, so a nested field's '}' does
            // not end the specifier. In ":{w}}" it goes 1, 2, 1, 0, and the scan stops on the last
            // brace.
            int depth = 1;
            for (; str < top; str++) {
                if (*str == '{') {
                    depth++;
                    nested = true;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            spec_top = str;
        } else if (*str != '}') {
            gk_raise_ValueError(GK_ERROR_TEXT("expected ':' after format specifier"));
        }
        str++; // the closing brace

        // The argument is selected before the specifier is expanded, so the outer field takes its
        // automatic index first: in "{:{}}" the value is argument 0 and the width argument 1.
        gk_obj_t arg = select_field(name, name_top, fa);
        gk_print_kind_t kind = conversion == 'r' ? PRINT_REPR : PRINT_STR;
        // Without a ':' the object is printed straight to the output, with no padding and no
        // temporary string. An empty specifier, as in "{:}", is not null and takes the longer
        // path.
        if (spec == nullptr) {
            gk_obj_print_helper(out, arg, kind);
            continue;
        }
        // After a conversion the specifier applies to the resulting text, so a number with "!r" is
        // left-aligned by default and rejects codes such as 'd'.
        if (conversion != 0) {
            arg = convert_to_str(arg, kind);
        }
        if (!nested) {
            format_value(out, arg, parse_format_spec(spec, spec_top, arg), fa->is_bytes);
            continue;
        }
        // The format specifier holds nested fields: expand it first.
        gk_cstack_check();
        str_builder_t expanded;
        gk_print_t expanded_print;
        str_builder_init(&expanded, &expanded_print);
        // The nested fields are written into a temporary builder, and the result is then parsed as
        // an ordinary specifier: "{:{}}" with arguments 7 and 5 expands to the specifier "5".
        format_helper(&expanded_print, spec, spec_top, fa);
        format_spec_t parsed = parse_format_spec(expanded.vstr.buf, expanded.vstr.buf + expanded.vstr.len, arg);
        // The temporary text can go before the value is formatted because parsed holds copies. A
        // buffer still marked as fixed is not on the heap and must not be freed.
        if (!expanded.vstr.fixed_buf) {
            vstr_clear(&expanded.vstr);
        }
        format_value(out, arg, parsed, fa->is_bytes);
    }
}

} // namespace

// Appends to the caller's vstr by str rules and creates no object. Output goes there directly, so
// if a later field raises, the text before it is already in the vstr.
void gk_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    format_args_t fa{n_args, args, kwargs, 0, false};
    gk_print_t out{vstr, vstr_sink};
    format_helper(&out, str, top, &fa);
}

// The type decides both the class of the result and the rules for 'c' and precision: anything
// other than str itself is formatted byte by byte.
gk_obj_t gk_obj_str_format(const gk_obj_type_t *type, const char *data, size_t len, size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    format_args_t fa{n_args, args, kwargs, 0, type != &gk_type_str};
    str_builder_t text;
    gk_print_t out;
    str_builder_init(&text, &out);
    format_helper(&out, data, data + len, &fa);
    return gk_obj_new_str_type_from_vstr(type, &text.vstr);
}

// ---------------------------------------------------------------------------
// %-formatting

namespace {

[[noreturn]] void raise_incomplete() {
    gk_raise_ValueError(GK_ERROR_TEXT("incomplete format"));
}

// The positional arguments of a %-format. The used counter is advanced by next_arg, and the
// formatter compares it with n at the end to find leftover arguments.
struct modulo_args_t {
    size_t n;
    const gk_obj_t *items;
    size_t used;
};

gk_obj_t next_arg(modulo_args_t *ma) {
    if (ma->used >= ma->n) {
        gk_raise_TypeError(GK_ERROR_TEXT("format string needs more arguments"));
    }
    return ma->items[ma->used++];
}

// The 'c' conversion: a one-character str, or an integer.
void modulo_char(const gk_print_t *print, gk_obj_t arg, bool is_bytes, unsigned flags, int width) {
    char buf[4];
    size_t n;
    if (gk_obj_is_str(arg)) {
        size_t len;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(gk_obj_str_get_data_len(arg, &len));
        // The string must be exactly one character: the step past the first character has to land
        // on its end. The test for 0 comes first so that no byte of an empty string is read. One
        // UTF-8 character is at most four bytes and so fits buf.
        if (len == 0 || utf8_next_char(data) != data + len) {
            gk_raise_TypeError(GK_ERROR_TEXT("%%c needs int or char"));
        }
        memcpy(buf, data, len);
        n = len;
    } else if (is_int_or_bool(arg)) {
        n = int_to_char(arg, is_bytes, buf);
    } else {
        gk_raise_TypeError(GK_ERROR_TEXT("%%c needs int or char"));
    }
    gk_print_strn(print, buf, n, flags, ' ', width);
}

[[noreturn]] void raise_unsupported(const char *fmt, const char *p, bool is_bytes) {
    uint8_t c = static_cast<uint8_t>(*p);
    // The index is a byte offset into the format, so it can exceed the character position when
    // non-ASCII text comes before.
    int index = static_cast<int>(p - fmt);
    if (c < 0x80 || is_bytes) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), c, c, index);
    }
    // Name a non-ASCII character whole, so the message stays valid text.
    const uint8_t *u = reinterpret_cast<const uint8_t *>(p);
    // Room for the four bytes of the longest UTF-8 character plus the terminator that '%s' needs,
    // already set by the zero initialisation.
    char ch[5] = {};
    memcpy(ch, p, static_cast<size_t>(utf8_next_char(u) - u));
    gk_raise_ValueError_varg(GK_ERROR_TEXT("unsupported format character '%s' (0x%x) at index %d"), ch, utf8_get_char(u), index);
}

} // namespace

// Walks the format once, copying literal runs and handling each conversion in order: key, flags,
// width, precision, argument, conversion character. A tuple supplies the arguments one by one; any
// other object, a dict included, is a single argument.
gk_obj_t gk_obj_str_modulo_format(gk_obj_t fmt_in, gk_obj_t args_in) {
    size_t fmt_len;
    const char *fmt = gk_obj_str_get_data_len(fmt_in, &fmt_len);
    const char *top = fmt + fmt_len;
    // The two flags do different jobs: fmt_is_str selects character or byte rules while
    // formatting, and is_bytes selects the type of the result.
    bool is_bytes = gk_obj_is_exact_type(fmt_in, &gk_type_bytes);
    bool fmt_is_str = gk_obj_is_str(fmt_in);

    // The default is one argument stored in the parameter itself, so items points into this call's
    // frame and must not outlive it.
    modulo_args_t ma{1, &args_in, 0};
    gk_obj_t dict = GK_OBJ_NULL;
    if (gk_obj_is_tuple_compatible(args_in)) {
        gk_obj_t *items;
        gk_obj_tuple_get(args_in, &ma.n, &items);
        ma.items = items;
    } else if (gk_obj_is_type(args_in, &gk_type_dict)) {
        dict = args_in;
    }

    str_builder_t out;
    gk_print_t print;
    str_builder_init(&out, &print);
    // A str template, numbers and the text of str arguments (cut at character
    // boundaries) make valid UTF-8; only what 'c', 'r' or a printed object
    // adds is checked at the end.
    bool must_check = !fmt_is_str;
    for (const char *s = fmt; s < top;) {
        if (*s != '%') {
            const char *run = s;
            while (s < top && *s != '%') {
                s++;
            }
            str_builder_add(&out, run, static_cast<size_t>(s - run));
            continue;
        }
        if (++s >= top) {
            raise_incomplete();
        }
        if (*s == '%') {
            str_builder_add(&out, "%", 1);
            s++;
            continue;
        }
        gk_obj_t arg = GK_OBJ_NULL;
        if (*s == '(') {
            if (dict == GK_OBJ_NULL) {
                gk_raise_TypeError(GK_ERROR_TEXT("format needs a dict"));
            }
            const char *key = ++s;
            while (s < top && *s != ')') {
                s++;
            }
            if (s >= top) {
                gk_raise_ValueError(GK_ERROR_TEXT("incomplete format key"));
            }
            // The key is interned where it can be; a key that is not text
            // (from a bytes format) is never made into a str.
            size_t key_len = static_cast<size_t>(s - key);
            if (!utf8_check(reinterpret_cast<const uint8_t *>(key), key_len)) {
                gk_raise_type_arg(&gk_type_KeyError, gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(key), key_len));
            }
            gk_obj_t key_obj = key_len <= 255 ? gk_obj_new_str_via_qstr(key, key_len) : gk_obj_new_str(key, key_len);
            arg = gk_obj_subscr(dict, key_obj, GK_OBJ_SENTINEL);
            // With everything marked as used, a later conversion without a key raises, and so does
            // a '*' width or precision in this one.
            ma.used = ma.n; // the mapping is the single argument
            s++;
        }
        unsigned flags = 0;
        char fill = ' ';
        for (; s < top; s++) {
            if (*s == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*s == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*s == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*s == '#') {
                flags |= PF_FLAG_SHOW_PREFIX;
            } else if (*s == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        // This runs after the flag loop so that '-' wins in either order: "%-05d" and "%0-5d" both
        // pad with spaces on the right.
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Zeros after a left-adjusted number would change its value.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }
        if (s >= top) {
            raise_incomplete();
        }
        int width = 0;
        if (*s == '*') {
            width = static_cast<int>(gk_obj_get_int(next_arg(&ma)));
            s++;
        } else {
            width = parse_decimal(&s, top);
        }
        int prec = -1;
        if (s < top && *s == '.') {
            s++;
            if (s < top && *s == '*') {
                prec = static_cast<int>(gk_obj_get_int(next_arg(&ma)));
                s++;
            } else {
                // A '.' without digits gives precision 0, which differs from -1, no precision at
                // all: "%.s" prints nothing of the text.
                prec = parse_decimal(&s, top);
            }
        }
        if (s >= top) {
            raise_incomplete();
        }
        // The value is taken after any '*' width and precision, matching the order in the tuple:
        // "%*.*f" with (8, 2, 3.14159) uses width 8, precision 2 and then the number. A value
        // found by key is already set.
        if (arg == GK_OBJ_NULL) {
            arg = next_arg(&ma);
        }
        switch (*s) {
            case 'c':
                must_check = true;
                // Only the left-adjust flag is passed on, so '+', '#' and '0' have no effect on a
                // character.
                modulo_char(&print, arg, !fmt_is_str, flags & PF_FLAG_LEFT_ADJUST, width);
                break;
            case 'd':
            case 'i':
            case 'u':
                if (gk_obj_is_float(arg)) {
                    arg = gk_obj_new_int_from_float(gk_obj_float_get(arg));
                }
                gk_print_gk_int(&print, arg, 10, 'a', flags, fill, width, prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                gk_print_float(&print, gk_obj_get_float(arg), *s, flags, fill, width, prec);
                break;
            case 'o':
                // The octal letter is requested only together with the '#' prefix.
                if (flags & PF_FLAG_SHOW_PREFIX) {
                    flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                }
                gk_print_gk_int(&print, arg, 8, 'a', flags, fill, width, prec);
                break;
            case 'x':
            case 'X':
                gk_print_gk_int(&print, arg, 16, *s == 'x' ? 'a' : 'A', flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                // The text of a `str` (and, for a bytes format, the bytes of
                // a `bytes`) is used where it is; anything else is printed
                // first.
                str_builder_t text;
                const char *data;
                size_t len;
                // The representation always has to be printed. For 's', bytes in a bytes format
                // are copied as they are, while bytes in a str format go through the printer.
                bool printed = !(*s == 's' && (gk_obj_is_str(arg) || (is_bytes && gk_obj_is_str_or_bytes(arg))));
                if (!printed) {
                    data = gk_obj_str_get_data_len(arg, &len);
                } else {
                    gk_print_t text_print;
                    str_builder_init(&text, &text_print);
                    gk_obj_print_helper(&text_print, arg, *s == 'r' ? PRINT_REPR : PRINT_STR);
                    data = text.vstr.buf;
                    len = text.vstr.len;
                    must_check = true;
                }
                if (prec >= 0) {
                    const uint8_t *d = reinterpret_cast<const uint8_t *>(data);
                    len = fmt_is_str ? utf8_cut(d, len, static_cast<size_t>(prec))
                                     : (static_cast<size_t>(prec) < len ? static_cast<size_t>(prec) : len);
                }
                // The fill is always a space here, so "%05s" pads text with spaces even though the
                // '0' flag was read.
                gk_print_strn(&print, data, len, flags & PF_FLAG_LEFT_ADJUST, ' ', width);
                // Data points into this buffer when the text was printed, so it is freed only
                // after the output call. The printed test must come first, because text is not
                // initialised otherwise.
                if (printed && !text.vstr.fixed_buf) {
                    vstr_clear(&text.vstr);
                }
                break;
            }
            default:
                raise_unsupported(fmt, s, !fmt_is_str);
        }
        s++;
    }
    // Leftover arguments are an error, except when the right operand is a dict, which may hold
    // keys the format does not use.
    if (dict == GK_OBJ_NULL && ma.used < ma.n) {
        gk_raise_TypeError(GK_ERROR_TEXT("format string didn't convert all arguments"));
    }
    if (is_bytes) {
        return gk_obj_new_bytes_from_vstr(&out.vstr);
    }
    return must_check ? gk_obj_new_str_from_vstr(&out.vstr) : gk_obj_new_str_from_utf8_vstr(&out.vstr);
}
