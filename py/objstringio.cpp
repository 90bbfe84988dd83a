// io.StringIO and io.BytesIO (see objstringio.h).
//
// The protocol functions here move bytes between the builder and the
// caller; everything Python-facing is the generic stream methods. A closed
// stream raises ValueError "I/O operation on closed file" from every
// operation but close, flush and poll (which answers POLLNVAL). The builder's buffer is a byte buffer the
// collector does not scan (its contents are data, not pointers).
#include "py/objstringio.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/translate/translate.h"

namespace {

using stringio_t = gk_obj_stringio_t;

// Does not look at whether the stream is closed; it serves the operations that must still work
// then.
stringio_t *as_stringio(gk_obj_t o) { return gk_obj_cast<stringio_t>(o); }

stringio_t *open_stringio(gk_obj_t o) {
    stringio_t *self = as_stringio(o);
    // A null vstr is the mark of a closed stream, set by GK_STREAM_CLOSE. Code that uses the
    // buffer goes through this check first.
    if (self->vstr == nullptr) {
        gk_raise_ValueError(GK_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// A heap builder with room for `alloc` bytes.
vstr_t *new_builder(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    // At least one byte is allocated, so a capacity of 0 still gives a real buffer that can grow
    // later.
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc != 0 ? alloc : 1));
    vstr->alloc = alloc != 0 ? alloc : 1;
    vstr->len = 0;
    vstr->fixed_buf = false;
    return vstr;
}

// The contents become the stream's own before they are changed.
void unshare(stringio_t *self) {
    // A set ref_obj means the buffer belongs to the str or bytes the stream was created from,
    // which must not change. A null ref_obj means the stream already owns its buffer and nothing
    // needs copying.
    if (self->ref_obj == GK_OBJ_NULL) {
        return;
    }
    vstr_t *shared = self->vstr;
    // The spare 16 bytes let a first small write fit without growing at once: three shared bytes
    // get a buffer of 19.
    vstr_t *own = new_builder(shared->len + 16);
    if (shared->len != 0) {
        memcpy(own->buf, shared->buf, shared->len);
    }
    own->len = shared->len;
    // The old builder is dropped but its buffer is not freed, since that is the memory of the
    // initial object.
    self->vstr = own;
    self->ref_obj = GK_OBJ_NULL;
}

gk_uint_t stringio_read(gk_obj_t obj, void *buf, gk_uint_t size, int *) {
    stringio_t *self = open_stringio(obj);
    vstr_t *vstr = self->vstr;
    // A seek can leave the position past the end, so this test both reports end of file and keeps
    // the subtraction below from wrapping around.
    if (self->pos >= vstr->len) {
        return 0;
    }
    size_t n = vstr->len - self->pos;
    if (n > size) {
        n = size;
    }
    memcpy(buf, vstr->buf + self->pos, n);
    self->pos += n;
    return n;
}

gk_uint_t stringio_write(gk_obj_t obj, const void *buf, gk_uint_t size, int *errcode) {
    stringio_t *self = open_stringio(obj);
    size_t end;
    // Checked before unshare, so a write that is too large fails without copying or changing the
    // contents.
    if (__builtin_add_overflow(self->pos, size_t(size), &end) || end == SIZE_MAX) {
        *errcode = GK_EFBIG;
        return GK_STREAM_ERROR;
    }
    unshare(self);
    // Fetched after unshare, which may have replaced self->vstr; a pointer taken earlier could
    // still lead to the shared buffer.
    vstr_t *vstr = self->vstr;
    if (end > vstr->alloc) {
        // A quarter more than needed, so a run of small writes costs linear
        // time without doubling what a large buffer holds.
        size_t grow = end - vstr->alloc;
        // With 16 bytes allocated and an end of 20, grow is 4 and extra is 5, which asks for 25
        // bytes in total. If the extra would overflow, only what is needed is requested.
        size_t extra = end / 4 < SIZE_MAX - end ? end / 4 : 0;
        vstr_extend(vstr, grow + extra);
    }
    // After a seek past the end, the gap is filled with zeros so that old buffer contents do not
    // show: with length 3 and position 5, bytes 3 and 4 become 0.
    if (self->pos > vstr->len) {
        memset(vstr->buf + vstr->len, 0, self->pos - vstr->len);
    }
    memcpy(vstr->buf + self->pos, buf, size);
    self->pos = end;
    // Overwriting inside the contents leaves the length alone; it grows only when the write ends
    // beyond it.
    if (end > vstr->len) {
        vstr->len = end;
    }
    return size;
}

gk_uint_t stringio_ioctl(gk_obj_t obj, gk_uint_t request, uintptr_t arg, int *errcode) {
    stringio_t *self = as_stringio(obj);
    switch (request) {
        case GK_STREAM_SEEK: {
            // Called for its check alone: seeking in a closed stream raises, while the other
            // requests work without an open buffer.
            open_stringio(obj);
            gk_stream_seek_t *seek = reinterpret_cast<gk_stream_seek_t *>(arg);
            // The base is the start, the current position or the end. An unknown whence gives -1,
            // which the next test turns into EINVAL.
            long long base = seek->whence == 0 ? 0 : seek->whence == 1 ? (long long)self->pos
                           : seek->whence == 2 ? (long long)self->vstr->len : -1;
            // A negative absolute offset is an error, but a relative one that goes too far back is
            // clamped below: from position 2, an offset of -5 ends at 0.
            if (base < 0 || (seek->whence == 0 && seek->offset < 0)) {
                *errcode = GK_EINVAL;
                return GK_STREAM_ERROR;
            }
            long long target;
            if (__builtin_add_overflow(base, seek->offset, &target) || target > (long long)(SIZE_MAX - 1)) {
                *errcode = GK_EINVAL;
                return GK_STREAM_ERROR;
            }
            self->pos = target < 0 ? 0 : size_t(target);  // a position before the start is the start
            // The new position is returned through the request structure, so an offset of 0 with
            // whence 1 just reports where the stream is.
            seek->offset = (long long)self->pos;
            return 0;
        }
        case GK_STREAM_FLUSH:
            return 0;
        case GK_STREAM_POLL:
            // Memory is always ready; a closed stream answers "invalid".
            return self->vstr == nullptr ? GK_STREAM_POLL_NVAL : arg & (GK_STREAM_POLL_RD | GK_STREAM_POLL_WR);
        case GK_STREAM_CLOSE:
            // Only a buffer the stream owns is freed; a borrowed one belongs to the initial
            // object. Clearing ref_obj afterwards lets go of that object.
            if (self->ref_obj == GK_OBJ_NULL) {
                vstr_free(self->vstr);
            }
            self->vstr = nullptr;
            self->ref_obj = GK_OBJ_NULL;
            return 0;
        default:
            *errcode = GK_EINVAL;
            return GK_STREAM_ERROR;
    }
}

// Uses just the type and the address, so a closed stream can be printed too.
void stringio_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t) {
    gk_printf(print, "<io.%q 0x%x>", gk_obj_get_type_qstr(self_in), (unsigned)(uintptr_t)GK_OBJ_TO_PTR(self_in));
}

// StringIO([initial]) / BytesIO([initial]): an integer is a capacity, a str
// or bytes is used in place, any other buffer is copied.
gk_obj_t stringio_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 1, false));
    stringio_t *self = gk_obj_malloc(stringio_t, type);
    if (n_args == 0) {
        self->vstr = new_builder(16);
        return GK_OBJ_FROM_PTR(self);
    }
    gk_obj_t initial = args[0];
    if (gk_obj_is_small_int(initial) || gk_obj_is_exact_type(initial, &gk_type_int) || gk_obj_is_bool(initial)) {
        gk_int_t capacity = gk_obj_get_int(initial);
        if (capacity < 0) {
            gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NULL);
        }
        // The number reserves room and adds no contents: the length stays 0, so BytesIO(100)
        // starts out empty.
        self->vstr = new_builder(size_t(capacity));
        return GK_OBJ_FROM_PTR(self);
    }
    if (gk_obj_is_str(initial) || gk_obj_is_exact_type(initial, &gk_type_bytes)) {
        size_t len;
        const char *data = gk_obj_str_get_data(initial, &len);
        vstr_t *vstr = m_new_obj(vstr_t);
        // The builder covers exactly the object's own bytes. Casting away const is acceptable
        // because stringio_write calls unshare before it changes anything.
        vstr_init_fixed_buf(vstr, len, const_cast<char *>(data));
        vstr->len = len;
        self->vstr = vstr;
        // Keeps the initial object alive while its bytes are in use, and marks the contents as
        // shared for unshare, close and getvalue.
        self->ref_obj = initial;
        return GK_OBJ_FROM_PTR(self);
    }
    gk_buffer_info_t info;
    gk_get_buffer_raise(initial, &info, GK_BUFFER_READ);
    vstr_t *vstr = new_builder(info.len);
    if (info.len != 0) {
        memcpy(vstr->buf, info.buf, info.len);
    }
    vstr->len = info.len;
    self->vstr = vstr;
    return GK_OBJ_FROM_PTR(self);
}

