// The json module: dumps and dump print a value through the types' print
// slots in JSON kind; loads and load parse JSON text with a small streaming
// parser.
//
// Writing. The print sink is a gk_print_ext_t, which carries the item and
// key separators that the list, tuple and dict print slots consult in JSON
// kind; dumps prints into a string builder, dump straight to the stream.
// Nesting is bounded by the stack check of the printer (a list that
// contains itself ends in RuntimeError).
//
// Reading. The parser reads one byte at a time from a window over its
// source (json_stream_t): the whole text for loads, one byte of a native
// stream at a time for load (so the stream is left just after the value
// read), or the 64-byte bytearray handed to readinto for any other object.
// A byte is only read when the parser needs it: load returns as soon as
// its value is complete. The parser never recurses: the values of the open
// containers wait on one list used as a stack, and each container is made
// at its final size when it closes, so deep nesting costs heap, not machine
// stack, and no container grows step by step. Strings without escapes and
// short ints that lie whole in the window are made straight from it.
//
// The grammar is lenient on purpose: commas and colons count as whitespace
// (structure comes from brackets and the alternation of keys and values in
// a dict), a closing bracket of either kind closes the current container,
// and any scalar may be a dict key. A dict closed while a key waits for its
// value, a container used as a key, a lone UTF-16 surrogate escape and
// anything else out of place raise ValueError "syntax error in JSON"; a
// surrogate pair of \u escapes becomes the one character it encodes, so
// every string made is valid UTF-8.
#include <cstring>

#include "py/args.h"
#include "py/gkstate.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// ---------------------------------------------------------------------------
// Writing.

// The sink's separators: ", " and ": ", or the two strings of `separators`.
void set_separators(gk_print_ext_t *print, gk_obj_t separators) {
    print->item_separator = ", ";
    print->key_separator = ": ";
    if (separators == gk_const_none) {
        return;
    }
    gk_obj_t *items;
    gk_obj_get_array_fixed_n(separators, 2, &items);
    print->item_separator = gk_obj_str_get_str(gk_arg_validate_type_string(items[0], GK_QSTR_separators));
    print->key_separator = gk_obj_str_get_str(gk_arg_validate_type_string(items[1], GK_QSTR_separators));
}

enum { DUMP_ARG_obj, DUMP_ARG_stream, DUMP_ARG_separators };

gk_obj_t json_dump(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_obj, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_stream, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_separators, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all(n_args, pos_args, kw_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    gk_obj_t stream = args[DUMP_ARG_stream].u_obj;
    gk_get_stream_raise(stream, GK_STREAM_OP_WRITE);
    gk_print_ext_t print;
    print.base = {reinterpret_cast<void *>(stream), gk_stream_write_adaptor};
    set_separators(&print, args[DUMP_ARG_separators].u_obj);
    gk_obj_print_helper(&print.base, args[DUMP_ARG_obj].u_obj, PRINT_JSON);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 0, json_dump);

// dumps writes the values of the common exact types (str, small int, bool,
// None, list, tuple, dict) straight into its builder, in the same text their
// print slots give in JSON kind; any other value goes through its print slot
// into the same builder.
struct json_writer_t {
    gk_print_ext_t print;  // a sink over `text`
    vstr_t text;
    size_t item_separator_len;
    size_t key_separator_len;
};

void put(json_writer_t *w, const char *data, size_t len) {
    vstr_t *v = &w->text;
    if (len <= 8 && len <= v->alloc - v->len) {
        // Separators and brackets: no library call for a few bytes.
        char *to = v->buf + v->len;
        for (size_t i = 0; i < len; i++) {
            to[i] = data[i];
        }
        v->len += len;
        return;
    }
    vstr_add_strn_amortised(v, data, len);
}

// A str's JSON text: quoted, and escaped by the str print slot's rule when
// any byte needs it.
void write_string(json_writer_t *w, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uint8_t b = data[i];
        if (b < 0x20 || b == '"' || b == '\\') {
            gk_str_print_json(&w->print.base, data, len, false);
            return;
        }
    }
    vstr_t *v = &w->text;
    if (len + 2 > v->alloc - v->len) {
        vstr_add_strn_amortised(v, "\"", 1);
        vstr_add_strn_amortised(v, reinterpret_cast<const char *>(data), len);
        vstr_add_strn_amortised(v, "\"", 1);
        return;
    }
    char *to = v->buf + v->len;
    to[0] = '"';
    memcpy(to + 1, data, len);
    to[len + 1] = '"';
    v->len += len + 2;
}

