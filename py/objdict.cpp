// Dictionaries and their views (see objdict.h).
#include "py/objdict.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_dict_t *as_dict(gk_obj_t o) {
    return gk_obj_cast<gk_obj_dict_t>(o);
}

[[noreturn]] void raise_fixed() {
    gk_raise_TypeError(nullptr);
}

// Callers run this before they touch the map, so a refused change leaves the dictionary as it was.
void check_not_fixed(gk_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        raise_fixed();
    }
}

// The ordered flag has to be set before any key goes in, since it decides how the table is laid
// out: an ordered map keeps its entries packed in insertion order, while a plain one is hashed and
// may have gaps.
gk_obj_dict_t *dict_new_of_type(const gk_obj_type_t *type, size_t n) {
    gk_obj_dict_t *dict = gk_obj_malloc(gk_obj_dict_t, type);
    gk_map_init(&dict->map, n);
    if (type == &gk_type_ordereddict) {
        dict->map.is_ordered = 1;
    }
    return dict;
}

void map_store(gk_map_t *map, gk_obj_t key, gk_obj_t value) {
    gk_map_lookup(map, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

} // namespace

// Sets up a record whose storage the caller provides, always as a plain dict. n only reserves
// room; the dictionary starts empty.
void gk_obj_dict_init(gk_obj_dict_t *dict, size_t n) {
    dict->base.type = &gk_type_dict;
    gk_map_init(&dict->map, 0);
    gk_map_reserve(&dict->map, n);
}

gk_obj_t gk_obj_new_dict(size_t n) {
    gk_obj_dict_t *dict = dict_new_of_type(&gk_type_dict, 0);
    gk_map_reserve(&dict->map, n);
    return GK_OBJ_FROM_PTR(dict);
}

size_t gk_obj_dict_len(gk_obj_t self) {
    return as_dict(self)->map.used;
}

// A missing key raises KeyError with the key as its argument. dict_get is the variant that falls
// back to a default.
gk_obj_t gk_obj_dict_get(gk_obj_t self, gk_obj_t key) {
    gk_map_elem_t *elem = gk_map_lookup(&as_dict(self)->map, key, GK_MAP_LOOKUP);
    if (elem == nullptr) {
        gk_raise_type_arg(&gk_type_KeyError, key);
    }
    return elem->value;
}

// Replaces the value if the key is present and adds the pair otherwise. Returns the dictionary
// itself, not the value.
gk_obj_t gk_obj_dict_store(gk_obj_t self, gk_obj_t key, gk_obj_t value) {
    gk_obj_dict_t *dict = as_dict(self);
    check_not_fixed(dict);
    map_store(&dict->map, key, value);
    return self;
}

gk_obj_t gk_obj_dict_delete(gk_obj_t self, gk_obj_t key) {
    gk_obj_dict_t *dict = as_dict(self);
    check_not_fixed(dict);
    gk_map_elem_t *elem = gk_map_lookup(&dict->map, key, GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        gk_raise_type_arg(&gk_type_KeyError, key);
    }
    // The lookup takes the entry out of the map but leaves its value in the returned slot, which
    // is what dict_pop reads. Here nobody wants it, so it is cleared to drop the reference.
    elem->value = GK_OBJ_NULL;
    return self;
}

// Walks the filled slots; the cursor is a slot position, not a count of entries. With 4 slots
// filled at 1 and 3, the calls return slot 1 (cursor 2), slot 3 (cursor 4) and then null. The
// returned pointer goes into the table itself, so callers take the key and value out before doing
// anything that could change the dictionary.
gk_map_elem_t *dict_iter_next(gk_obj_dict_t *dict, size_t *cursor) {
    // alloc and table are read afresh on every call: the dictionary may have
    // been changed since the previous one.
    for (size_t pos = *cursor; pos < dict->map.alloc; pos++) {
        if (gk_map_slot_is_filled(&dict->map, pos)) {
            *cursor = pos + 1;
            return &dict->map.table[pos];
        }
    }
    *cursor = dict->map.alloc;
    return nullptr;
}

// Copies the table slot by slot without hashing again, which works because the new map is created
// with the same alloc and the same layout flag. The copy is shallow: keys and values are shared.
// is_fixed is not carried over, so the copy of a fixed dictionary can be changed.
gk_obj_t gk_obj_dict_copy(gk_obj_t self_in) {
    gk_obj_dict_t *self = as_dict(self_in);
    gk_obj_dict_t *copy = dict_new_of_type(self->base.type, self->map.alloc);
    copy->map.used = self->map.used;
    copy->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    copy->map.is_ordered = self->map.is_ordered;
    if (self->map.alloc != 0) {
        // Odd-sized hash tables carry their probe bound in one more slot.
        size_t len = self->map.alloc + (self->map.is_ordered ? 0 : self->map.alloc & 1);
        memcpy(copy->map.table, self->map.table, len * sizeof(gk_map_elem_t));
    }
    return GK_OBJ_FROM_PTR(copy);
}

// ---------------------------------------------------------------------------
// update and construction.

namespace {

// Adds the pairs of `other` (a dictionary, an instance of a class derived
// from one, or an iterable of two-item iterables) to the map.
void update_from(gk_obj_dict_t *self, gk_obj_t other) {
    // An instance of a derived class is replaced by the native dictionary inside it, so that its
    // table can be walked directly. Both base types are tried, and whatever matches neither is
    // treated as an iterable of pairs below.
    if (gk_obj_is_obj(other) && !gk_obj_is_dict_or_ordereddict(other)) {
        gk_obj_t native = gk_obj_cast_to_native_base(other, &gk_type_dict);
        if (native == GK_OBJ_NULL) {
            native = gk_obj_cast_to_native_base(other, &gk_type_ordereddict);
        }
        if (native != GK_OBJ_NULL && gk_obj_is_dict_or_ordereddict(native)) {
            other = native;
        }
    }
    if (gk_obj_is_dict_or_ordereddict(other)) {
        // Updating a dictionary from itself changes nothing, and returning early avoids storing
        // into the table being walked. The test comes after the unwrapping above, so it also
        // catches a derived instance whose native part is self.
        if (other == GK_OBJ_FROM_PTR(self)) {
            return;
        }
        gk_obj_dict_t *source = as_dict(other);
        if (self->map.used == 0) {
            // Every pair is new: grow once. (Into a dictionary that has keys
            // the pairs may replace values, which needs no room.)
            gk_map_reserve(&self->map, source->map.used);
        }
        size_t cursor = 0;
        gk_map_elem_t *elem;
        while ((elem = dict_iter_next(source, &cursor)) != nullptr) {
            gk_obj_t key = elem->key;
            gk_obj_t value = elem->value;
            map_store(&self->map, key, value);
        }
        return;
    }
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(other, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        gk_obj_iter_buf_t pair_buf;
        gk_obj_t pair = gk_getiter(item, &pair_buf);
        gk_obj_t key = gk_iternext(pair);
        // The second item is asked for only if the first exists, so an exhausted iterator is not
        // advanced again. An item with no, one or three elements ends in the ValueError below,
        // while the string "ab" is accepted as key "a" with value "b". Pairs stored before a bad
        // item stay in the map.
        gk_obj_t value = key == GK_OBJ_STOP_ITERATION ? GK_OBJ_STOP_ITERATION : gk_iternext(pair);
        if (value == GK_OBJ_STOP_ITERATION || gk_iternext(pair) != GK_OBJ_STOP_ITERATION) {
            gk_raise_ValueError(GK_ERROR_TEXT("dict update sequence has wrong length"));
        }
        map_store(&self->map, key, value);
    }
}

// Accepts a null map, which means that no keywords were given; the test in the loop condition
// covers it before alloc is read.
void update_from_keywords(gk_obj_dict_t *self, const gk_map_t *kwargs) {
    for (size_t i = 0; kwargs != nullptr && i < kwargs->alloc; i++) {
        if (gk_map_slot_is_filled(kwargs, i)) {
            map_store(&self->map, kwargs->table[i].key, kwargs->table[i].value);
        }
    }
}

// Keywords are applied after the positional argument and so win on a shared key: updating from
// {"a": 1} with a=2 stores 2. The upper limit on positional arguments is checked here because the
// function object declares only a minimum.
gk_obj_t dict_update(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    gk_obj_dict_t *self = as_dict(args[0]);
    check_not_fixed(self);
    gk_arg_check_num_sig(n_args, 0, GK_OBJ_FUN_MAKE_SIG(1, 2, false));
    if (n_args == 2) {
        update_from(self, args[1]);
    }
    update_from_keywords(self, kwargs);
    return gk_const_none;
}

gk_obj_t dict_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 1, true));
    gk_obj_dict_t *dict = dict_new_of_type(type, 0);
    if (n_args == 1) {
        update_from(dict, args[0]);
    }
    if (n_kw != 0) {
        gk_map_t kwargs;
        // Keyword arguments follow the positional ones as key and value pairs, so the map is laid
        // over the array starting at args + n_args. It is only read from, and only during this
        // call.
        gk_map_init_fixed_table(&kwargs, n_kw, args + n_args);
        update_from_keywords(dict, &kwargs);
    }
    return GK_OBJ_FROM_PTR(dict);
}

} // namespace

