// Error numbers of the firmware, the errno module and the texts that OSError
// reports show.
//
// The numbers are the board's C library's, fixed here so that the host build
// raises exactly what the board raises: several of them (the network ones)
// differ from the host's <errno.h>, which firmware code must therefore never
// use for a number it raises. The errno module names the 24 a program can
// meet; errorcode maps each back to its name. Nine of them have a message
// text, stored compressed like every message.
#pragma once

#include <cstddef>

#include "py/obj.h"

enum gk_errno_t : int {
    GK_EPERM = 1,
    GK_ENOENT = 2,
    GK_EIO = 5,
    GK_EBADF = 9,
    GK_EAGAIN = 11,
    GK_ENOMEM = 12,
    GK_EACCES = 13,
    GK_EBUSY = 16,
    GK_EEXIST = 17,
    GK_ENODEV = 19,
    GK_ENOTDIR = 20,
    GK_EISDIR = 21,
    GK_EINVAL = 22,
    GK_EMFILE = 24,
    GK_EFBIG = 27,
    GK_ENOSPC = 28,
    GK_EROFS = 30,
    GK_EOPNOTSUPP = 95,
    GK_ECONNRESET = 104,
    GK_ENOBUFS = 105,
    GK_ECONNREFUSED = 111,
    GK_EADDRINUSE = 112,
    GK_ECONNABORTED = 113,
    GK_ETIMEDOUT = 116,
    GK_EHOSTUNREACH = 118,
    GK_EINPROGRESS = 119,
    GK_EALREADY = 120,
    GK_ENOTCONN = 128,
};

// The name of an error number ("EBADF") as an interned string, or
// GK_QSTRnull when the errno module does not name it.
qstr gk_errno_to_str(gk_obj_t errno_val);

// The text an OSError report shows for an error number: its message
// decompressed into `buffer` when it has one that fits in `size` bytes with
// its NUL, else its name, else null (also for anything but a small int).
const char *gk_common_errno_to_str(gk_obj_t errno_val, char *buffer, size_t size);
