// Argument parser and validators of native functions (see args.h).
//
// The parser visits each description once; keywords are looked up in the
// map by name, so a map may hold them in any order. It counts the keywords it
// consumed: when fewer were consumed than the map holds, some keyword matched
// no description after the positional ones, and the error names the first
// such key in map order.
#include "py/args.h"

#include "py/objexcept.h"
#include "py/objstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The first key of `kws` that names no description from n_pos on, or null.
qstr unmatched_keyword(const gk_map_t *kws, size_t n_pos, size_t n_allowed, const gk_arg_t *allowed) {
    // Empty slots may lie between filled ones, so the scan covers all alloc slots instead of
    // stopping after used of them.
    for (size_t pos = 0; pos < kws->alloc; pos++) {
        if (!gk_map_slot_is_filled(kws, pos)) {
            continue;
        }
        gk_obj_t key = kws->table[pos].key;
        bool matched = false;
        // Descriptions before n_pos are left out because positional values already filled them. In
        // a call such as f(1, a=2) where a is the first description, the key a therefore counts as
        // unmatched and is the one reported.
        for (size_t i = n_pos; i < n_allowed; i++) {
            if (key == GK_OBJ_NEW_QSTR(allowed[i].qst)) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            return gk_obj_str_get_qstr(key);
        }
    }
    return GK_QSTRnull;
}

}  // namespace

// Each description takes its value from the positional array while i < n_pos, then from the
// keyword map, then from its default. The two counters record what was consumed, so surplus
// arguments show up after the loop as a shortfall.
void gk_arg_parse_all(size_t n_pos, const gk_obj_t *pos, gk_map_t *kws, size_t n_allowed,
                      const gk_arg_t *allowed, gk_arg_val_t *out) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        gk_obj_t given;
        if (i < n_pos) {
            // Positional values cannot spill into keyword-only descriptions. With two ordinary
            // descriptions followed by a keyword-only one, a third positional value raises here.
            if (allowed[i].flags & GK_ARG_KW_ONLY) {
                gk_raise_TypeError(GK_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given = pos[i];
        } else {
            gk_map_elem_t *kw = kws == nullptr
                                    ? nullptr
                                    : gk_map_lookup(kws, GK_OBJ_NEW_QSTR(allowed[i].qst), GK_MAP_LOOKUP);
            if (kw == nullptr) {
                // The required flag matters only when neither source supplied a value, so the
                // defval of a required description is never used.
                if (allowed[i].flags & GK_ARG_REQUIRED) {
                    gk_raise_TypeError_varg(GK_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The whole union is copied without conversion, so defval must already be stored
                // in the member that matches the description's kind.
                out[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // The mask drops the modifier bits: flags 0x302 (required, keyword-only, int) select
        // GK_ARG_INT.
        switch (allowed[i].flags & GK_ARG_KIND_MASK) {
            case GK_ARG_BOOL:
                // Truth testing accepts objects other than bool, and only u_bool is written, so
                // the caller must read that member.
                out[i].u_bool = gk_obj_is_true(given);
                break;
            case GK_ARG_INT:
                out[i].u_int = gk_obj_get_int(given);
                break;
            // GK_ARG_OBJ and any kind value without its own case pass the object through
            // unconverted.
            default:
                out[i].u_obj = given;
                break;
        }
    }
    // The loop stops at n_allowed, so three values for two descriptions leave pos_found at 2. This
    // test comes after the loop, so a missing required argument or a failed conversion is reported
    // first.
    if (pos_found < n_pos) {
        gk_raise_TypeError(GK_ERROR_TEXT("extra positional arguments given"));
    }
    // A surplus is detected by count alone, so the slower search for the offending name runs only
    // on the error path.
    if (kws != nullptr && kws_found < kws->used) {
        qstr unknown = unmatched_keyword(kws, n_pos, n_allowed, allowed);
        if (unknown != GK_QSTRnull) {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("unexpected keyword argument '%q'"), unknown);
        }
        // Reached when every key matches a description but fewer entries were consumed than held,
        // as when the table holds the same name twice.
        gk_raise_TypeError(GK_ERROR_TEXT("extra keyword arguments given"));
    }
}

void gk_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const gk_obj_t *args, size_t n_allowed,
                               const gk_arg_t *allowed, gk_arg_val_t *out) {
    gk_map_t kw_args;
    // n_kw counts pairs, not words: with n_pos 2 and n_kw 1, args holds two values, then the name
    // at args[2] and its value at args[3]. The map lives on this stack frame and serves only for
    // this parse.
    gk_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    gk_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out);
}

gk_int_t gk_arg_validate_int(gk_int_t i, gk_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q must be %d"), arg_name, (int)required_i);
    }
    return i;
}

gk_int_t gk_arg_validate_int_min(gk_int_t i, gk_int_t min, qstr arg_name) {
    // The comparison uses the full gk_int_t; the limit is narrowed to int only for the message.
    if (i < min) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

gk_int_t gk_arg_validate_int_range(gk_int_t i, gk_int_t min, gk_int_t max, qstr arg_name) {
    // Both bounds are inclusive, so a range of 1-8 accepts 1 and 8.
    if (i < min || i > max) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

size_t gk_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

size_t gk_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

size_t gk_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be <= %d"), arg_name, (int)max);
    }
    return length;
}

size_t gk_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    // Both ends are allowed; equal min and max demand one exact length.
    if (length < min || length > max) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return length;
}

gk_int_t gk_arg_validate_index_range(gk_int_t index, gk_int_t min, gk_int_t max, qstr arg_name) {
    // max is itself a valid index, so a caller checking against a length must pass length - 1. The
    // error is an IndexError and does not state the bounds.
    if (index < min || index > max) {
        gk_raise_IndexError_varg(GK_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

gk_obj_t gk_arg_validate_type(gk_obj_t obj, const gk_obj_type_t *type, qstr arg_name) {
    // An instance of a subclass is refused too, because the exact type is compared. type must not
    // be null, since the error path reads its name.
    if (!gk_obj_is_exact_type(obj, type)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, type->name,
                                gk_obj_get_type_qstr(obj));
    }
    return obj;
}

gk_obj_t gk_arg_validate_type_string(gk_obj_t obj, qstr arg_name) {
    // Strings have their own check because an interned string is not a pointer to an object with a
    // type field, yet must be accepted like a str object.
    if (!gk_obj_is_str(obj)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, GK_QSTR_str,
                                gk_obj_get_type_qstr(obj));
    }
    return obj;
}

void gk_arg_error_invalid(qstr arg_name) {
    gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), arg_name);
}

void gk_arg_error_unimpl_kw() {
    gk_raise_NotImplementedError(
        GK_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