// Recognises the native types by their constructor, which dict and OrderedDict share, so one
// comparison covers both. A class with another constructor gives false even if it derives from
// dict; update_from unwraps such instances itself.
bool gk_obj_is_dict_or_ordereddict(gk_obj_t o) {
    if (!gk_obj_is_obj(o)) {
        return false;
    }
    const gk_obj_type_t *type = gk_obj_get_type(o);
    return GK_OBJ_TYPE_HAS_SLOT(type, make_new) && GK_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

// ---------------------------------------------------------------------------
// Slots.

namespace {

// JSON object keys are strings: a str or bytes key prints as one; any other
// key prints as the JSON string of its JSON text (1 as "1", None as "null",
// (1, "a") as "[1, \"a\"]"), so the output is valid JSON whatever the key.
void print_json_key(const gk_print_t *print, gk_obj_t key) {
    if (gk_obj_is_str(key) || gk_obj_is_exact_type(key, &gk_type_bytes)) {
        gk_obj_print_helper(print, key, PRINT_JSON);
        return;
    }
    // The printer is copied whole so that redirecting its output to the text buffer leaves the
    // caller's printer alone, while nested containers still find the JSON separators in the copy.
    // The finished text is then written to the real printer as one quoted string.
    gk_print_ext_t key_print = *reinterpret_cast<const gk_print_ext_t *>(print);
    vstr_t text;
    vstr_init_print(&text, 16, &key_print.base);
    gk_obj_print_helper(&key_print.base, key, PRINT_JSON);
    gk_str_print_json(print, reinterpret_cast<const uint8_t *>(text.buf), text.len, false);
    vstr_clear(&text);
}

// Prints {...}, with the type name around it for anything but a plain dict, as in
// OrderedDict({'a': 1}). In JSON the name is left out and the separators come from the printer,
// which must then be a gk_print_ext_t.
void dict_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_dict_t *self = as_dict(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool wrapped = false;
    if (kind == PRINT_JSON) {
        const gk_print_ext_t *ext = reinterpret_cast<const gk_print_ext_t *>(print);
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    } else {
        // Both str and repr show the contents as repr, so strings inside the braces keep their
        // quotes.
        kind = PRINT_REPR;
        wrapped = self->base.type != &gk_type_dict;
        if (wrapped) {
            gk_printf(print, "%q(", (qstr)self->base.type->name);
        }
    }
    gk_print_str(print, "{");
    size_t cursor = 0;
    bool first = true;
    gk_map_elem_t *elem;
    while ((elem = dict_iter_next(self, &cursor)) != nullptr) {
        gk_obj_t key = elem->key;
        gk_obj_t value = elem->value;
        if (!first) {
            gk_print_str(print, item_separator);
        }
        first = false;
        if (kind == PRINT_JSON) {
            print_json_key(print, key);
        } else {
            gk_obj_print_helper(print, key, kind);
        }
        gk_print_str(print, key_separator);
        gk_obj_print_helper(print, value, kind);
    }
    gk_print_str(print, "}");
    if (wrapped) {
        gk_print_str(print, ")");
    }
}

// Anything but truth and length gets null, hashing included, which leaves a dictionary unhashable.
gk_obj_t dict_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    gk_obj_dict_t *self = as_dict(self_in);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(self->map.used != 0);
        case GK_UNARY_OP_LEN:
            return GK_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return GK_OBJ_NULL;
    }
}

