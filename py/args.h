// Argument parsing for native functions, and the validators of their values.
//
// A native function that takes named arguments describes them in a constant
// array of gk_arg_t: the name, the kind of value (bool, int or any object),
// whether it is required or keyword-only, and the default. gk_arg_parse_all
// walks the descriptions in order and writes one gk_arg_val_t per description:
// positional arguments fill the first descriptions, the keyword map the rest,
// defaults the gaps. Every call with an argument the descriptions do not take
// raises TypeError, so the results array is always fully written on return.
//
// The validators return their input when it is acceptable and raise the
// ValueError, IndexError or TypeError naming the argument otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"

// Kind of an argument (low byte of gk_arg_t::flags) and its modifiers.
enum : uint16_t {
    GK_ARG_BOOL = 0x001,
    GK_ARG_INT = 0x002,
    GK_ARG_OBJ = 0x003,
    GK_ARG_KIND_MASK = 0x0ff,
    GK_ARG_REQUIRED = 0x100,
    GK_ARG_KW_ONLY = 0x200,
};

// One parsed value; which member is meaningful follows the description's kind.
union gk_arg_val_t {
    bool u_bool;
    gk_int_t u_int;
    gk_obj_t u_obj;
    gk_rom_obj_t u_rom_obj;
};
static_assert(sizeof(gk_arg_val_t) == sizeof(gk_obj_t), "a parsed value is one word");

struct gk_arg_t {
    uint16_t qst;
    uint16_t flags;
    gk_arg_val_t defval;
};

// Parses n_pos positional arguments `pos` and the keyword map `kws` (may be
// null) against the n_allowed descriptions `allowed`, writing `out[i]` for
// every description. Raises TypeError for a missing required argument, a
// positional value given to a keyword-only one, a surplus positional or an
// unknown keyword; conversion to int may raise too.
void gk_arg_parse_all(size_t n_pos, const gk_obj_t *pos, gk_map_t *kws, size_t n_allowed,
                      const gk_arg_t *allowed, gk_arg_val_t *out);
// The same with the keyword pairs (name, value) following the n_pos
// positional values in `args`, as a call slot receives them.
void gk_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const gk_obj_t *args, size_t n_allowed,
                               const gk_arg_t *allowed, gk_arg_val_t *out);

// Validators: each returns its input, or raises naming `arg_name`.
gk_int_t gk_arg_validate_int(gk_int_t i, gk_int_t required_i, qstr arg_name);
gk_int_t gk_arg_validate_int_min(gk_int_t i, gk_int_t min, qstr arg_name);
gk_int_t gk_arg_validate_int_range(gk_int_t i, gk_int_t min, gk_int_t max, qstr arg_name);
size_t gk_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t gk_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t gk_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t gk_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
gk_int_t gk_arg_validate_index_range(gk_int_t index, gk_int_t min, gk_int_t max, qstr arg_name);
// The object's exact type must be `type`; never used with bool, int, str or
// NoneType, whose members are not all pointers.
gk_obj_t gk_arg_validate_type(gk_obj_t obj, const gk_obj_type_t *type, qstr arg_name);
// An interned string or an exact str.
gk_obj_t gk_arg_validate_type_string(gk_obj_t obj, qstr arg_name);

[[noreturn]] void gk_arg_error_invalid(qstr arg_name);
[[noreturn]] void gk_arg_error_unimpl_kw();
