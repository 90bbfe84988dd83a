// The prompt's continuation rule and name completion (see repl.h).
//
// The continuation scan is one pass over the entry with a quote state and
// bracket counts; it never looks at tokens, so it is cheap and cannot fail.
// Completion walks the interned strings in number order and keeps those that
// name something reachable from the prompt's scope (the __main__ globals and
// the built-ins) or from the object the dotted prefix leads to, or, on a line
// that starts with "import ", that name a built-in module; interned
// strings only grow, so every name the program has used is a candidate.
#include "shared/runtime/repl.h"

#include <cstring>

#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool starts_with_compound_keyword(const char *input) {
    static constexpr const char *keywords[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (input[0] == '@') {
        return true;
    }
    for (const char *word : keywords) {
        size_t n = strlen(word);
        if (strncmp(input, word, n) == 0 && !is_identifier_char(input[n])) {
            return true;
        }
    }
    return false;
}

enum class quote_t { none, single_apostrophe, single_double, triple_apostrophe, triple_double };

}  // namespace

bool gk_repl_continue_with_input(const char *input) {
    if (input[0] == 0) {
        return false;
    }
    quote_t quote = quote_t::none;
    int parens = 0, brackets = 0, braces = 0;
    const char *i = input;
    for (; *i != 0; i++) {
        char c = *i;
        if (c == '\'' || c == '"') {
            bool triple = i[1] == c && i[2] == c;
            quote_t single = c == '\'' ? quote_t::single_apostrophe : quote_t::single_double;
            quote_t tripled = c == '\'' ? quote_t::triple_apostrophe : quote_t::triple_double;
            if (quote == quote_t::none) {
                quote = triple ? tripled : single;
                i += triple ? 2 : 0;
            } else if (quote == tripled && triple) {
                quote = quote_t::none;
                i += 2;
            } else if (quote == single) {
                quote = quote_t::none;
            }
        } else if (c == '\\' && quote != quote_t::none && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            i++;
        } else if (quote == quote_t::none) {
            parens += c == '(' ? 1 : c == ')' ? -1 : 0;
            brackets += c == '[' ? 1 : c == ']' ? -1 : 0;
            braces += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    if (quote == quote_t::triple_apostrophe || quote == quote_t::triple_double) {
        return true;
    }
    if (quote == quote_t::none && (parens > 0 || brackets > 0 || braces > 0)) {
        return true;
    }
    char last = i[-1];
    if (last == '\\') {
        return true;
    }
    return starts_with_compound_keyword(input) && last != '\n';
}

namespace {

// Where candidate names are looked for: the prompt's own scope (obj null),
// the attributes of obj, or (after "import ") the built-in modules.
struct scope_t {
    gk_obj_t obj;
    bool modules;
};

bool is_builtin_module(qstr name) {
    for (const gk_map_t *table : {&gk_builtin_module_table, &gk_builtin_extensible_module_table}) {
        gk_map_elem_t *elem = gk_map_lookup(const_cast<gk_map_t *>(table), GK_OBJ_NEW_QSTR(name), GK_MAP_LOOKUP);
        if (elem != nullptr && elem->value != GK_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

bool dict_has(gk_obj_dict_t *dict, qstr name) {
    return dict != nullptr && gk_map_lookup(&dict->map, GK_OBJ_NEW_QSTR(name), GK_MAP_LOOKUP) != nullptr;
}

// The value of `name` in the scope, or null. Attribute loads may run user
// code: warnings are silenced and any exception means "no such name".
gk_obj_t scope_load(scope_t scope, qstr name) {
    if (scope.obj == GK_OBJ_NULL) {
        for (gk_obj_dict_t *dict : {GK_STATE_VM(dict_main), &gk_module_builtins_globals}) {
            if (dict == nullptr) {
                continue;
            }
            gk_map_elem_t *elem = gk_map_lookup(&dict->map, GK_OBJ_NEW_QSTR(name), GK_MAP_LOOKUP);
            if (elem != nullptr) {
                return elem->value;
            }
        }
        return GK_OBJ_NULL;
    }
    warnings_action_t saved_action = GK_STATE_THREAD(warnings_action);
    GK_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    // Kept in memory across the non-local return point (the optimiser may
    // otherwise keep the split-up argument in a register it restores).
    volatile gk_obj_t obj = scope.obj;
    volatile qstr attr = name;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_load_method_protected(obj, attr, dest, true);
        nlr_pop();
    } else {
        dest[0] = GK_OBJ_NULL;
    }
    GK_STATE_THREAD(warnings_action) = saved_action;
    return dest[0];
}

bool scope_has(scope_t scope, qstr name) {
    if (scope.modules) {
        return is_builtin_module(name);
    }
    if (scope.obj == GK_OBJ_NULL) {
        return dict_has(GK_STATE_VM(dict_main), name) || dict_has(&gk_module_builtins_globals, name);
    }
    return scope_load(scope, name) != GK_OBJ_NULL;
}

qstr qstr_count() {
    const qstr_pool_t *pool = GK_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

bool candidate(qstr q, const char *prefix, size_t prefix_len) {
    size_t len;
    const uint8_t *text = qstr_data(q, &len);
    if (len < prefix_len || memcmp(text, prefix, prefix_len) != 0) {
        return false;
    }
    return prefix_len > 0 || text[0] != '_';
}

constexpr size_t SLOT = 16;
constexpr size_t LINE = 64;

// Prints the candidates in slots of 16 columns on lines of 64.
void print_candidates(const gk_print_t *print, scope_t scope, const char *prefix, size_t prefix_len) {
    size_t column = LINE;  // the first word starts a new line
    for (qstr q = 2; q < qstr_count(); q++) {
        if (!candidate(q, prefix, prefix_len) || !scope_has(scope, q)) {
            continue;
        }
        size_t len;
        const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
        size_t gap = 0;
        if (column > 0) {
            gap = SLOT - column % SLOT;
            if (gap < 2) {
                gap += SLOT;
            }
        }
        if (column + gap + len > LINE) {
            gk_print_str(print, "\n");
            column = 0;
            gap = 0;
        }
        for (size_t i = 0; i < gap; i++) {
            gk_print_str(print, " ");
        }
        print->print_strn(print->data, text, len);
        column += gap + len;
    }
    gk_print_str(print, "\n");
}

}  // namespace

size_t gk_repl_autocomplete(const char *str, size_t len, const gk_print_t *print, const char **compl_str) {
    const char *end = str + len;
    const char *start = end;
    while (start > str && (is_identifier_char(start[-1]) || start[-1] == '.')) {
        start--;
    }
    scope_t scope = {GK_OBJ_NULL, false};
    for (;;) {
        const char *dot = static_cast<const char *>(memchr(start, '.', size_t(end - start)));
        if (dot == nullptr) {
            break;
        }
        qstr name = qstr_find_strn(start, size_t(dot - start));
        if (name == GK_QSTRnull) {
            return 0;
        }
        gk_obj_t obj = scope_load(scope, name);
        if (obj == GK_OBJ_NULL) {
            return 0;
        }
        scope.obj = obj;
        start = dot + 1;
    }
    const char *prefix = start;
    size_t prefix_len = size_t(end - start);
    scope.modules = len > 6 && strncmp(str, "import ", 7) == 0;

    // The first match and how far every match agrees with it.
    qstr first = GK_QSTRnull;
    size_t common = 0;
    size_t matches = 0;
    for (qstr q = 2; q < qstr_count(); q++) {
        if (!candidate(q, prefix, prefix_len) || !scope_has(scope, q)) {
            continue;
        }
        size_t q_len;
        const char *text = reinterpret_cast<const char *>(qstr_data(q, &q_len));
        if (matches++ == 0) {
            first = q;
            common = q_len;
        } else {
            const char *first_text = qstr_str(first);
            size_t n = prefix_len;
            while (n < common && n < q_len && first_text[n] == text[n]) {
                n++;
            }
            common = n;
        }
    }
    if (matches == 0) {
        static const char import_word[] = "import ";
        if (len >= 1 && len <= 6 && strncmp(str, import_word, len) == 0) {
            *compl_str = import_word + len;
            return 7 - len;
        }
        return 0;
    }
    if (matches == 1 || common > prefix_len) {
        *compl_str = qstr_str(first) + prefix_len;
        return common - prefix_len;
    }
    print_candidates(print, scope, prefix, prefix_len);
    return size_t(-1);
}
