// The generic stream methods over the stream protocol (see stream.h).
//
// Reads that have no known size grow their buffer as bytes arrive: the
// first request is 256 bytes and each further request as large as what was
// read so far, so neither read() nor read(n) with a large n reserves memory
// the stream never fills. Text streams count characters: a read of n
// characters asks for the bytes still missing after each chunk, using the
// UTF-8 lead bytes to know how long each character is. readline reads a
// byte at a time, so it never takes bytes beyond the line from the stream.
#include "py/stream.h"

#include <cstring>

#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr size_t FIRST_CHUNK = 256;

[[noreturn]] void raise_unsupported() {
    gk_raise_msg(&gk_type_OSError, GK_ERROR_TEXT("stream operation not supported"));
}

// Bytes of the UTF-8 character that starts with `lead` (1 for anything else).
size_t utf8_width(uint8_t lead) {
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// Counts the characters that start in data[*pos, len), moving *pos past the
// last one (beyond len when it is incomplete); returns the bytes missing.
size_t count_chars(const char *data, size_t len, size_t *pos, size_t *chars) {
    size_t i = *pos;
    while (i < len) {
        i += utf8_width(uint8_t(data[i]));
        ++*chars;
    }
    *pos = i;
    return i - len;
}

gk_obj_t empty_result(const gk_stream_p_t *stream) {
    return stream->is_text ? GK_OBJ_NEW_QSTR(GK_QSTR_) : GK_OBJ_FROM_PTR(&gk_const_empty_bytes_obj);
}

// What a read that found nothing for now (GK_EAGAIN) gives.
gk_obj_t nothing_now(const gk_stream_p_t *stream) {
    return stream->pyserial_dont_return_none_compatibility ? empty_result(stream) : gk_const_none;
}

gk_obj_t finish(const gk_stream_p_t *stream, vstr_t *vstr) {
    return stream->is_text ? gk_obj_new_str_from_vstr(vstr) : gk_obj_new_bytes_from_vstr(vstr);
}

// Appends up to `want` bytes from the stream; the count, or GK_STREAM_ERROR.
gk_uint_t read_more(gk_obj_t obj, vstr_t *vstr, size_t want, int *errcode, uint8_t flags) {
    char *dest = vstr_add_len(vstr, want);
    gk_uint_t got = gk_stream_rw(obj, dest, want, errcode, flags);
    vstr->len -= want - (got == GK_STREAM_ERROR ? 0 : got);
    return got;
}

// True when a failed read ends the result (GK_EAGAIN after some data); raises
// for any other error.
bool read_failed(int errcode) {
    if (errcode != GK_EAGAIN) {
        gk_raise_OSError(errcode);
    }
    return true;
}

gk_obj_t read_all(gk_obj_t obj, const gk_stream_p_t *stream) {
    vstr_t vstr;
    vstr_init(&vstr, FIRST_CHUNK);
    size_t chunk = FIRST_CHUNK;
    for (;;) {
        int errcode;
        gk_uint_t got = read_more(obj, &vstr, chunk, &errcode, GK_STREAM_RW_READ);
        if (got == GK_STREAM_ERROR && read_failed(errcode) && vstr.len == 0) {
            return nothing_now(stream);
        }
        if (got == GK_STREAM_ERROR || got < chunk) {
            return finish(stream, &vstr);
        }
        chunk = vstr.len;
    }
}

// read(size) of a binary stream: up to size bytes.
gk_obj_t read_bytes(gk_obj_t obj, const gk_stream_p_t *stream, size_t size) {
    bool once = stream->pyserial_read_compatibility;
    uint8_t flags = GK_STREAM_RW_READ | (once ? GK_STREAM_RW_ONCE : 0);
    // One call must be offered the whole size; otherwise the buffer grows.
    size_t chunk = once || size < FIRST_CHUNK ? size : FIRST_CHUNK;
    vstr_t vstr;
    vstr_init(&vstr, chunk);
    size_t left = size;
    while (left > 0) {
        int errcode;
        gk_uint_t got = read_more(obj, &vstr, chunk, &errcode, flags);
        if (got == GK_STREAM_ERROR && read_failed(errcode) && vstr.len == 0) {
            return nothing_now(stream);
        }
        if (got == GK_STREAM_ERROR || got < chunk || once) {
            break;
        }
        left -= got;
        chunk = vstr.len < left ? vstr.len : left;
    }
    return finish(stream, &vstr);
}

// read(size) of a text stream: up to size characters.
gk_obj_t read_chars(gk_obj_t obj, const gk_stream_p_t *stream, size_t size) {
    vstr_t vstr;
    vstr_init(&vstr, size < FIRST_CHUNK ? size : FIRST_CHUNK);
    size_t chars = 0;
    size_t scanned = 0;
    size_t want = size;
    while (want > 0) {
        size_t ask = want;
        if (ask > FIRST_CHUNK && ask > vstr.len) {
            ask = vstr.len > FIRST_CHUNK ? vstr.len : FIRST_CHUNK;
        }
        int errcode;
        gk_uint_t got = read_more(obj, &vstr, ask, &errcode, GK_STREAM_RW_READ);
        if (got == GK_STREAM_ERROR && read_failed(errcode) && vstr.len == 0) {
            return nothing_now(stream);
        }
        if (got == GK_STREAM_ERROR || got == 0) {
            break;
        }
        size_t missing = count_chars(vstr.buf, vstr.len, &scanned, &chars);
        want = missing + (chars < size ? size - chars : 0);
    }
    return finish(stream, &vstr);
}

// One line (with its "\n") of at most `limit` bytes (characters for text;
// negative: no limit), or null for GK_EAGAIN with nothing read.
gk_obj_t read_line(gk_obj_t obj, const gk_stream_p_t *stream, gk_int_t limit) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    size_t count = 0;
    size_t pending = 0;  // continuation bytes of the last character still to come
    while (limit < 0 || count < size_t(limit) || pending > 0) {
        char c;
        int errcode;
        gk_uint_t got = stream->read(obj, &c, 1, &errcode);
        if (got == GK_STREAM_ERROR && read_failed(errcode) && vstr.len == 0) {
            vstr_clear(&vstr);
            return GK_OBJ_NULL;
        }
        if (got == GK_STREAM_ERROR || got == 0) {
            break;
        }
        vstr_add_byte(&vstr, uint8_t(c));
        if (pending > 0 && (uint8_t(c) & 0xc0) == 0x80) {
            --pending;
        } else {
            ++count;
            pending = stream->is_text ? utf8_width(uint8_t(c)) - 1 : 0;
        }
        if (c == '\n') {
            break;
        }
    }
    return finish(stream, &vstr);
}