[[gnu::noinline]] void write_small_int(json_writer_t *w, gk_int_t value) {
    char buf[GK_SMALL_INT_DECIMAL_SIZE];
    char *digits = gk_format_small_int_decimal(buf, value);
    put(w, digits, size_t(buf + sizeof(buf) - 1 - digits));
}

void write_value(json_writer_t *w, gk_obj_t o);

// A dict key: a string as itself, any other key as the JSON string of its
// JSON text (as the dict print slot writes keys).
[[gnu::noinline]] void write_key(json_writer_t *w, gk_obj_t key) {
    if (gk_obj_is_str(key) || gk_obj_is_exact_type(key, &gk_type_bytes)) {
        write_value(w, key);
        return;
    }
    gk_print_ext_t key_print = w->print;
    vstr_t text;
    vstr_init_print(&text, 16, &key_print.base);
    gk_obj_print_helper(&key_print.base, key, PRINT_JSON);
    gk_str_print_json(&w->print.base, reinterpret_cast<const uint8_t *>(text.buf), text.len, false);
    vstr_clear(&text);
}

// The items of a list or tuple, re-read at each step as the print slots do.
void write_items(json_writer_t *w, gk_obj_t seq, bool is_list) {
    put(w, "[", 1);
    for (size_t i = 0;; i++) {
        size_t len;
        gk_obj_t *items;
        if (is_list) {
            gk_obj_list_get(seq, &len, &items);
        } else {
            gk_obj_tuple_get(seq, &len, &items);
        }
        if (i >= len) {
            break;
        }
        if (i > 0) {
            put(w, w->print.item_separator, w->item_separator_len);
        }
        write_value(w, items[i]);
    }
    put(w, "]", 1);
}

void write_dict(json_writer_t *w, gk_obj_t dict) {
    put(w, "{", 1);
    gk_map_t *map = gk_obj_dict_get_map(dict);
    bool first = true;
    // alloc and table are read afresh at each step, as the print slot does.
    for (size_t pos = 0; pos < map->alloc; pos++) {
        if (!gk_map_slot_is_filled(map, pos)) {
            continue;
        }
        gk_obj_t key = map->table[pos].key;
        gk_obj_t value = map->table[pos].value;
        if (!first) {
            put(w, w->print.item_separator, w->item_separator_len);
        }
        first = false;
        write_key(w, key);
        put(w, w->print.key_separator, w->key_separator_len);
        write_value(w, value);
    }
    put(w, "}", 1);
}

void write_value(json_writer_t *w, gk_obj_t o) {
    // What the print helper does for every value it prints.
    gk_cstack_check();
    background_callback_run_all();
    if (GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL) {
        return;
    }
    if (gk_obj_is_small_int(o)) {
        write_small_int(w, GK_OBJ_SMALL_INT_VALUE(o));
    } else if (gk_obj_is_qstr(o) || gk_obj_is_exact_type(o, &gk_type_str)) {
        size_t len;
        const uint8_t *data;
        if (gk_obj_is_qstr(o)) {
            data = qstr_data(GK_OBJ_QSTR_VALUE(o), &len);
        } else {
            const gk_obj_str_t *str = gk_obj_cast<gk_obj_str_t>(o);
            data = str->data;
            len = str->len;
        }
        write_string(w, data, len);
    } else if (o == gk_const_true) {
        put(w, "true", 4);
    } else if (o == gk_const_false) {
        put(w, "false", 5);
    } else if (o == gk_const_none) {
        put(w, "null", 4);
    } else if (gk_obj_is_exact_type(o, &gk_type_list)) {
        write_items(w, o, true);
    } else if (gk_obj_is_exact_type(o, &gk_type_tuple)) {
        write_items(w, o, false);
    } else if (gk_obj_is_exact_type(o, &gk_type_dict)) {
        write_dict(w, o);
    } else {
        gk_obj_print_helper(&w->print.base, o, PRINT_JSON);
    }
}