// Nested dicts compare recursively on the machine stack: both equalities
// check its depth first.
bool ordered_equal(gk_obj_dict_t *lhs, gk_obj_dict_t *rhs) {
    gk_cstack_check();
    if (lhs->map.used != rhs->map.used) {
        return false;
    }
    size_t cursor1 = 0;
    size_t cursor2 = 0;
    for (;;) {
        gk_map_elem_t *elem1 = dict_iter_next(lhs, &cursor1);
        gk_map_elem_t *elem2 = dict_iter_next(rhs, &cursor2);
        if (elem1 == nullptr || elem2 == nullptr) {
            return elem1 == elem2;
        }
        gk_obj_t value1 = elem1->value;
        gk_obj_t value2 = elem2->value;
        if (!gk_obj_equal(elem1->key, elem2->key) || !gk_obj_equal(value1, value2)) {
            return false;
        }
    }
}

// With equal sizes it is enough to find each left key on the right with an equal value: keys are
// unique, so the right side has no room for an extra one.
bool unordered_equal(gk_obj_dict_t *lhs, gk_obj_dict_t *rhs) {
    gk_cstack_check();
    if (lhs->map.used != rhs->map.used) {
        return false;
    }
    size_t cursor = 0;
    gk_map_elem_t *elem;
    while ((elem = dict_iter_next(lhs, &cursor)) != nullptr) {
        gk_obj_t value = elem->value;
        gk_map_elem_t *other = gk_map_lookup(&rhs->map, elem->key, GK_MAP_LOOKUP);
        if (other == nullptr || !gk_obj_equal(value, other->value)) {
            return false;
        }
    }
    return true;
}