gk_int_t optional_size(size_t n_args, const gk_obj_t *args, size_t index) {
    return n_args > index && args[index] != gk_const_none ? gk_obj_get_int(args[index]) : -1;
}

gk_obj_t new_position(long long position) {
    if (position >= 0 && position <= (long long)UINT32_MAX) {
        return gk_obj_new_int_from_uint(gk_uint_t(position));
    }
    return gk_obj_new_int_from_ll(position);
}

gk_uint_t ioctl_or_raise(gk_obj_t obj, gk_uint_t request, uintptr_t arg) {
    const gk_stream_p_t *stream = gk_get_stream_raise(obj, GK_STREAM_OP_IOCTL);
    int errcode;
    gk_uint_t result = stream->ioctl(obj, request, arg, &errcode);
    if (result == GK_STREAM_ERROR) {
        gk_raise_OSError(errcode);
    }
    return result;
}

} // namespace

const gk_stream_p_t *gk_get_stream(gk_obj_t obj) {
    const gk_obj_type_t *type = gk_obj_get_type(obj);
    if (gk_obj_is_instance_type(type) || !GK_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const gk_stream_p_t *stream = static_cast<const gk_stream_p_t *>(GK_OBJ_TYPE_GET_SLOT(type, protocol));
    return stream->name == 0 ? stream : nullptr;
}

const gk_stream_p_t *gk_get_stream_raise(gk_obj_t obj, uint8_t flags) {
    const gk_stream_p_t *stream = gk_get_stream(obj);
    if (stream == nullptr || ((flags & GK_STREAM_OP_READ) && stream->read == nullptr) ||
        ((flags & GK_STREAM_OP_WRITE) && stream->write == nullptr) ||
        ((flags & GK_STREAM_OP_IOCTL) && stream->ioctl == nullptr)) {
        raise_unsupported();
    }
    return stream;
}

gk_uint_t gk_stream_rw(gk_obj_t obj, void *buf, gk_uint_t size, int *errcode, uint8_t flags) {
    const gk_stream_p_t *stream = gk_get_stream(obj);
    uint8_t *p = static_cast<uint8_t *>(buf);
    gk_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        gk_uint_t n = (flags & GK_STREAM_RW_WRITE) ? stream->write(obj, p, size, errcode)
                                                   : stream->read(obj, p, size, errcode);
        if (n == GK_STREAM_ERROR) {
            return done > 0 && *errcode == GK_EAGAIN ? done : GK_STREAM_ERROR;
        }
        if (n == 0) {
            break;
        }
        done += n;
        p += n;
        size -= n;
        if (flags & GK_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

gk_obj_t gk_stream_write(gk_obj_t obj, const void *buf, size_t len, uint8_t flags) {
    const gk_stream_p_t *stream = gk_get_stream_raise(obj, GK_STREAM_OP_WRITE);
    if (len == 0) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    int errcode;
    gk_uint_t out = gk_stream_rw(obj, const_cast<void *>(buf), len, &errcode, flags | GK_STREAM_RW_WRITE);
    if (out == GK_STREAM_ERROR) {
        if (errcode != GK_EAGAIN) {
            gk_raise_OSError(errcode);
        }
        return stream->pyserial_dont_return_none_compatibility ? GK_OBJ_NEW_SMALL_INT(0) : gk_const_none;
    }
    return gk_obj_new_int_from_uint(out);
}

void gk_stream_write_text(gk_obj_t obj, gk_obj_t text) {
    const gk_stream_p_t *stream = gk_get_stream(obj);
    if (stream != nullptr && stream->write != nullptr) {
        size_t len;
        const char *data = gk_obj_str_get_data(text, &len);
        gk_stream_write(obj, data, len, GK_STREAM_RW_WRITE);
        return;
    }
    gk_obj_t write[3];
    gk_load_method_protected(obj, GK_QSTR_write, write, false);
    if (write[0] == GK_OBJ_NULL) {
        gk_raise_msg(&gk_type_OSError, GK_ERROR_TEXT("stream operation not supported"));
    }
    write[2] = text;
    gk_call_method_n_kw(1, 0, write);
}

void gk_stream_write_adaptor(void *data, const char *buf, size_t len) {
    gk_stream_write(GK_OBJ_FROM_PTR(data), buf, len, GK_STREAM_RW_WRITE);
}

long long gk_stream_seek(gk_obj_t obj, long long offset, int whence) {
    gk_stream_seek_t seek = {offset, whence};
    ioctl_or_raise(obj, GK_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek));
    return seek.offset;
}

void gk_stream_flush(gk_obj_t obj) { ioctl_or_raise(obj, GK_STREAM_FLUSH, 0); }

void gk_stream_close(gk_obj_t obj) { ioctl_or_raise(obj, GK_STREAM_CLOSE, 0); }

gk_obj_t gk_stream_unbuffered_iter(gk_obj_t self) {
    gk_obj_t line = read_line(self, gk_get_stream_raise(self, GK_STREAM_OP_READ), -1);
    return line != GK_OBJ_NULL && gk_obj_is_true(line) ? line : GK_OBJ_STOP_ITERATION;
}

// ---------------------------------------------------------------------------
// The Python methods.

namespace {

gk_obj_t stream_read(size_t n_args, const gk_obj_t *args) {
    const gk_stream_p_t *stream = gk_get_stream_raise(args[0], GK_STREAM_OP_READ);
    gk_int_t size = optional_size(n_args, args, 1);
    if (size < 0) {
        return read_all(args[0], stream);
    }
    if (size == 0) {
        return empty_result(stream);
    }
    return stream->is_text ? read_chars(args[0], stream, size_t(size)) : read_bytes(args[0], stream, size_t(size));
}

gk_obj_t stream_readinto(size_t n_args, const gk_obj_t *args) {
    const gk_stream_p_t *stream = gk_get_stream_raise(args[0], GK_STREAM_OP_READ);
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[1], &info, GK_BUFFER_WRITE);
    size_t n = info.len;
    if (n_args > 2) {
        gk_int_t most = gk_obj_get_int(args[2]);
        n = most < 0 ? 0 : size_t(most) < n ? size_t(most) : n;
    }
    if (n == 0) {
        return GK_OBJ_NEW_SMALL_INT(0);
    }
    uint8_t flags = GK_STREAM_RW_READ | (stream->pyserial_readinto_compatibility ? GK_STREAM_RW_ONCE : 0);
    int errcode;
    gk_uint_t got = gk_stream_rw(args[0], info.buf, n, &errcode, flags);
    if (got == GK_STREAM_ERROR) {
        read_failed(errcode);
        return stream->pyserial_dont_return_none_compatibility ? GK_OBJ_NEW_SMALL_INT(0) : gk_const_none;
    }
    return gk_obj_new_int_from_uint(got);
}

gk_obj_t stream_readline(size_t n_args, const gk_obj_t *args) {
    const gk_stream_p_t *stream = gk_get_stream_raise(args[0], GK_STREAM_OP_READ);
    gk_obj_t line = read_line(args[0], stream, optional_size(n_args, args, 1));
    return line == GK_OBJ_NULL ? nothing_now(stream) : line;
}

gk_obj_t stream_readlines(gk_obj_t self) {
    const gk_stream_p_t *stream = gk_get_stream_raise(self, GK_STREAM_OP_READ);
    gk_obj_t lines = gk_obj_new_list(0, nullptr);
    for (;;) {
        gk_obj_t line = read_line(self, stream, -1);
        if (line == GK_OBJ_NULL || !gk_obj_is_true(line)) {
            return lines;
        }
        gk_obj_list_append(lines, line);
    }
}

// write(buf[, max_len]) or write(buf, offset, max_len): the part of the
// buffer from the offset (clamped to it) of at most max_len bytes.
gk_obj_t stream_write(size_t n_args, const gk_obj_t *args) {
    gk_get_stream_raise(args[0], GK_STREAM_OP_WRITE);
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[1], &info, GK_BUFFER_READ);
    size_t offset = 0;
    size_t n = info.len;
    if (n_args == 4) {
        gk_int_t start = gk_obj_get_int(args[2]);
        offset = start < 0 ? 0 : size_t(start) < info.len ? size_t(start) : info.len;
        n = info.len - offset;
    }
    if (n_args > 2) {
        gk_int_t most = gk_obj_get_int(args[n_args - 1]);
        n = most < 0 ? 0 : size_t(most) < n ? size_t(most) : n;
    }
    return gk_stream_write(args[0], static_cast<const uint8_t *>(info.buf) + offset, n, GK_STREAM_RW_WRITE);
}

gk_obj_t stream_seek(size_t n_args, const gk_obj_t *args) {
    long long offset = gk_obj_get_int(args[1]);
    int whence = n_args > 2 ? int(gk_obj_get_int(args[2])) : 0;
    if (whence == 0 && offset < 0) {
        gk_raise_OSError(GK_EINVAL);
    }
    return new_position(gk_stream_seek(args[0], offset, whence));
}

gk_obj_t stream_tell(gk_obj_t self) { return new_position(gk_stream_seek(self, 0, 1)); }

gk_obj_t stream_flush(gk_obj_t self) {
    gk_stream_flush(self);
    return gk_const_none;
}

gk_obj_t stream_close(gk_obj_t self) {
    gk_stream_close(self);
    return gk_const_none;
}

gk_obj_t stream_exit(size_t, const gk_obj_t *args) { return stream_close(args[0]); }

} // namespace

GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_read_obj, 1, 2, stream_read);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_readinto_obj, 2, 3, stream_readinto);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_unbuffered_readline_obj, 1, 2, stream_readline);
GK_DEFINE_CONST_FUN_OBJ_1(gk_stream_unbuffered_readlines_obj, stream_readlines);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_write_obj, 2, 4, stream_write);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream_seek_obj, 2, 3, stream_seek);
GK_DEFINE_CONST_FUN_OBJ_1(gk_stream_tell_obj, stream_tell);
GK_DEFINE_CONST_FUN_OBJ_1(gk_stream_flush_obj, stream_flush);
GK_DEFINE_CONST_FUN_OBJ_1(gk_stream_close_obj, stream_close);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_stream___exit___obj, 1, 4, stream_exit);
