// The re module: compiled patterns, match objects, and match, search, split
// and sub over str and bytes.
//
// A pattern object holds its byte program inline (re_program.h). A match
// object holds the subject and its capture slots: pointers into the
// subject's data, null for a group that took no part, followed by the
// program's loop marks, which only the matcher uses. Positions given to and
// reported by the methods count characters over str and bytes over bytes.
//
// A pattern compiled from str matches str, one compiled from bytes matches
// bytes: anything else raises TypeError, so a match over str always ends on
// character boundaries and every group is valid UTF-8. Flags are accepted and
// ignored. re.error is ValueError, the type of the compile errors.
#include "extmod/re_program.h"
#include "py/args.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

// The pattern and match types.
extern const gk_obj_type_t gk_type_re;
extern const gk_obj_type_t gk_type_match;

namespace {

struct gk_obj_re_t {
    gk_obj_base_t base;
    ByteProg re;
};

struct gk_obj_match_t {
    gk_obj_base_t base;
    int num_matches;  // groups + 1
    gk_obj_t str;     // the subject
    const uint8_t *caps[];  // 2 * num_matches capture slots, then the loop marks
};

gk_obj_re_t *as_re(gk_obj_t o) { return gk_obj_cast<gk_obj_re_t>(o); }
gk_obj_match_t *as_match(gk_obj_t o) { return gk_obj_cast<gk_obj_match_t>(o); }

// `o` must be of type `kind`, str or bytes.
void check_kind(gk_obj_t o, const gk_obj_type_t *kind) {
    if (gk_obj_get_type(o) != kind) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                gk_obj_get_type_qstr(o), kind->name);
    }
}

const gk_obj_type_t *kind_of(const gk_obj_re_t *self) { return self->re.text ? &gk_type_str : &gk_type_bytes; }

const uint8_t *data_of(gk_obj_t string, size_t *len) {
    return reinterpret_cast<const uint8_t *>(gk_obj_str_get_data(string, len));
}

// A str or bytes pattern compiled; raises ValueError when it does not compile.
gk_obj_re_t *compile(gk_obj_t pattern) {
    bool text = gk_obj_is_str(pattern);
    if (!text && gk_obj_get_type(pattern) != &gk_type_bytes) {
        check_kind(pattern, &gk_type_str);
    }
    size_t len;
    const uint8_t *data = data_of(pattern, &len);
    ByteProg shape;
    int size = re1_5_sizecode(data, len, text, &shape);
    if (size < 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("regex too complex"));
    }
    gk_obj_re_t *self = gk_obj_malloc_var(gk_obj_re_t, re.insts, uint8_t, size_t(size), &gk_type_re);
    self->re.bytelen = shape.bytelen;
    self->re.len = shape.len;
    self->re.sub = shape.sub;
    self->re.loops = shape.loops;
    self->re.text = shape.text;
    if (re1_5_compilecode(&self->re, data, len) != 0) {
        m_free(self);
        gk_raise_ValueError(GK_ERROR_TEXT("Error in regex"));
    }
    return self;
}

gk_obj_re_t *pattern_of(gk_obj_t pattern) {
    return gk_obj_is_type(pattern, &gk_type_re) ? as_re(pattern) : compile(pattern);
}

// The whole of `string`, which must be of the pattern's kind.
void subject_of(const gk_obj_re_t *self, gk_obj_t string, Subject *subject) {
    check_kind(string, kind_of(self));
    size_t len;
    const uint8_t *data = data_of(string, &len);
    subject->begin_line = subject->begin = data;
    subject->end = data + len;
}

// `count` characters (bytes) on from p, stopping at end.
const uint8_t *advance(bool text, const uint8_t *p, const uint8_t *end, gk_int_t count) {
    if (!text) {
        return count >= end - p ? end : p + count;
    }
    for (; count > 0 && p < end; --count) {
        p = utf8_next_char(p);
    }
    return p;
}

gk_obj_match_t *new_match(const gk_obj_re_t *self, gk_obj_t string) {
    size_t n_slots = size_t(re1_5_slot_count(&self->re));
    gk_obj_match_t *match = gk_obj_malloc_var(gk_obj_match_t, caps, const uint8_t *, n_slots, &gk_type_match);
    match->num_matches = self->re.sub + 1;
    match->str = string;
    return match;
}

void clear_slots(const gk_obj_re_t *self, const uint8_t **slots) {
    for (int i = 0, n = re1_5_slot_count(&self->re); i < n; ++i) {
        slots[i] = nullptr;
    }
}