gk_obj_t dict_binary_op(gk_binary_op_t op, gk_obj_t lhs_in, gk_obj_t rhs_in) {
    gk_obj_dict_t *lhs = as_dict(lhs_in);
    switch (op) {
        case GK_BINARY_OP_CONTAINS:
            // For this operation the left operand is the container and the right one the key.
            return gk_obj_new_bool(gk_map_lookup(&lhs->map, rhs_in, GK_MAP_LOOKUP) != nullptr);
        case GK_BINARY_OP_EQUAL:
            if (gk_obj_is_exact_type(lhs_in, &gk_type_ordereddict) &&
                gk_obj_is_exact_type(rhs_in, &gk_type_ordereddict)) {
                return gk_obj_new_bool(ordered_equal(lhs, as_dict(rhs_in)));
            }
            if (!gk_obj_is_exact_type(rhs_in, &gk_type_dict)) {
                return gk_const_false;
            }
            return gk_obj_new_bool(unordered_equal(lhs, as_dict(rhs_in)));
        // The result takes its type and first entries from the left operand, and the right one
        // wins on shared keys: {"a": 1} | {"a": 2} gives {"a": 2}. The right operand may be
        // anything update_from accepts. No fixed check is needed, as only the copy is changed.
        case GK_BINARY_OP_OR: {
            gk_obj_t result = gk_obj_dict_copy(lhs_in);
            update_from(as_dict(result), rhs_in);
            return result;
        }
        case GK_BINARY_OP_INPLACE_OR:
            check_not_fixed(lhs);
            update_from(lhs, rhs_in);
            // Returning the same object keeps the name on the left bound to the dictionary that
            // was updated.
            return lhs_in;
        default:
            return GK_OBJ_NULL;
    }
}

