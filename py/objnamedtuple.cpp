// Named tuples and attribute tuples (see objnamedtuple.h for the layouts).
#include "py/objnamedtuple.h"

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Equals the number of slots filled by gk_obj_new_namedtuple_base, at positions 0 to 7. It also
// fixes where the field data starts, so adding or removing a slot there means changing this count
// too.
constexpr size_t namedtuple_slot_count = 8;

// Where the field count and names sit behind the type record.
struct namedtuple_fields_t {
    size_t n_fields;
    qstr fields[];
};

// Finds the field data by address arithmetic, skipping the type record and its slot array. It is
// valid only for types laid out by gk_obj_new_namedtuple_base; a type without that tail would give
// a pointer to unrelated memory.
namedtuple_fields_t *fields_of(const gk_obj_type_t *type) {
    uintptr_t end = uintptr_t(type) + sizeof(gk_obj_type_t) + namedtuple_slot_count * sizeof(gk_type_slot_t);
    return reinterpret_cast<namedtuple_fields_t *>(end);
}

const gk_obj_type_t *as_type(const gk_obj_namedtuple_type_t *type) {
    return reinterpret_cast<const gk_obj_type_t *>(type);
}

gk_obj_t namedtuple_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    namedtuple_fields_t *info = fields_of(type);
    size_t n_fields = info->n_fields;
    // The total must match before anything is stored. This keeps the positional copy within the
    // tuple, and because unknown and repeated names are rejected below, it also means that every
    // field ends up filled. With two fields, one positional and one keyword argument pass; three
    // arguments of any kind raise TypeError.
    if (n_args + n_kw != n_fields) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
            (int)n_fields, (int)(n_args + n_kw));
    }
    // Allocated here even for no fields: the shared empty tuple is not ours.
    gk_obj_tuple_t *tuple = gk_obj_malloc_var(gk_obj_tuple_t, items, gk_obj_t, n_fields, type);
    tuple->len = n_fields;
    for (size_t i = 0; i < n_args; i++) {
        tuple->items[i] = args[i];
    }
    // Keyword arguments follow the positional ones as name and value pairs. With n_args = 1, the
    // pair for k = 1 is args[3] and args[4].
    for (size_t k = 0; k < n_kw; k++) {
        gk_obj_t name = args[n_args + 2 * k];
        qstr field = gk_obj_str_get_qstr(name);
        gk_int_t index = gk_obj_namedtuple_find_field(reinterpret_cast<const gk_obj_namedtuple_type_t *>(type), field);
        if (index < 0) {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("unexpected keyword argument '%q'"), field);
        }
        // A slot that is already filled means the field came positionally or through an earlier
        // keyword. The test depends on unfilled slots of the new tuple reading as GK_OBJ_NULL.
        if (tuple->items[index] != GK_OBJ_NULL) {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("function got multiple values for argument '%q'"), field);
        }
        tuple->items[index] = args[n_args + 2 * k + 1];
    }
    return GK_OBJ_FROM_PTR(tuple);
}

// Shared by both tuple kinds: the names come from `names` when it is given, otherwise from
// `name_words`, whose entries are qstr objects and need unpacking. The chosen array must have at
// least n entries.
void print_fields(const gk_print_t *print, size_t n, const qstr *names, const gk_rom_obj_t *name_words,
    gk_obj_tuple_t *tuple) {
    gk_print_str(print, "(");
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            gk_print_str(print, ", ");
        }
        qstr name = names != nullptr ? names[i] : GK_OBJ_QSTR_VALUE(name_words[i]);
        gk_printf(print, "%q=", name);
        gk_obj_print_helper(print, tuple->items[i], PRINT_REPR);
    }
    gk_print_str(print, ")");
}

void namedtuple_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    namedtuple_fields_t *info = fields_of(self->base.type);
    gk_printf(print, "%q", (qstr)self->base.type->name);
    print_fields(print, info->n_fields, info->fields, nullptr, self);
}

void namedtuple_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    // A non-null dest[0] marks a store or delete, which raises for any name, field or not. A load
    // of an unknown name leaves dest[0] null.
    if (dest[0] != GK_OBJ_NULL) {
        gk_raise_AttributeError(GK_ERROR_TEXT("can't set attribute"));
    }
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    gk_int_t index = gk_obj_namedtuple_find_field(
        reinterpret_cast<const gk_obj_namedtuple_type_t *>(self->base.type), attr);
    if (index >= 0) {
        dest[0] = self->items[index];
    }
}