// Returns the whole contents regardless of the position, which it does not move. The class of the
// stream decides whether the result is str or bytes.
gk_obj_t stringio_getvalue(gk_obj_t self_in) {
    stringio_t *self = open_stringio(self_in);
    bool text = self->base.type == &gk_type_stringio;
    gk_obj_t ref = self->ref_obj;
    // A set ref_obj shows that no write has happened, so the original object can be returned
    // without a copy. BytesIO("abc") holds a str, however, and must build a new bytes object.
    if (ref != GK_OBJ_NULL && (text ? gk_obj_is_str(ref) : gk_obj_is_exact_type(ref, &gk_type_bytes))) {
        return ref;  // unchanged since creation, and of the result's type
    }
    const char *data = self->vstr->buf;
    size_t len = self->vstr->len;
    if (text) {
        return gk_obj_new_str(data, len);
    }
    return gk_obj_new_bytes(reinterpret_cast<const uint8_t *>(data), len);
}
GK_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// Both classes share this table. The generic methods reach the stream through its protocol, and
// __enter__ returns the stream itself for use in a with statement.
const gk_rom_map_elem_t stringio_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&gk_stream_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&gk_stream_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&gk_stream_unbuffered_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readlines), GK_ROM_PTR(&gk_stream_unbuffered_readlines_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&gk_stream_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_seek), GK_ROM_PTR(&gk_stream_seek_obj)},
    {GK_ROM_QSTR(GK_QSTR_tell), GK_ROM_PTR(&gk_stream_tell_obj)},
    {GK_ROM_QSTR(GK_QSTR_flush), GK_ROM_PTR(&gk_stream_flush_obj)},
    {GK_ROM_QSTR(GK_QSTR_close), GK_ROM_PTR(&gk_stream_close_obj)},
    {GK_ROM_QSTR(GK_QSTR_getvalue), GK_ROM_PTR(&stringio_getvalue_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&gk_identity_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&gk_stream___exit___obj)},
};
GK_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

constexpr gk_stream_p_t stringio_stream_p = {
    .name = 0,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
    .is_text = true,
};

// The same functions as for StringIO; leaving out is_text makes this a stream of bytes.
constexpr gk_stream_p_t bytesio_stream_p = {
    .name = 0,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
};

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_stringio, GK_QSTR_StringIO, GK_TYPE_FLAG_ITER_IS_STREAM,
    make_new, stringio_make_new,
    print, stringio_print,
    protocol, &stringio_stream_p,
    locals_dict, &stringio_locals_dict);

// Shares its constructor with StringIO; the type recorded in the new object is what
// stringio_getvalue later uses to tell the two apart.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_bytesio, GK_QSTR_BytesIO, GK_TYPE_FLAG_ITER_IS_STREAM,
    make_new, stringio_make_new,
    print, stringio_print,
    protocol, &bytesio_stream_p,
    locals_dict, &stringio_locals_dict);