// The value selects the operation: the sentinel loads, null deletes and anything else stores. A
// load or delete of a missing key raises KeyError in the function called.
gk_obj_t dict_subscr(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    if (value == GK_OBJ_SENTINEL) {
        return gk_obj_dict_get(self_in, index);
    }
    if (value == GK_OBJ_NULL) {
        gk_obj_dict_delete(self_in, index);
    } else {
        gk_obj_dict_store(self_in, index, value);
    }
    return gk_const_none;
}

// ---------------------------------------------------------------------------
// Views and their iterator.

enum view_kind : uintptr_t { view_items = 0, view_keys = 1, view_values = 2 };

// Refers to the dictionary instead of copying it, so changes made after the view was created show
// up in it.
struct dict_view_t {
    gk_obj_base_t base;
    gk_obj_dict_t *dict;
    view_kind kind;
};

// The cursor belongs to dict_iter_next and is a slot position in the table. Nothing records the
// dictionary's size at the start, so a change during iteration is not reported.
struct dict_view_it_t {
    gk_obj_base_t base;
    view_kind kind;
    gk_obj_dict_t *dict;
    size_t cursor;
};
// new_view_it writes this record over the caller's buffer instead of allocating one, so it must
// not outgrow the buffer, and the buffer must live as long as the iterator.
static_assert(sizeof(dict_view_it_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t dict_view_it_iternext(gk_obj_t self_in) {
    dict_view_it_t *self = gk_obj_cast<dict_view_it_t>(self_in);
    gk_map_elem_t *elem = dict_iter_next(self->dict, &self->cursor);
    if (elem == nullptr) {
        return GK_OBJ_STOP_ITERATION;
    }
    switch (self->kind) {
        case view_keys:
            return elem->key;
        case view_values:
            return elem->value;
        default: {
            // Items views make a new tuple at each step, so iterating them allocates, while keys
            // and values are handed out directly.
            gk_obj_t pair[2] = {elem->key, elem->value};
            return gk_obj_new_tuple(2, pair);
        }
    }
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_dict_view_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, dict_view_it_iternext);

gk_obj_t new_view_it(gk_obj_dict_t *dict, view_kind kind, gk_obj_iter_buf_t *iter_buf) {
    dict_view_it_t *it = reinterpret_cast<dict_view_it_t *>(iter_buf);
    it->base.type = &gk_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cursor = 0;
    return GK_OBJ_FROM_PTR(it);
}

// Iterating a dictionary itself yields its keys, the same as iterating its keys view.
gk_obj_t dict_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    return new_view_it(as_dict(self_in), view_keys, iter_buf);
}

gk_obj_t dict_view_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    dict_view_t *self = gk_obj_cast<dict_view_t>(self_in);
    return new_view_it(self->dict, self->kind, iter_buf);
}

// Indexed by view_kind, so the order here must match the values of that enum.
constexpr uint16_t view_names[] = {GK_QSTR_dict_items, GK_QSTR_dict_keys, GK_QSTR_dict_values};