// match and search: (pattern, string[, pos[, endpos]]), the pattern a
// compiled one or a str or bytes to compile (pos and endpos are then ignored).
gk_obj_t re_exec_helper(bool anchored, size_t n_args, const gk_obj_t *args) {
    bool compiled = gk_obj_is_type(args[0], &gk_type_re);
    gk_obj_re_t *self = pattern_of(args[0]);
    Subject subject;
    subject_of(self, args[1], &subject);
    if (compiled && n_args > 2) {
        gk_int_t pos = gk_obj_get_int(args[2]);
        pos = pos < 0 ? 0 : pos;
        subject.begin = advance(self->re.text, subject.begin, subject.end, pos);
        if (n_args > 3) {
            gk_int_t endpos = gk_obj_get_int(args[3]);
            subject.end = endpos <= pos ? subject.begin
                                        : advance(self->re.text, subject.begin, subject.end, endpos - pos);
        }
    }
    gk_obj_match_t *match = new_match(self, args[1]);
    if (!re1_5_run(&self->re, &subject, match->caps, anchored)) {
        m_free(match);
        return gk_const_none;
    }
    return GK_OBJ_FROM_PTR(match);
}

gk_obj_t re_match(size_t n_args, const gk_obj_t *args) { return re_exec_helper(true, n_args, args); }
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_obj, 2, 4, re_match);

gk_obj_t re_search(size_t n_args, const gk_obj_t *args) { return re_exec_helper(false, n_args, args); }
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_search_obj, 2, 4, re_search);

// pattern.split(string, maxsplit=0): the pieces between the matches, up to
// the first empty match; a pattern with groups cannot split.
gk_obj_t re_split(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_string, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_maxsplit, GK_ARG_INT, {.u_int = 0}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_obj_re_t *self = as_re(args[0]);
    gk_obj_t string = val[0].u_obj;
    gk_int_t maxsplit = val[1].u_int;
    Subject subject;
    subject_of(self, string, &subject);
    const gk_obj_type_t *kind = kind_of(self);
    gk_obj_t pieces = gk_obj_new_list(0, nullptr);
    size_t n_slots = size_t(re1_5_slot_count(&self->re));
    auto slots = static_cast<const uint8_t **>(gk_pystack_alloc(n_slots * sizeof(const uint8_t *)));
    for (;;) {
        clear_slots(self, slots);
        if (!re1_5_run(&self->re, &subject, slots, false) || slots[0] == slots[1]) {
            break;
        }
        if (self->re.sub > 0) {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("splitting with sub-captures"));
        }
        gk_obj_list_append(pieces, gk_obj_new_str_of_type(kind, subject.begin, size_t(slots[0] - subject.begin)));
        subject.begin = slots[1];
        if (maxsplit > 0 && --maxsplit == 0) {
            break;
        }
    }
    gk_pystack_free(slots);
    gk_obj_list_append(pieces, gk_obj_new_str_of_type(kind, subject.begin, size_t(subject.end - subject.begin)));
    return pieces;
}
GK_DEFINE_CONST_FUN_OBJ_KW(re_split_obj, 2, re_split);

// The group named by the decimal digits [digits, end) of a replacement text,
// appended to `out` (nothing when it took no part). IndexError with the
// number when the match has no such group.
void add_group(vstr_t *out, const gk_obj_match_t *match, const uint8_t *digits, const uint8_t *end) {
    while (end - digits > 1 && *digits == '0') {
        digits++;
    }
    size_t n_digits = size_t(end - digits);
    size_t group = 0;
    for (const uint8_t *d = digits; d < end && n_digits <= 9; ++d) {
        group = group * 10 + (*d - '0');
    }
    if (n_digits > 9 || group >= size_t(match->num_matches)) {
        gk_obj_t number = n_digits > 9 ? gk_parse_num_integer(reinterpret_cast<const char *>(digits), n_digits, 10, nullptr)
                                       : gk_obj_new_int(gk_int_t(group));
        gk_raise_type_arg(&gk_type_IndexError, number);
    }
    const uint8_t *start = match->caps[2 * group], *stop = match->caps[2 * group + 1];
    if (start != nullptr && stop != nullptr) {
        vstr_add_strn(out, reinterpret_cast<const char *>(start), size_t(stop - start));
    }
}

// The end of the decimal digits from p.
const uint8_t *skip_digits(const uint8_t *p, const uint8_t *end) {
    while (p < end && unichar_isdigit(*p)) {
        p++;
    }
    return p;
}

