// The stream protocol and the stream methods every stream type shares.
//
// A type that moves bytes (a file on the drive, a serial channel, a UART, an
// in-memory stream) puts a constant gk_stream_p_t in its `protocol` slot and
// lists the generic method objects below in its locals dictionary; the
// methods do the Python side (arguments, buffers, text, EAGAIN, errors) and
// call the protocol's three functions, which only move bytes:
//
//   read(obj, buf, size, &err)   -> bytes read (0: end of stream)
//   write(obj, buf, size, &err)  -> bytes written
//   ioctl(obj, request, arg, &err) -> a request-specific result
//
// Each returns GK_STREAM_ERROR (all ones) and stores an errno in *err on
// failure; EAGAIN means "nothing now, try again later" and becomes None at
// the Python level. read and write are called with size > 0. They may raise
// (a closed object raises its own error), like any core code.
//
// A stream type with GK_TYPE_FLAG_ITER_IS_STREAM iterates over its lines.
// An object of a Python class (even one derived from a stream type) has no
// protocol here: it is reached through its methods.
//
// The compatibility flags let serial-port streams behave as pyserial users
// expect: pyserial_read_compatibility makes read(n) return what one call of
// the protocol's read gives (fewer than n bytes when a timeout passes)
// instead of calling again until n bytes or the end;
// pyserial_readinto_compatibility does the same for readinto;
// pyserial_dont_return_none_compatibility makes EAGAIN with nothing read give
// an empty result (b'' or 0) instead of None.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/print.h"

constexpr gk_uint_t GK_STREAM_ERROR = gk_uint_t(-1);

// Requests of ioctl.
enum : gk_uint_t {
    GK_STREAM_FLUSH = 1,
    GK_STREAM_SEEK = 2,  // arg: gk_stream_seek_t *, whose offset becomes the new position
    GK_STREAM_POLL = 3,  // arg: the GK_STREAM_POLL_* flags asked for; result: those that hold
    GK_STREAM_CLOSE = 4,
    GK_STREAM_GET_OPTS = 6,
    GK_STREAM_GET_DATA_OPTS = 8,
    GK_STREAM_GET_FILENO = 10,
    GK_STREAM_GET_BUFFER_SIZE = 11,
};

// Flags of the poll request.
enum : gk_uint_t {
    GK_STREAM_POLL_RD = 0x0001,
    GK_STREAM_POLL_WR = 0x0004,
    GK_STREAM_POLL_ERR = 0x0008,
    GK_STREAM_POLL_HUP = 0x0010,
    GK_STREAM_POLL_NVAL = 0x0020,
};

// Operations a caller of gk_get_stream_raise needs.
enum : uint8_t {
    GK_STREAM_OP_READ = 1,
    GK_STREAM_OP_WRITE = 2,
    GK_STREAM_OP_IOCTL = 4,
};

// Flags of gk_stream_rw: the direction, and whether one successful call is
// enough.
enum : uint8_t {
    GK_STREAM_RW_READ = 0,
    GK_STREAM_RW_ONCE = 1,
    GK_STREAM_RW_WRITE = 2,
};

// The argument of GK_STREAM_SEEK: whence 0 (start), 1 (position), 2 (end).
struct gk_stream_seek_t {
    long long offset;
    int whence;
};

struct gk_stream_p_t {
    uint16_t name;  // 0: the stream protocol
    gk_uint_t (*read)(gk_obj_t obj, void *buf, gk_uint_t size, int *errcode);
    gk_uint_t (*write)(gk_obj_t obj, const void *buf, gk_uint_t size, int *errcode);
    gk_uint_t (*ioctl)(gk_obj_t obj, gk_uint_t request, uintptr_t arg, int *errcode);
    bool is_text : 1;  // read gives str, sizes count characters
    bool pyserial_readinto_compatibility : 1;
    bool pyserial_read_compatibility : 1;
    bool pyserial_dont_return_none_compatibility : 1;
};

// The protocol of a native object, or null.
const gk_stream_p_t *gk_get_stream(gk_obj_t obj);
// The protocol, which must have every operation in `flags`; else OSError
// "stream operation not supported".
const gk_stream_p_t *gk_get_stream_raise(gk_obj_t obj, uint8_t flags);

// Moves up to `size` bytes, calling again until all are moved, a call moves
// nothing (end of stream) or fails; with GK_STREAM_RW_ONCE one successful
// call is enough. Returns the count, or GK_STREAM_ERROR with *errcode when a
// call fails before anything moved or with an error other than EAGAIN.
gk_uint_t gk_stream_rw(gk_obj_t stream, void *buf, gk_uint_t size, int *errcode, uint8_t flags);
// Writes len bytes: the count written, None on EAGAIN with nothing written;
// other errors raise OSError.
gk_obj_t gk_stream_write(gk_obj_t stream, const void *buf, size_t len, uint8_t flags);
// Writes the str `text` to `stream`: a native stream through its protocol,
// any other object through its write method; OSError "stream operation not
// supported" when it has neither. Errors of the write raise.
void gk_stream_write_text(gk_obj_t stream, gk_obj_t text);
// A print sink: `data` is the stream object; errors raise.
void gk_stream_write_adaptor(void *data, const char *buf, size_t len);
// The new position; errors raise OSError.
long long gk_stream_seek(gk_obj_t stream, long long offset, int whence);
// Raise OSError when the request fails.
void gk_stream_flush(gk_obj_t stream);
void gk_stream_close(gk_obj_t stream);
// The iteration step of ITER_IS_STREAM types: the next line, or the end of
// iteration at an empty one.
gk_obj_t gk_stream_unbuffered_iter(gk_obj_t self);

// The Python methods, for the locals dictionaries of stream types.
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_read_obj);       // read([size])
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_readinto_obj);   // readinto(buf[, nbytes])
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_unbuffered_readline_obj);  // readline([size])
GK_DECLARE_CONST_FUN_OBJ_1(gk_stream_unbuffered_readlines_obj); // readlines()
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_write_obj);      // write(buf[, max]) / write(buf, off, max)
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_seek_obj);       // seek(offset[, whence])
GK_DECLARE_CONST_FUN_OBJ_1(gk_stream_tell_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_stream_flush_obj);
GK_DECLARE_CONST_FUN_OBJ_1(gk_stream_close_obj);
GK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream___exit___obj);   // __exit__(*exc_info): close