// Prints in the form dict_keys(['a', 'b']). The elements are shown as repr whatever kind was asked
// for.
void dict_view_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    dict_view_t *self = gk_obj_cast<dict_view_t>(self_in);
    gk_printf(print, "%q([", (qstr)view_names[self->kind]);
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = dict_view_getiter(self_in, &iter_buf);
    gk_obj_t item;
    bool first = true;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        if (!first) {
            gk_print_str(print, ", ");
        }
        first = false;
        gk_obj_print_helper(print, item, PRINT_REPR);
    }
    gk_print_str(print, "])");
}

gk_obj_t dict_view_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    dict_view_t *self = gk_obj_cast<dict_view_t>(self_in);
    if (op == GK_UNARY_OP_HASH) {
        // A values view is hashed by identity; the others are unhashable.
        return self->kind == view_values ? GK_OBJ_NEW_SMALL_INT((gk_uint_t)self_in) : GK_OBJ_NULL;
    }
    // Length and truth are those of the dictionary, so they follow its current contents.
    return dict_unary_op(op, GK_OBJ_FROM_PTR(self->dict));
}

gk_obj_t dict_view_binary_op(gk_binary_op_t op, gk_obj_t lhs_in, gk_obj_t rhs_in) {
    dict_view_t *lhs = gk_obj_cast<dict_view_t>(lhs_in);
    // Only membership in a keys view can be answered by a map lookup. The rest gets null, the same
    // answer dict_binary_op gives for an operation it does not implement.
    if (op == GK_BINARY_OP_CONTAINS && lhs->kind == view_keys) {
        return dict_binary_op(op, GK_OBJ_FROM_PTR(lhs->dict), rhs_in);
    }
    return GK_OBJ_NULL;
}

gk_obj_t new_view(gk_obj_t dict, view_kind kind) {
    dict_view_t *view = gk_obj_malloc(dict_view_t, &gk_type_dict_view);
    view->dict = as_dict(dict);
    view->kind = kind;
    return GK_OBJ_FROM_PTR(view);
}

// ---------------------------------------------------------------------------
// Methods.

gk_obj_t dict_clear(gk_obj_t self_in) {
    gk_obj_dict_t *self = as_dict(self_in);
    check_not_fixed(self);
    gk_map_clear(&self->map);
    return gk_const_none;
}