gk_obj_t json_dumps(size_t n_args, const gk_obj_t *pos_args, gk_map_t *kw_args) {
    static const gk_arg_t allowed_args[] = {
        {GK_QSTR_obj, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_separators, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_arg_val_t args[GK_ARRAY_SIZE(allowed_args)];
    gk_arg_parse_all(n_args, pos_args, kw_args, GK_ARRAY_SIZE(allowed_args), allowed_args, args);
    json_writer_t w;
    set_separators(&w.print, args[1].u_obj);
    w.item_separator_len = strlen(w.print.item_separator);
    w.key_separator_len = strlen(w.print.key_separator);
    vstr_init_print(&w.text, 8, &w.print.base);
    write_value(&w, args[0].u_obj);
    // Every JSON print slot writes valid UTF-8 (bytes above 0x7f are
    // escaped, str is valid already).
    return gk_obj_new_str_from_utf8_vstr(&w.text);
}
GK_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 0, json_dumps);

// ---------------------------------------------------------------------------
// Reading: the source.

constexpr size_t READ_CHUNK_SIZE = 64;
constexpr int END = -1;

// Short strings made during one read, found again by their text: the keys
// of a list of records repeat, and one string object serves them all. Each
// entry keeps the object (this lives on the machine stack, which the
// collector scans) and the place and length of its text.
constexpr size_t STRING_MEMO_SLOTS = 32;
constexpr size_t STRING_MEMO_MAX_LEN = 32;

struct string_memo_t {
    gk_obj_t string;  // null while the entry is unused
    const uint8_t *text;
    size_t len;
};

struct json_stream_t {
    const uint8_t *data;  // the window: data[pos..len) not yet taken
    size_t len;
    size_t pos;
    bool (*refill)(json_stream_t *s);  // a new window; false at the end
    gk_obj_t obj;
    gk_obj_t readinto[3];  // the bound readinto method and its bytearray
    uint8_t byte;          // the window of a native stream
    bool valid_utf8;       // the source is a str: any run between ASCII bytes is valid text
    string_memo_t memo[STRING_MEMO_SLOTS];
};

bool refill_none(json_stream_t *) {
    return false;
}

// One byte from a native stream's read function.
bool refill_stream(json_stream_t *s) {
    int errcode;
    gk_uint_t got = gk_get_stream(s->obj)->read(s->obj, &s->byte, 1, &errcode);
    if (got == GK_STREAM_ERROR) {
        gk_raise_OSError(errcode);
    }
    s->data = &s->byte;
    s->len = got;
    s->pos = 0;
    return got > 0;
}

// readinto(bytearray) of any other object: None is EAGAIN, 0 the end.
bool refill_readinto(json_stream_t *s) {
    gk_obj_t call[3] = {s->readinto[0], s->readinto[1], s->readinto[2]};
    gk_obj_t result = gk_call_method_n_kw(1, 0, call);
    if (result == gk_const_none) {
        gk_raise_OSError(GK_EAGAIN);
    }
    gk_int_t got = gk_obj_get_int(result);
    // readinto may have resized its argument: take the buffer again and
    // never hand out more than it holds.
    gk_buffer_info_t info;
    gk_get_buffer_raise(s->readinto[2], &info, GK_BUFFER_READ);
    s->data = static_cast<const uint8_t *>(info.buf);
    s->len = got <= 0 ? 0 : size_t(got) < info.len ? size_t(got) : info.len;
    s->pos = 0;
    return s->len > 0;
}

void stream_from_buffer(json_stream_t *s, const void *data, size_t len) {
    memset(s, 0, sizeof(*s));
    s->data = static_cast<const uint8_t *>(data);
    s->len = len;
    s->refill = refill_none;
}

void stream_from_object(json_stream_t *s, gk_obj_t obj) {
    memset(s, 0, sizeof(*s));
    s->obj = obj;
    const gk_stream_p_t *protocol = gk_get_stream(obj);
    if (protocol != nullptr && protocol->read != nullptr) {
        s->refill = refill_stream;
        return;
    }
    gk_load_method_maybe(obj, GK_QSTR_readinto, s->readinto);
    if (s->readinto[0] == GK_OBJ_NULL) {
        gk_get_stream_raise(obj, GK_STREAM_OP_READ);
    }
    s->readinto[2] = gk_obj_new_bytearray(READ_CHUNK_SIZE, nullptr);
    s->refill = refill_readinto;
}

// The next byte without taking it, or END.
int peek(json_stream_t *s) {
    if (s->pos == s->len && !s->refill(s)) {
        return END;
    }
    return s->data[s->pos];
}

// The next byte, taken, or END.
int next(json_stream_t *s) {
    int c = peek(s);
    if (c != END) {
        s->pos++;
    }
    return c;
}

// ---------------------------------------------------------------------------
// Reading: tokens.

[[noreturn]] void raise_syntax_error() {
    gk_raise_ValueError(GK_ERROR_TEXT("syntax error in JSON"));
}

int next_or_fail(json_stream_t *s) {
    int c = next(s);
    if (c == END) {
        raise_syntax_error();
    }
    return c;
}

bool is_whitespace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void add_byte(str_builder_t *b, int c) {
    char ch = char(c);
    str_builder_add(b, &ch, 1);
}

void add_code_point(str_builder_t *b, unichar cp) {
    char buf[UTF8_MAX_LEN];
    str_builder_add(b, buf, utf8_encode(cp, buf));
}

// The four hex digits after \u.
unichar read_hex4(json_stream_t *s) {
    unichar value = 0;
    for (int i = 0; i < 4; i++) {
        int c = next_or_fail(s);
        if (!unichar_isxdigit(unichar(c))) {
            raise_syntax_error();
        }
        value = (value << 4) | unichar_xdigit_value(unichar(c));
    }
    return value;
}

// The code point of a \u escape: a high surrogate must be followed by the
// escape of a low one, and the pair stands for one character.
unichar read_unicode_escape(json_stream_t *s) {
    unichar cp = read_hex4(s);
    if (cp >= 0xdc00 && cp <= 0xdfff) {
        raise_syntax_error();
    }
    if (cp >= 0xd800 && cp <= 0xdbff) {
        if (next_or_fail(s) != '\\' || next_or_fail(s) != 'u') {
            raise_syntax_error();
        }
        unichar low = read_hex4(s);
        if (low < 0xdc00 || low > 0xdfff) {
            raise_syntax_error();
        }
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    return cp;
}

// A string of text from the window (checked for UTF-8 unless the source is a
// str): the memo's when it made one of the same text, else a new one.
gk_obj_t new_plain_string(json_stream_t *s, const uint8_t *text, size_t len) {
    string_memo_t *entry = nullptr;
    if (len - 1 < STRING_MEMO_MAX_LEN) {
        entry = &s->memo[(len * 7 + text[0] + text[len - 1] * 3) % STRING_MEMO_SLOTS];
        if (entry->string != GK_OBJ_NULL && entry->len == len && memcmp(entry->text, text, len) == 0) {
            return entry->string;
        }
    }
    gk_obj_t string =
        s->valid_utf8 ? gk_obj_new_str_from_valid(text, len) : gk_obj_new_str(reinterpret_cast<const char *>(text), len);
    if (entry != nullptr) {
        size_t string_len;
        entry->text = reinterpret_cast<const uint8_t *>(gk_obj_str_get_data(string, &string_len));
        entry->len = string_len;
        entry->string = string;
    }
    return string;
}

// The string after its opening quote, up to and including the closing one.
// A string with no escape that lies whole in the window is made straight
// from it; any other goes through a builder.
gk_obj_t parse_string(json_stream_t *s) {
    size_t run = s->pos;
    while (s->pos < s->len && s->data[s->pos] != '"' && s->data[s->pos] != '\\') {
        s->pos++;
    }
    if (s->pos < s->len && s->data[s->pos] == '"') {
        const uint8_t *text = s->data + run;
        size_t len = s->pos - run;
        s->pos++;
        return new_plain_string(s, text, len);
    }
    str_builder_t b;
    str_builder_init(&b, nullptr);
    for (;;) {
        // Plain bytes go over in runs, straight from the window.
        if (s->pos > run) {
            str_builder_add(&b, reinterpret_cast<const char *>(s->data + run), s->pos - run);
        }
        int c = next_or_fail(s);
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            c = next_or_fail(s);
            switch (c) {
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'u': add_code_point(&b, read_unicode_escape(s)); c = END; break;
                default: break;  // any other escaped byte stands for itself
            }
        }
        if (c != END) {
            add_byte(&b, c);
        }
        run = s->pos;
        while (s->pos < s->len && s->data[s->pos] != '"' && s->data[s->pos] != '\\') {
            s->pos++;
        }
    }
    return gk_obj_new_str_from_vstr(&b.vstr);
}

bool is_number_char(int c) {
    return unichar_isdigit(unichar(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

bool is_digit_byte(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Digits enough for a small int whatever they are.
constexpr int SHORT_INT_DIGITS = 9;
static_assert(999999999 <= GK_SMALL_INT_MAX, "nine digits fit a small int");

// A number starting with `first`: an int in base 10, or a float when it
// holds a point or an exponent. Text the number parsers refuse is a JSON
// syntax error. A short int whose digits lie whole in the window (and are
// followed there by something that is no part of a number, or by the end of
// the whole source) is worked out in place.
gk_obj_t parse_number(json_stream_t *s, int first) {
    bool negative = first == '-';
    gk_int_t value = negative ? 0 : first - '0';
    int digits = negative ? 0 : 1;
    size_t p = s->pos;
    while (p < s->len && is_digit_byte(s->data[p])) {
        if (digits == SHORT_INT_DIGITS) {
            digits++;  // too long for the short form
            break;
        }
        value = value * 10 + (s->data[p++] - '0');
        digits++;
    }
    bool complete = p < s->len ? !is_number_char(s->data[p]) : s->refill == refill_none;
    if (digits > 0 && digits <= SHORT_INT_DIGITS && complete) {
        s->pos = p;
        return GK_OBJ_NEW_SMALL_INT(negative ? -value : value);
    }
    str_builder_t b;
    str_builder_init(&b, nullptr);
    add_byte(&b, first);
    bool is_float = false;
    for (int c = peek(s); c != END && is_number_char(c); c = peek(s)) {
        is_float |= c == '.' || c == 'e' || c == 'E';
        add_byte(&b, next(s));
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t number = is_float ? gk_parse_num_decimal(b.vstr.buf, b.vstr.len, false, false, nullptr)
                                   : gk_parse_num_integer(b.vstr.buf, b.vstr.len, 10, nullptr);
        nlr_pop();
        return number;
    }
    if (gk_obj_exception_match(nlr.ret_val, &gk_type_ValueError)) {
        raise_syntax_error();
    }
    nlr_jump(nlr.ret_val);
}

// The rest of `true`, `false` or `null` after its first letter.
gk_obj_t parse_word(json_stream_t *s, const char *rest, gk_obj_t value) {
    for (; *rest != 0; rest++) {
        if (next(s) != *rest) {
            raise_syntax_error();
        }
    }
    return value;
}

// ---------------------------------------------------------------------------
// Reading: structure.

// The values read so far of every open container lie one after another on
// one list, the innermost container's last (a dict's as key, value, key,
// value): a container is made when it closes, at its final size, from the
// run of values above its start, and that run is replaced by the container.
// Each run is introduced by a marker, a small int holding the start and
// kind of the run that encloses it.
struct parser_t {
    gk_obj_t values;  // a list
    size_t start;     // where the innermost open container's values begin
    bool in_dict;     // the innermost open container is a dict
    bool open;        // a container is open
};

gk_obj_t new_marker(const parser_t &p) {
    return GK_OBJ_NEW_SMALL_INT(gk_int_t((p.start << 2) | (size_t(p.in_dict) << 1) | size_t(p.open)));
}

size_t pending(const parser_t &p) {
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(p.values, &len, &items);
    return len - p.start;
}

void open_container(parser_t *p, bool is_dict) {
    if (p->open && p->in_dict && pending(*p) % 2 == 0) {
        raise_syntax_error();  // a container as a key
    }
    gk_obj_list_append(p->values, new_marker(*p));
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(p->values, &len, &items);
    p->start = len;
    p->in_dict = is_dict;
    p->open = true;
}

// Closes the innermost container: made from its values, it takes their place
// among the enclosing container's; returned when it was the outermost one,
// else null.
gk_obj_t close_container(parser_t *p) {
    if (!p->open || (p->in_dict && pending(*p) % 2 != 0)) {
        raise_syntax_error();
    }
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(p->values, &len, &items);
    size_t n = len - p->start;
    gk_obj_t container;
    if (p->in_dict) {
        container = gk_obj_new_dict(n / 2);
        // The list is not changed while the dict fills, so its items stay put.
        for (size_t i = p->start; i < len; i += 2) {
            gk_obj_dict_store(container, items[i], items[i + 1]);
        }
    } else {
        container = gk_obj_new_list(n, items + p->start);
    }
    gk_int_t marker = GK_OBJ_SMALL_INT_VALUE(items[p->start - 1]);
    gk_obj_list_set_len(p->values, p->start - 1);
    p->start = size_t(marker) >> 2;
    p->in_dict = (marker & 2) != 0;
    p->open = (marker & 1) != 0;
    if (!p->open) {
        return container;
    }
    gk_obj_list_append(p->values, container);
    return GK_OBJ_NULL;
}

// One JSON value from the source. With return_first the value is returned
// as soon as it is complete; otherwise only whitespace may follow it.
gk_obj_t parse(json_stream_t *s, bool return_first) {
    parser_t p = {gk_obj_new_list(0, nullptr), 0, false, false};
    gk_obj_t result = GK_OBJ_NULL;
    for (;;) {
        int c = next_or_fail(s);
        gk_obj_t value;
        if (is_whitespace(c) || c == ',' || c == ':') {
            continue;
        } else if (c == '"') {
            value = parse_string(s);
        } else if (c == '-' || unichar_isdigit(unichar(c))) {
            value = parse_number(s, c);
        } else if (c == 't') {
            value = parse_word(s, "rue", gk_const_true);
        } else if (c == 'f') {
            value = parse_word(s, "alse", gk_const_false);
        } else if (c == 'n') {
            value = parse_word(s, "ull", gk_const_none);
        } else if (c == '[' || c == '{') {
            open_container(&p, c == '{');
            continue;
        } else if (c == ']' || c == '}') {
            gk_obj_t closed = close_container(&p);
            if (closed == GK_OBJ_NULL) {
                continue;
            }
            if (return_first) {
                return closed;
            }
            result = closed;
            break;
        } else {
            raise_syntax_error();
        }
        if (!p.open) {
            result = value;
            break;
        }
        gk_obj_list_append(p.values, value);
    }
    if (!return_first) {
        int c;
        while ((c = next(s)) != END) {
            if (!is_whitespace(c)) {
                raise_syntax_error();
            }
        }
    }
    return result;
}

gk_obj_t json_load(gk_obj_t stream) {
    json_stream_t s;
    stream_from_object(&s, stream);
    return parse(&s, true);
}
GK_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

// loads(text): a str, bytes or any readable buffer.
gk_obj_t json_loads(gk_obj_t text) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(text, &info, GK_BUFFER_READ);
    json_stream_t s;
    stream_from_buffer(&s, info.buf, info.len);
    s.valid_utf8 = gk_obj_is_str(text);
    return parse(&s, false);
}
GK_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

const gk_rom_map_elem_t json_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_json)},
    {GK_ROM_QSTR(GK_QSTR_dump), GK_ROM_PTR(&json_dump_obj)},
    {GK_ROM_QSTR(GK_QSTR_dumps), GK_ROM_PTR(&json_dumps_obj)},
    {GK_ROM_QSTR(GK_QSTR_load), GK_ROM_PTR(&json_load_obj)},
    {GK_ROM_QSTR(GK_QSTR_loads), GK_ROM_PTR(&json_loads_obj)},
};
GK_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(json, json_module_globals);