// Adds the interned names of `fields` (a str or a sequence of strs) to
// names[], returning the count.
size_t collect_fields(gk_obj_t fields_in, qstr *names, size_t capacity) {
    size_t n = 0;
    if (gk_obj_is_str(fields_in)) {
        size_t len;
        const char *text = gk_obj_str_get_data(fields_in, &len);
        size_t pos = 0;
        while (pos < len) {
            // The range '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage
            // return. Runs of these and spaces act as one separator, so "a  b" yields two names
            // and a blank string yields none.
            while (pos < len && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
                pos++;
            }
            size_t start = pos;
            while (pos < len && !(text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
                pos++;
            }
            if (pos > start) {
                // The count rises even when the name is not stored, so a call with null `names`
                // measures how much room is needed.
                if (names != nullptr && n < capacity) {
                    names[n] = qstr_from_strn(text + start, pos - start);
                }
                n++;
            }
        }
        return n;
    }
    size_t len;
    gk_obj_t *items;
    gk_obj_get_array(fields_in, &len, &items);
    for (size_t i = 0; i < len && names != nullptr && i < capacity; i++) {
        names[i] = gk_obj_str_get_qstr(items[i]);
    }
    return len;
}

gk_obj_t namedtuple(gk_obj_t name_in, gk_obj_t fields_in) {
    qstr name = gk_obj_str_get_qstr(name_in);
    // Two passes: the first only counts, the second fills an array of that size. An array of one
    // is requested for zero fields, so the allocation is never empty.
    size_t n_fields = collect_fields(fields_in, nullptr, 0);
    qstr *names = m_new(qstr, n_fields == 0 ? 1 : n_fields);
    collect_fields(fields_in, names, n_fields);
    gk_obj_namedtuple_type_t *type = gk_obj_new_namedtuple_base(n_fields, names);
    // The new type holds its own copy of the names, so the temporary array can go.
    m_free(names);
    reinterpret_cast<gk_obj_type_t *>(type)->name = (uint16_t)name;
    return GK_OBJ_FROM_PTR(type);
}

} // namespace

GK_DEFINE_CONST_FUN_OBJ_2(gk_namedtuple_obj, namedtuple);

gk_obj_namedtuple_type_t *gk_obj_new_namedtuple_base(size_t n_fields, const qstr *fields) {
    // One block holds the type record, its slots, the field count and the names, in the order that
    // fields_of expects.
    size_t bytes = sizeof(gk_obj_type_t) + namedtuple_slot_count * sizeof(gk_type_slot_t) +
                   sizeof(namedtuple_fields_t) + m_mul_size(n_fields, sizeof(qstr));
    gk_obj_type_t *type = static_cast<gk_obj_type_t *>(m_malloc(bytes));
    type->base.type = &gk_type_type;
    type->flags = GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    type->name = GK_QSTR_;
    GK_OBJ_TYPE_SET_SLOT(type, make_new, namedtuple_make_new, 0);
    GK_OBJ_TYPE_SET_SLOT(type, print, namedtuple_print, 1);
    GK_OBJ_TYPE_SET_SLOT(type, unary_op, gk_obj_tuple_unary_op, 2);
    GK_OBJ_TYPE_SET_SLOT(type, binary_op, gk_obj_tuple_binary_op, 3);
    GK_OBJ_TYPE_SET_SLOT(type, attr, namedtuple_attr, 4);
    GK_OBJ_TYPE_SET_SLOT(type, subscr, gk_obj_tuple_subscr, 5);
    GK_OBJ_TYPE_SET_SLOT(type, iter, gk_obj_tuple_getiter, 6);
    GK_OBJ_TYPE_SET_SLOT(type, parent, &gk_type_tuple, 7);
    namedtuple_fields_t *info = fields_of(type);
    info->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        info->fields[i] = fields[i];
    }
    return reinterpret_cast<gk_obj_namedtuple_type_t *>(type);
}

// Compares interned ids, not text, and returns the first match. For fields a and b, looking up b
// gives 1; a missing name gives -1, which callers must test before indexing.
gk_int_t gk_obj_namedtuple_find_field(const gk_obj_namedtuple_type_t *type, qstr name) {
    namedtuple_fields_t *info = fields_of(as_type(type));
    for (size_t i = 0; i < info->n_fields; i++) {
        if (info->fields[i] == name) {
            return (gk_int_t)i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Attribute tuples.

namespace {

// The pointer to the names sits in the slot just past the last counted item, so `len` must keep
// the value it was created with.
const gk_rom_obj_t *attrtuple_fields(gk_obj_tuple_t *tuple) {
    return reinterpret_cast<const gk_rom_obj_t *>(tuple->items[tuple->len]);
}

void attrtuple_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    gk_obj_attrtuple_print_helper(print, attrtuple_fields(self), self);
}

void attrtuple_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return; // no stores
    }
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    const gk_rom_obj_t *fields = attrtuple_fields(self);
    for (size_t i = 0; i < self->len; i++) {
        if (GK_OBJ_QSTR_VALUE(fields[i]) == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

} // namespace

void gk_obj_attrtuple_print_helper(const gk_print_t *print, const gk_rom_obj_t *fields, gk_obj_tuple_t *tuple) {
    print_fields(print, tuple->len, nullptr, fields, tuple);
}

// Allocates one slot more than `len` reports: with n = 3, the items take slots 0 to 2 and slot 3
// holds the names pointer. The names are not copied, so `fields` must outlive the tuple and have
// at least n entries.
gk_obj_t gk_obj_new_attrtuple(const gk_rom_obj_t *fields, size_t n, const gk_obj_t *items) {
    gk_obj_tuple_t *tuple = gk_obj_malloc_var(gk_obj_tuple_t, items, gk_obj_t, n + 1, &gk_type_attrtuple);
    tuple->len = n;
    for (size_t i = 0; i < n; i++) {
        tuple->items[i] = items[i];
    }
    tuple->items[n] = GK_OBJ_FROM_PTR(fields);
    return GK_OBJ_FROM_PTR(tuple);
}

// One type serves all attribute tuples, since the names travel with each tuple instead of with its
// type.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_attrtuple, GK_QSTR_tuple, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    print, attrtuple_print,
    unary_op, gk_obj_tuple_unary_op,
    binary_op, gk_obj_tuple_binary_op,
    attr, attrtuple_attr,
    subscr, gk_obj_tuple_subscr,
    iter, gk_obj_tuple_getiter,
    parent, &gk_type_tuple);