gk_obj_t dict_fromkeys(size_t n_args, const gk_obj_t *args) {
    // Called on the class (or on an instance, which stands for its class).
    const gk_obj_type_t *type = gk_obj_is_type_obj(args[0]) ? gk_obj_as_type(args[0]) : gk_obj_get_type(args[0]);
    gk_obj_t value = n_args > 2 ? args[2] : gk_const_none;
    gk_obj_t length_hint = gk_obj_len_maybe(args[1]);
    // The length only sizes the table in advance. An iterable without one starts with no reserved
    // room and the map grows as keys arrive; repeated keys leave some of the room unused.
    size_t n = length_hint != GK_OBJ_NULL ? GK_OBJ_SMALL_INT_VALUE(length_hint) : 0;
    gk_obj_dict_t *dict = dict_new_of_type(type, 0);
    gk_map_reserve(&dict->map, n);
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(args[1], &iter_buf);
    gk_obj_t key;
    while ((key = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        // Every key gets the same value object, so a list passed as the value is shared by all
        // entries.
        map_store(&dict->map, key, value);
    }
    return GK_OBJ_FROM_PTR(dict);
}

// Never adds the key; dict_setdefault is the variant that does.
gk_obj_t dict_get(size_t n_args, const gk_obj_t *args) {
    gk_map_elem_t *elem = gk_map_lookup(&as_dict(args[0])->map, args[1], GK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    return n_args > 2 ? args[2] : gk_const_none;
}

gk_obj_t dict_items(gk_obj_t self_in) {
    return new_view(self_in, view_items);
}

gk_obj_t dict_keys(gk_obj_t self_in) {
    return new_view(self_in, view_keys);
}

gk_obj_t dict_values(gk_obj_t self_in) {
    return new_view(self_in, view_values);
}

gk_obj_t dict_move_to_end(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    // The method table is shared with plain dict, so this can be called on one. Its hashed table
    // has no order to rearrange, and shifting entries would put keys where a lookup does not
    // expect them.
    if (!gk_obj_is_exact_type(args[0], &gk_type_ordereddict)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)GK_QSTR_self,
            (qstr)GK_QSTR_OrderedDict, gk_obj_get_type_qstr(args[0]));
    }
    gk_arg_check_num_sig(n_args, 0, GK_OBJ_FUN_MAKE_SIG(2, 3, false));
    gk_obj_dict_t *self = as_dict(args[0]);
    bool last = true;
    if (n_args == 3) {
        last = gk_obj_is_true(args[2]);
    }
    // A last given by keyword is read after the positional one and overrides it.
    if (kwargs != nullptr) {
        gk_map_elem_t *kw = gk_map_lookup(kwargs, GK_OBJ_NEW_QSTR(GK_QSTR_last), GK_MAP_LOOKUP);
        if (kw != nullptr) {
            last = gk_obj_is_true(kw->value);
        }
    }
    gk_map_elem_t *elem = gk_map_lookup(&self->map, args[1], GK_MAP_LOOKUP);
    if (elem == nullptr) {
        gk_raise_type_arg(&gk_type_KeyError, args[1]);
    }
    gk_map_elem_t *table = self->map.table;
    size_t index = elem - table;
    // Copied out first because the memmove below overwrites this slot.
    gk_map_elem_t pair = *elem;
    // The entries of an ordered map fill slots 0 to used - 1, so moving one means shifting its
    // neighbours by one. From a, b, c, d, moving b to the end shifts c and d down and gives a, c,
    // d, b; moving c to the front shifts a and b up and gives c, a, b, d.
    if (last) {
        size_t end = self->map.used - 1;
        memmove(&table[index], &table[index + 1], (end - index) * sizeof(gk_map_elem_t));
        table[end] = pair;
    } else {
        memmove(&table[1], &table[0], index * sizeof(gk_map_elem_t));
        table[0] = pair;
    }
    return gk_const_none;
}

gk_obj_t dict_pop(size_t n_args, const gk_obj_t *args) {
    gk_obj_dict_t *self = as_dict(args[0]);
    check_not_fixed(self);
    gk_map_elem_t *elem = gk_map_lookup(&self->map, args[1], GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        // The default applies only to a missing key. On a fixed dictionary the TypeError above
        // comes first, even when a default was given.
        if (n_args > 2) {
            return args[2];
        }
        gk_raise_type_arg(&gk_type_KeyError, args[1]);
    }
    gk_obj_t value = elem->value;
    // The value has to be read before this, since the slot is its only holder once the entry is
    // removed.
    elem->value = GK_OBJ_NULL;
    return value;
}

gk_obj_t dict_popitem(gk_obj_t self_in) {
    gk_obj_dict_t *self = as_dict(self_in);
    check_not_fixed(self);
    if (self->map.used == 0) {
        gk_raise_msg_varg(&gk_type_KeyError, GK_ERROR_TEXT("pop from empty %q"), (qstr)GK_QSTR_dict);
    }
    size_t pos = 0;
    // An ordered map gives up its newest entry, found directly at used - 1. A hashed one gives up
    // the first filled slot, which need not be the newest; the search needs no bound because used
    // is not zero.
    if (self->map.is_ordered) {
        pos = self->map.used - 1;
    } else {
        while (!gk_map_slot_is_filled(&self->map, pos)) {
            pos++;
        }
    }
    gk_map_elem_t *elem = &self->map.table[pos];
    gk_obj_t pair[2] = {elem->key, elem->value};
    // The entry is removed by hand instead of through a lookup, so the key marker, the value and
    // the count must all be updated here. The pair is saved beforehand because the slot is wiped.
    elem->key = GK_OBJ_SENTINEL;
    elem->value = GK_OBJ_NULL;
    self->map.used--;
    return gk_obj_new_tuple(2, pair);
}