// The replacement text with its group references ("\N", "\g<N>") filled in:
// "\\" is a backslash, a backslash before anything else is dropped.
void expand(vstr_t *out, const uint8_t *p, const uint8_t *end, const gk_obj_match_t *match) {
    while (p < end) {
        const uint8_t *backslash = p;
        while (backslash < end && *backslash != '\\') {
            backslash++;
        }
        vstr_add_strn(out, reinterpret_cast<const char *>(p), size_t(backslash - p));
        if (backslash + 1 >= end) {
            return;
        }
        p = backslash + 1;
        if (unichar_isdigit(*p)) {
            const uint8_t *digits = p;
            p = skip_digits(p, end);
            add_group(out, match, digits, p);
            continue;
        }
        if (*p == 'g' && end - p >= 4 && p[1] == '<' && unichar_isdigit(p[2])) {
            const uint8_t *close = skip_digits(p + 2, end);
            if (close < end && *close == '>') {
                add_group(out, match, p + 2, close);
                p = close + 1;
                continue;
            }
        }
        // The backslash is dropped and the character after it kept.
        vstr_add_byte(out, *p++);
    }
}

// sub over a compiled pattern: the non-empty matches, up to the first empty
// one and at most `count` when that is positive, replaced.
gk_obj_t substitute(gk_obj_re_t *self, gk_obj_t repl, gk_obj_t string, gk_int_t count) {
    const gk_obj_type_t *kind = kind_of(self);
    Subject subject;
    subject_of(self, string, &subject);
    bool callable = gk_obj_is_callable(repl);
    if (!callable) {
        check_kind(repl, kind);
    }
    vstr_t out;
    gk_obj_match_t *match = nullptr;
    gk_int_t done = 0;
    for (; count <= 0 || done < count; ++done) {
        // A callable may keep the match it is given: each gets its own.
        if (match == nullptr || callable) {
            match = new_match(self, string);
        } else {
            clear_slots(self, match->caps);
        }
        if (!re1_5_run(&self->re, &subject, match->caps, false) || match->caps[0] == match->caps[1]) {
            break;
        }
        if (done == 0) {
            vstr_init(&out, size_t(subject.end - subject.begin) + 16);
        }
        vstr_add_strn(&out, reinterpret_cast<const char *>(subject.begin), size_t(match->caps[0] - subject.begin));
        gk_obj_t text = repl;
        if (callable) {
            text = gk_call_function_1(repl, GK_OBJ_FROM_PTR(match));
            check_kind(text, kind);
        }
        size_t len;
        const uint8_t *data = data_of(text, &len);
        expand(&out, data, data + len, match);
        subject.begin = match->caps[1];
    }
    if (done == 0) {
        return string;
    }
    vstr_add_strn(&out, reinterpret_cast<const char *>(subject.begin), size_t(subject.end - subject.begin));
    return kind == &gk_type_str ? gk_obj_new_str_from_utf8_vstr(&out) : gk_obj_new_bytes_from_vstr(&out);
}

// pattern.sub(repl, string, count=0)
gk_obj_t re_sub(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_repl, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_string, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_count, GK_ARG_INT, {.u_int = 0}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);
    return substitute(as_re(args[0]), val[0].u_obj, val[1].u_obj, val[2].u_int);
}
GK_DEFINE_CONST_FUN_OBJ_KW(re_sub_obj, 3, re_sub);

// re.sub(pattern, repl, string, count=0, flags=0)
gk_obj_t mod_re_sub(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_pattern, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_repl, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_string, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_count, GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_flags, GK_ARG_INT, {.u_int = 0}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);
    return substitute(pattern_of(val[0].u_obj), val[1].u_obj, val[2].u_obj, val[3].u_int);
}
GK_DEFINE_CONST_FUN_OBJ_KW(mod_re_sub_obj, 3, mod_re_sub);

// re.compile(pattern, flags=0)
gk_obj_t mod_re_compile(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_pattern, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_flags, GK_ARG_INT, {.u_int = 0}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);
    return GK_OBJ_FROM_PTR(compile(val[0].u_obj));
}
GK_DEFINE_CONST_FUN_OBJ_KW(mod_re_compile_obj, 1, mod_re_compile);

void re_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t) {
    gk_printf(print, "<re %p>", GK_OBJ_TO_PTR(self));
}

const gk_rom_map_elem_t re_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_match), GK_ROM_PTR(&re_match_obj)},
    {GK_ROM_QSTR(GK_QSTR_search), GK_ROM_PTR(&re_search_obj)},
    {GK_ROM_QSTR(GK_QSTR_split), GK_ROM_PTR(&re_split_obj)},
    {GK_ROM_QSTR(GK_QSTR_sub), GK_ROM_PTR(&re_sub_obj)},
};
GK_DEFINE_CONST_DICT(re_locals_dict, re_locals_dict_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_re, GK_QSTR_re, GK_TYPE_FLAG_NONE,
    print, re_print,
    locals_dict, &re_locals_dict);

