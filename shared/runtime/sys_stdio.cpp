// The console stream objects sys.stdin, sys.stdout and sys.stderr, and the
// print sink that writes through sys.stdout.
//
// Three constant objects of one type, told apart by their descriptor: 0 reads
// the console, 1 and 2 write it. Reads take bytes one at a time from the
// console's blocking receive (which runs background work and raises a pending
// interrupt), turning each "\r" into "\n"; writes go through the cooked
// conversion and always report the whole length. Using a descriptor the wrong
// way round fails with EPERM. They also offer the stream protocol (a text
// stream) with the same rules, for code that takes any stream. Nothing here
// holds state, so the objects are constant and survive every interpreter
// instance.
#include "shared/runtime/sys_stdio.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/console_hooks.h"

namespace {

constexpr int EPERM_ = 1;
constexpr int EINVAL_ = 22;
// End of input typed on the console: ends a read, readline or readlines
// that has no size limit (the byte itself is not returned).
constexpr int CONSOLE_EOF = 4;

using sys_stdio_obj_t = gk_sys_stdio_obj_t;

const sys_stdio_obj_t *as_stdio(gk_obj_t o) { return static_cast<const sys_stdio_obj_t *>(GK_OBJ_TO_PTR(o)); }

const sys_stdio_obj_t *readable(gk_obj_t o) {
    const sys_stdio_obj_t *self = as_stdio(o);
    if (self->fd != 0) {
        gk_raise_OSError(EPERM_);
    }
    return self;
}

int read_console_byte() {
    int c = gk_hal_stdin_rx_chr();
    return c == '\r' ? '\n' : c;
}

void stdio_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t) {
    gk_printf(print, "<io.%s %d>", "TextIOWrapper", as_stdio(self_in)->fd);
}

// read([size]): exactly size bytes; without a size (or a negative one) up to
// the console's end-of-input byte.
gk_obj_t stdio_read(size_t n_args, const gk_obj_t *args) {
    readable(args[0]);
    gk_int_t size = n_args > 1 && args[1] != gk_const_none ? gk_obj_get_int(args[1]) : -1;
    vstr_t vstr;
    // Grown as bytes arrive, so a large request is not reserved up front.
    vstr_init(&vstr, size > 0 && size < 64 ? static_cast<size_t>(size) : 64);
    for (gk_int_t i = 0; size < 0 || i < size; ++i) {
        int c = read_console_byte();
        if (size < 0 && c == CONSOLE_EOF) {
            break;
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(c));
    }
    return gk_obj_new_str_from_vstr(&vstr);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_read_obj, 1, 2, stdio_read);

// readinto(buf[, size]): fills the buffer (or its first size bytes).
gk_obj_t stdio_readinto(size_t n_args, const gk_obj_t *args) {
    readable(args[0]);
    gk_buffer_info_t info;
    gk_get_buffer_raise(args[1], &info, GK_BUFFER_WRITE);
    size_t n = info.len;
    if (n_args > 2) {
        gk_int_t want = gk_obj_get_int(args[2]);
        if (want >= 0 && static_cast<size_t>(want) < n) {
            n = static_cast<size_t>(want);
        }
    }
    uint8_t *buf = static_cast<uint8_t *>(info.buf);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = static_cast<uint8_t>(read_console_byte());
    }
    return GK_OBJ_NEW_SMALL_INT(static_cast<gk_int_t>(n));
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_readinto_obj, 2, 3, stdio_readinto);

// One line with its "\n", or up to end of input; empty at end of input.
gk_obj_t read_line(gk_int_t limit) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    while (limit < 0 || static_cast<gk_int_t>(vstr.len) < limit) {
        int c = read_console_byte();
        if (c == CONSOLE_EOF) {
            break;
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(c));
        if (c == '\n') {
            break;
        }
    }
    return gk_obj_new_str_from_vstr(&vstr);
}

gk_obj_t stdio_readline(size_t n_args, const gk_obj_t *args) {
    readable(args[0]);
    gk_int_t limit = n_args > 1 && args[1] != gk_const_none ? gk_obj_get_int(args[1]) : -1;
    return read_line(limit);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_readline_obj, 1, 2, stdio_readline);

// readlines(): every line up to end of input.
gk_obj_t stdio_readlines(gk_obj_t self_in) {
    readable(self_in);
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    for (;;) {
        gk_obj_t line = read_line(-1);
        size_t len;
        const char *text = gk_obj_str_get_data(line, &len);
        if (len == 0) {
            return list;
        }
        gk_obj_list_append(list, line);
        if (text[len - 1] != '\n') {
            return list;
        }
    }
}
GK_DEFINE_CONST_FUN_OBJ_1(stdio_readlines_obj, stdio_readlines);