gk_obj_t dict_setdefault(size_t n_args, const gk_obj_t *args) {
    gk_obj_dict_t *self = as_dict(args[0]);
    check_not_fixed(self);
    gk_obj_t fallback = n_args > 2 ? args[2] : gk_const_none;
    gk_map_elem_t *elem = gk_map_lookup(&self->map, args[1], GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry the lookup has just added, since a stored value is never null.
    // An existing None is not null and is returned unchanged. One lookup thus serves both finding
    // and adding.
    if (elem->value == GK_OBJ_NULL) {
        elem->value = fallback;
    }
    return elem->value;
}

GK_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
GK_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, gk_obj_dict_copy);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// A class method: called on an instance it still receives the class.
const gk_obj_static_class_method_t dict_fromkeys_obj = {{&gk_type_classmethod}, GK_OBJ_FROM_PTR(&dict_fromkeys_fun_obj)};
// The argument counts here and below include the dictionary itself, so 2 to 3 means a key and an
// optional default.
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);
GK_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
GK_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
GK_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);
GK_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);
GK_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);
GK_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

const gk_rom_map_elem_t dict_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_clear), GK_ROM_PTR(&dict_clear_obj)},
    {GK_ROM_QSTR(GK_QSTR_copy), GK_ROM_PTR(&dict_copy_obj)},
    {GK_ROM_QSTR(GK_QSTR_fromkeys), GK_ROM_PTR(&dict_fromkeys_obj)},
    {GK_ROM_QSTR(GK_QSTR_get), GK_ROM_PTR(&dict_get_obj)},
    {GK_ROM_QSTR(GK_QSTR_items), GK_ROM_PTR(&dict_items_obj)},
    {GK_ROM_QSTR(GK_QSTR_keys), GK_ROM_PTR(&dict_keys_obj)},
    {GK_ROM_QSTR(GK_QSTR_move_to_end), GK_ROM_PTR(&dict_move_to_end_obj)},
    {GK_ROM_QSTR(GK_QSTR_pop), GK_ROM_PTR(&dict_pop_obj)},
    {GK_ROM_QSTR(GK_QSTR_popitem), GK_ROM_PTR(&dict_popitem_obj)},
    {GK_ROM_QSTR(GK_QSTR_setdefault), GK_ROM_PTR(&dict_setdefault_obj)},
    {GK_ROM_QSTR(GK_QSTR_update), GK_ROM_PTR(&dict_update_obj)},
    {GK_ROM_QSTR(GK_QSTR_values), GK_ROM_PTR(&dict_values_obj)},
    {GK_ROM_QSTR(GK_QSTR___getitem__), GK_ROM_PTR(&gk_op_getitem_obj)},
    {GK_ROM_QSTR(GK_QSTR___setitem__), GK_ROM_PTR(&gk_op_setitem_obj)},
    {GK_ROM_QSTR(GK_QSTR___delitem__), GK_ROM_PTR(&gk_op_delitem_obj)},
};
GK_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_dict, GK_QSTR_dict,
    GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_PRINT_JSON,
    make_new, dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, dict_getiter,
    locals_dict, &dict_locals_dict);

// Shares its handlers and method table with dict. The ordering comes from dict_new_of_type, which
// compares against this type, and from the equality and popitem code that looks at the type or the
// flag.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_ordereddict, GK_QSTR_OrderedDict,
    GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_PRINT_JSON,
    make_new, dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, dict_getiter,
    parent, &gk_type_dict,
    locals_dict, &dict_locals_dict);

// Has no constructor slot: views are made by new_view, from the items, keys and values methods.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_dict_view, GK_QSTR_dict_view, GK_TYPE_FLAG_NONE,
    print, dict_view_print,
    unary_op, dict_view_unary_op,
    binary_op, dict_view_binary_op,
    iter, dict_view_getiter);