namespace {

// ---------------------------------------------------------------------------
// Match objects.

// The group number of a match method's optional argument (0 without one).
size_t group_arg(const gk_obj_match_t *self, size_t n_args, const gk_obj_t *args) {
    if (n_args < 2) {
        return 0;
    }
    gk_int_t group = gk_obj_get_int(args[1]);
    if (group < 0 || group >= self->num_matches) {
        gk_raise_type_arg(&gk_type_IndexError, gk_obj_new_int(group));
    }
    return size_t(group);
}

gk_obj_t group_value(const gk_obj_match_t *self, size_t group) {
    const uint8_t *start = self->caps[2 * group], *stop = self->caps[2 * group + 1];
    if (start == nullptr || stop == nullptr) {
        return gk_const_none;
    }
    size_t len = size_t(stop - start);
    return gk_obj_is_str(self->str) ? gk_obj_new_str_from_valid(start, len) : gk_obj_new_bytes(start, len);
}

gk_obj_t match_group(size_t n_args, const gk_obj_t *args) {
    gk_obj_match_t *self = as_match(args[0]);
    return group_value(self, group_arg(self, n_args, args));
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_group_obj, 1, 2, match_group);

gk_obj_t match_groups(gk_obj_t self_in) {
    gk_obj_match_t *self = as_match(self_in);
    size_t n = size_t(self->num_matches - 1);
    gk_obj_t tuple = gk_obj_new_tuple(n, nullptr);
    gk_obj_t *items = gk_obj_cast<gk_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < n; ++i) {
        items[i] = group_value(self, i + 1);
    }
    return tuple;
}
GK_DEFINE_CONST_FUN_OBJ_1(match_groups_obj, match_groups);

// The group's start and end offsets (characters over str), -1 for both when
// it took no part.
void group_span(size_t n_args, const gk_obj_t *args, gk_int_t span[2]) {
    gk_obj_match_t *self = as_match(args[0]);
    size_t group = group_arg(self, n_args, args);
    const uint8_t *start = self->caps[2 * group], *stop = self->caps[2 * group + 1];
    if (start == nullptr || stop == nullptr) {
        span[0] = span[1] = -1;
        return;
    }
    size_t len;
    const uint8_t *data = data_of(self->str, &len);
    if (gk_obj_is_str(self->str)) {
        span[0] = gk_int_t(utf8_charlen(data, size_t(start - data)));
        span[1] = span[0] + gk_int_t(utf8_charlen(start, size_t(stop - start)));
    } else {
        span[0] = gk_int_t(start - data);
        span[1] = gk_int_t(stop - data);
    }
}

gk_obj_t match_span(size_t n_args, const gk_obj_t *args) {
    gk_int_t span[2];
    group_span(n_args, args, span);
    gk_obj_t items[2] = {gk_obj_new_int(span[0]), gk_obj_new_int(span[1])};
    return gk_obj_new_tuple(2, items);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_span_obj, 1, 2, match_span);

gk_obj_t match_start(size_t n_args, const gk_obj_t *args) {
    gk_int_t span[2];
    group_span(n_args, args, span);
    return gk_obj_new_int(span[0]);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_start_obj, 1, 2, match_start);

gk_obj_t match_end(size_t n_args, const gk_obj_t *args) {
    gk_int_t span[2];
    group_span(n_args, args, span);
    return gk_obj_new_int(span[1]);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_end_obj, 1, 2, match_end);

void match_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t) {
    gk_printf(print, "<match num=%d>", as_match(self)->num_matches);
}

const gk_rom_map_elem_t match_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_group), GK_ROM_PTR(&match_group_obj)},
    {GK_ROM_QSTR(GK_QSTR_groups), GK_ROM_PTR(&match_groups_obj)},
    {GK_ROM_QSTR(GK_QSTR_span), GK_ROM_PTR(&match_span_obj)},
    {GK_ROM_QSTR(GK_QSTR_start), GK_ROM_PTR(&match_start_obj)},
    {GK_ROM_QSTR(GK_QSTR_end), GK_ROM_PTR(&match_end_obj)},
};
GK_DEFINE_CONST_DICT(match_locals_dict, match_locals_dict_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_match, GK_QSTR_match, GK_TYPE_FLAG_NONE,
    print, match_print,
    locals_dict, &match_locals_dict);

namespace {

const gk_rom_map_elem_t re_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_re)},
    {GK_ROM_QSTR(GK_QSTR_compile), GK_ROM_PTR(&mod_re_compile_obj)},
    {GK_ROM_QSTR(GK_QSTR_match), GK_ROM_PTR(&re_match_obj)},
    {GK_ROM_QSTR(GK_QSTR_search), GK_ROM_PTR(&re_search_obj)},
    {GK_ROM_QSTR(GK_QSTR_sub), GK_ROM_PTR(&mod_re_sub_obj)},
    {GK_ROM_QSTR(GK_QSTR_error), GK_ROM_PTR(&gk_type_ValueError)},
};
GK_DEFINE_CONST_DICT(re_module_globals, re_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(re, re_module_globals);