// write(text): a str or any readable buffer; the whole length is reported.
gk_obj_t stdio_write(gk_obj_t self_in, gk_obj_t data) {
    if (as_stdio(self_in)->fd == 0) {
        gk_raise_OSError(EPERM_);
    }
    gk_buffer_info_t info;
    gk_get_buffer_raise(data, &info, GK_BUFFER_READ);
    gk_hal_stdout_tx_strn_cooked(static_cast<const char *>(info.buf), info.len);
    return GK_OBJ_NEW_SMALL_INT(static_cast<gk_int_t>(info.len));
}
GK_DEFINE_CONST_FUN_OBJ_2(stdio_write_obj, stdio_write);

// Closing the console is accepted and changes nothing.
gk_obj_t stdio_close(gk_obj_t self_in) { return self_in; }
GK_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

gk_obj_t stdio_enter(gk_obj_t self_in) { return self_in; }
GK_DEFINE_CONST_FUN_OBJ_1(stdio_enter_obj, stdio_enter);

gk_obj_t stdio_exit(size_t, const gk_obj_t *args) { return stdio_close(args[0]); }
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_exit_obj, 4, 4, stdio_exit);

const gk_rom_map_elem_t stdio_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&stdio_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&stdio_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&stdio_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readlines), GK_ROM_PTR(&stdio_readlines_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&stdio_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_close), GK_ROM_PTR(&stdio_close_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&stdio_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&stdio_exit_obj)},
};
GK_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);


void stdout_print_strn(void *, const char *str, size_t len) { gk_hal_stdout_tx_strn_cooked(str, len); }

// The stream protocol, for code that writes or reads any stream (print's
// file=, the serialisers): exactly `size` bytes in, everything out.
gk_uint_t stdio_stream_read(gk_obj_t self_in, void *buf, gk_uint_t size, int *errcode) {
    if (as_stdio(self_in)->fd != 0) {
        *errcode = EPERM_;
        return GK_STREAM_ERROR;
    }
    uint8_t *out = static_cast<uint8_t *>(buf);
    for (gk_uint_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(read_console_byte());
    }
    return size;
}

gk_uint_t stdio_stream_write(gk_obj_t self_in, const void *buf, gk_uint_t size, int *errcode) {
    if (as_stdio(self_in)->fd == 0) {
        *errcode = EPERM_;
        return GK_STREAM_ERROR;
    }
    gk_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

} // namespace

static_assert(gk_uint_t(GK_SYS_STDIO_IOCTL_POLL) == gk_uint_t(GK_STREAM_POLL) &&
              gk_uint_t(GK_SYS_STDIO_IOCTL_CLOSE) == gk_uint_t(GK_STREAM_CLOSE));

namespace {
constexpr gk_stream_p_t stdio_stream_p = {
    .name = 0,
    .read = stdio_stream_read,
    .write = stdio_stream_write,
    .ioctl = gk_sys_stdio_ioctl,
    .is_text = true,
};

GK_DEFINE_CONST_OBJ_TYPE(gk_type_sys_stdio, GK_QSTR_TextIOWrapper, GK_TYPE_FLAG_NONE,
    print, stdio_print,
    protocol, &stdio_stream_p,
    locals_dict, &stdio_locals_dict);
} // namespace

extern const gk_sys_stdio_obj_t gk_sys_stdin_obj = {{&gk_type_sys_stdio}, 0};
extern const gk_sys_stdio_obj_t gk_sys_stdout_obj = {{&gk_type_sys_stdio}, 1};
extern const gk_sys_stdio_obj_t gk_sys_stderr_obj = {{&gk_type_sys_stdio}, 2};

gk_uint_t gk_sys_stdio_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    // sys.stdin is only ever readable, sys.stdout and sys.stderr writable.
    uintptr_t direction = as_stdio(self_in)->fd == 0 ? GK_STREAM_POLL_RD : GK_STREAM_POLL_WR;
    switch (request) {
        case GK_SYS_STDIO_IOCTL_POLL: return gk_hal_stdio_poll(arg & direction);
        case GK_SYS_STDIO_IOCTL_CLOSE: return 0;
        default: *errcode = EINVAL_; return static_cast<gk_uint_t>(-1);
    }
}

extern const gk_print_t gk_sys_stdout_print = {nullptr, stdout_print_strn};
