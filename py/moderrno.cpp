// The errno module: the error numbers by name, errorcode (number to name),
// and the texts OSError reports show.
//
// One list, errno_list, names each number once and in the module's order;
// the globals' constants and errorcode are both made from it, so they cannot
// disagree. Its attributes are plain small ints, which is what lets the
// compiler fold errno.NAME to its number (py/parse.cpp).
#include "py/moderrno.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "supervisor/shared/translate/translate.h"

namespace {

#define errno_list(X) \
    X(GK_QSTR_EPERM, GK_EPERM) \
    X(GK_QSTR_ENOENT, GK_ENOENT) \
    X(GK_QSTR_EIO, GK_EIO) \
    X(GK_QSTR_EBADF, GK_EBADF) \
    X(GK_QSTR_EAGAIN, GK_EAGAIN) \
    X(GK_QSTR_ENOMEM, GK_ENOMEM) \
    X(GK_QSTR_EACCES, GK_EACCES) \
    X(GK_QSTR_EEXIST, GK_EEXIST) \
    X(GK_QSTR_ENODEV, GK_ENODEV) \
    X(GK_QSTR_EISDIR, GK_EISDIR) \
    X(GK_QSTR_EINVAL, GK_EINVAL) \
    X(GK_QSTR_ENOSPC, GK_ENOSPC) \
    X(GK_QSTR_EROFS, GK_EROFS) \
    X(GK_QSTR_EOPNOTSUPP, GK_EOPNOTSUPP) \
    X(GK_QSTR_EADDRINUSE, GK_EADDRINUSE) \
    X(GK_QSTR_ECONNABORTED, GK_ECONNABORTED) \
    X(GK_QSTR_ECONNRESET, GK_ECONNRESET) \
    X(GK_QSTR_ENOBUFS, GK_ENOBUFS) \
    X(GK_QSTR_ENOTCONN, GK_ENOTCONN) \
    X(GK_QSTR_ETIMEDOUT, GK_ETIMEDOUT) \
    X(GK_QSTR_ECONNREFUSED, GK_ECONNREFUSED) \
    X(GK_QSTR_EHOSTUNREACH, GK_EHOSTUNREACH) \
    X(GK_QSTR_EALREADY, GK_EALREADY) \
    X(GK_QSTR_EINPROGRESS, GK_EINPROGRESS)

#define errorcode_entry(name, number) {GK_ROM_INT(number), GK_ROM_QSTR(name)},
const gk_rom_map_elem_t errorcode_table[] = {errno_list(errorcode_entry)};
static_assert(GK_ARRAY_SIZE(errorcode_table) == 24);

// Keyed by numbers, so not the names-only form of a constant dictionary.
const gk_obj_dict_t errorcode_dict = {
    .base = {&gk_type_dict},
    .map = {
        .all_keys_are_qstrs = 0,
        .is_fixed = 1,
        .is_ordered = 1,
        .used = GK_ARRAY_SIZE(errorcode_table),
        .alloc = GK_ARRAY_SIZE(errorcode_table),
        .table = (gk_map_elem_t *)(gk_rom_map_elem_t *)errorcode_table,
    },
};

#define constant_entry(name, number) {GK_ROM_QSTR(name), GK_ROM_INT(number)},
const gk_rom_map_elem_t errno_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_errno)},
    {GK_ROM_QSTR(GK_QSTR_errorcode), GK_ROM_PTR(&errorcode_dict)},
    errno_list(constant_entry)
};
GK_DEFINE_CONST_DICT(errno_globals, errno_globals_table);

struct errno_text_t {
    int number;
    gk_rom_error_text_t text;
};
const errno_text_t errno_texts[] = {
    {GK_EPERM, GK_ERROR_TEXT("Operation not permitted")},
    {GK_ENOENT, GK_ERROR_TEXT("No such file/directory")},
    {GK_EIO, GK_ERROR_TEXT("Input/output error")},
    {GK_EACCES, GK_ERROR_TEXT("Permission denied")},
    {GK_EEXIST, GK_ERROR_TEXT("File exists")},
    {GK_ENODEV, GK_ERROR_TEXT("No such device")},
    {GK_EINVAL, GK_ERROR_TEXT("Invalid argument")},
    {GK_ENOSPC, GK_ERROR_TEXT("No space left on device")},
    {GK_EROFS, GK_ERROR_TEXT("Read-only filesystem")},
};

} // namespace

GK_DEFINE_BUILTIN_MODULE(errno, errno_globals);

qstr gk_errno_to_str(gk_obj_t errno_val) {
    if (!gk_obj_is_small_int(errno_val)) {
        return GK_QSTRnull;
    }
    gk_map_elem_t *elem =
        gk_map_lookup(const_cast<gk_map_t *>(&errorcode_dict.map), errno_val, GK_MAP_LOOKUP);
    return elem == nullptr ? GK_QSTRnull : GK_OBJ_QSTR_VALUE(elem->value);
}

const char *gk_common_errno_to_str(gk_obj_t errno_val, char *buffer, size_t size) {
    if (!gk_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    gk_int_t number = GK_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_text_t &entry : errno_texts) {
        if (entry.number == number) {
            if (decompress_length(entry.text) <= size) {
                return decompress(entry.text, buffer);
            }
            break;
        }
    }
    qstr name = gk_errno_to_str(errno_val);
    return name == GK_QSTRnull ? nullptr : qstr_str(name);
}
