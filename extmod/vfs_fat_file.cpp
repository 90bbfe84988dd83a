// File objects over the FAT module and `open` for the mounted volumes.
//
// A file object is a heap record holding the FAT module's FIL; the FIL's
// volume pointer is null once the file is closed (the FAT module clears it),
// which is how every method tells a closed file. Two types share the record:
// "FileIO" moves bytes, "TextIOWrapper" gives str and counts read sizes in
// characters. The FAT module has no buffer per file, so reads and writes go
// straight to it; a line is read a byte at a time. Whether Python may write
// the volume is checked when a writing mode is opened (EROFS); the FAT
// module refuses writes on a protected volume as well.
#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/moderrno.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/translate/translate.h"

gk_obj_t gk_vfs_open(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);

namespace {

// `volume` keeps the volume object alive while the file is open: the FIL's
// own pointer is to the record inside it, which the collector does not count.
struct file_obj_t {
    gk_obj_base_t base;
    gk_obj_t volume;
    FIL fp;
};

extern const gk_obj_type_t type_fileio;
extern const gk_obj_type_t type_textio;

file_obj_t *as_open_file(gk_obj_t self_in) {
    file_obj_t *self = gk_obj_cast<file_obj_t>(self_in);
    if (self->fp.fs == nullptr) {
        gk_raise_ValueError(GK_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

bool is_text(const file_obj_t *self) { return self->base.type == &type_textio; }

void check(FRESULT result) { gk_vfs_fat_check(result); }

// Appends up to `size` bytes to `vstr`; gives the count read.
size_t read_into_vstr(file_obj_t *self, vstr_t *vstr, size_t size) {
    char *dest = vstr_add_len(vstr, size);
    UINT done = 0;
    FRESULT result = f_read(&self->fp, dest, UINT(size), &done);
    vstr->len -= size - done;
    check(result);
    return done;
}

// Bytes still missing to complete the last character of `data`.
size_t utf8_missing(const char *data, size_t len, size_t *chars) {
    size_t count = 0;
    size_t i = 0;
    size_t missing = 0;
    while (i < len) {
        unsigned char lead = static_cast<unsigned char>(data[i]);
        size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        ++count;
        if (i + width > len) {
            missing = i + width - len;
        }
        i += width;
    }
    *chars = count;
    return missing;
}

gk_obj_t finish(file_obj_t *self, vstr_t *vstr) {
    return is_text(self) ? gk_obj_new_str_from_vstr(vstr) : gk_obj_new_bytes_from_vstr(vstr);
}

gk_obj_t file_read(size_t n_args, const gk_obj_t *args) {
    file_obj_t *self = as_open_file(args[0]);
    gk_int_t size = n_args > 1 && args[1] != gk_const_none ? gk_obj_get_int(args[1]) : -1;
    vstr_t vstr;
    if (size < 0) {
        FSIZE_t left = f_size(&self->fp) > f_tell(&self->fp) ? f_size(&self->fp) - f_tell(&self->fp) : 0;
        vstr_init(&vstr, left + 1);
        read_into_vstr(self, &vstr, left);
        return finish(self, &vstr);
    }
    vstr_init(&vstr, size_t(size) + 1);
    if (!is_text(self)) {
        read_into_vstr(self, &vstr, size_t(size));
        return finish(self, &vstr);
    }
    // Text: `size` counts characters, so read until that many are whole.
    size_t want = size_t(size);
    while (want > 0) {
        if (read_into_vstr(self, &vstr, want) == 0) {
            break;
        }
        size_t chars = 0;
        size_t missing = utf8_missing(vstr.buf, vstr.len, &chars);
        want = missing + (chars < size_t(size) ? size_t(size) - chars : 0);
    }
    return finish(self, &vstr);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_read_obj, 1, 2, file_read);

gk_obj_t read_line(file_obj_t *self, gk_int_t limit) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    while (limit < 0 || gk_int_t(vstr.len) < limit) {
        if (read_into_vstr(self, &vstr, 1) == 0 || vstr.buf[vstr.len - 1] == '\n') {
            break;
        }
    }
    return finish(self, &vstr);
}

gk_obj_t file_readline(size_t n_args, const gk_obj_t *args) {
    file_obj_t *self = as_open_file(args[0]);
    gk_int_t limit = n_args > 1 && args[1] != gk_const_none ? gk_obj_get_int(args[1]) : -1;
    return read_line(self, limit);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_readline_obj, 1, 2, file_readline);

gk_obj_t file_readlines(gk_obj_t self_in) {
    file_obj_t *self = as_open_file(self_in);
    gk_obj_t lines = gk_obj_new_list(0, nullptr);
    for (;;) {
        gk_obj_t line = read_line(self, -1);
        if (!gk_obj_is_true(line)) {
            return lines;
        }
        gk_obj_list_append(lines, line);
    }
}
GK_DEFINE_CONST_FUN_OBJ_1(file_readlines_obj, file_readlines);

gk_obj_t file_iternext(gk_obj_t self_in) {
    gk_obj_t line = read_line(as_open_file(self_in), -1);
    return gk_obj_is_true(line) ? line : GK_OBJ_STOP_ITERATION;
}

gk_obj_t file_write(gk_obj_t self_in, gk_obj_t data) {
    file_obj_t *self = as_open_file(self_in);
    gk_buffer_info_t info;
    gk_get_buffer_raise(data, &info, GK_BUFFER_READ);
    UINT done = 0;
    check(f_write(&self->fp, info.buf, UINT(info.len), &done));
    if (done != info.len) {
        gk_raise_OSError(GK_ENOSPC);  // the volume is full
    }
    return GK_OBJ_NEW_SMALL_INT(done);
}
GK_DEFINE_CONST_FUN_OBJ_2(file_write_obj, file_write);

gk_obj_t file_flush(gk_obj_t self_in) {
    check(f_sync(&as_open_file(self_in)->fp));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(file_flush_obj, file_flush);

gk_obj_t file_close(gk_obj_t self_in) {
    file_obj_t *self = gk_obj_cast<file_obj_t>(self_in);
    if (self->fp.fs != nullptr) {
        FRESULT result = f_close(&self->fp);
        self->fp.fs = nullptr;  // closed even when the last write-back failed
        check(result);
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(file_close_obj, file_close);

gk_obj_t file_exit(size_t, const gk_obj_t *args) {
    return file_close(args[0]);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_exit_obj, 4, 4, file_exit);

gk_obj_t file_seek(size_t n_args, const gk_obj_t *args) {
    file_obj_t *self = as_open_file(args[0]);
    long long offset = gk_obj_get_int(args[1]);
    gk_int_t whence = n_args > 2 ? gk_obj_get_int(args[2]) : 0;
    long long base = whence == 1 ? f_tell(&self->fp) : whence == 2 ? f_size(&self->fp) : 0;
    if ((whence < 0 || whence > 2) || base + offset < 0) {
        gk_raise_OSError(GK_EINVAL);
    }
    long long target = base + offset;
    if (target > 0xFFFFFFFFLL) {
        gk_raise_OSError(GK_EINVAL);
    }
    check(f_lseek(&self->fp, FSIZE_t(target)));
    return gk_obj_new_int_from_uint(f_tell(&self->fp));
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_seek_obj, 2, 3, file_seek);

gk_obj_t file_tell(gk_obj_t self_in) {
    return gk_obj_new_int_from_uint(f_tell(&as_open_file(self_in)->fp));
}
GK_DEFINE_CONST_FUN_OBJ_1(file_tell_obj, file_tell);

void file_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t) {
    const gk_obj_type_t *type = gk_obj_get_type(self_in);
    gk_printf(print, "<io.%q %p>", type == &type_textio ? GK_QSTR_TextIOWrapper : GK_QSTR_FileIO,
              GK_OBJ_TO_PTR(self_in));
}

const gk_rom_map_elem_t file_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&file_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&file_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readlines), GK_ROM_PTR(&file_readlines_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&file_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_flush), GK_ROM_PTR(&file_flush_obj)},
    {GK_ROM_QSTR(GK_QSTR_close), GK_ROM_PTR(&file_close_obj)},
    {GK_ROM_QSTR(GK_QSTR_seek), GK_ROM_PTR(&file_seek_obj)},
    {GK_ROM_QSTR(GK_QSTR_tell), GK_ROM_PTR(&file_tell_obj)},
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&file_close_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&gk_identity_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&file_exit_obj)},
};
GK_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

GK_DEFINE_CONST_OBJ_TYPE(type_fileio, GK_QSTR_FileIO, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    print, file_print,
    iter, file_iternext,
    locals_dict, &file_locals_dict);

GK_DEFINE_CONST_OBJ_TYPE(type_textio, GK_QSTR_TextIOWrapper, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    print, file_print,
    iter, file_iternext,
    locals_dict, &file_locals_dict);

[[noreturn]] void raise_bad_mode() {
    gk_raise_msg_varg(&gk_type_ValueError, GK_ERROR_TEXT("Invalid %q"), GK_QSTR_mode);
}

} // namespace

gk_obj_t gk_vfs_fat_open(fs_user_mount_t *volume, const char *path, gk_obj_t mode_obj, gk_obj_t name) {
    const char *mode = mode_obj == GK_OBJ_NULL ? "r" : gk_obj_str_get_str(mode_obj);
    BYTE flags = 0;
    int kinds = 0;
    int pluses = 0;
    int kind_chars = 0;
    bool text = true;
    bool append = false;
    for (const char *c = mode; *c; ++c) {
        switch (*c) {
            case 'r': flags |= FA_READ; ++kinds; break;
            case 'w': flags |= FA_WRITE | FA_CREATE_ALWAYS; ++kinds; break;
            case 'x': flags |= FA_WRITE | FA_CREATE_NEW; ++kinds; break;
            case 'a': flags |= FA_WRITE | FA_OPEN_ALWAYS; append = true; ++kinds; break;
            case '+': flags |= FA_READ | FA_WRITE; ++pluses; break;
            case 'b': text = false; ++kind_chars; break;
            case 't': text = true; ++kind_chars; break;
            default: raise_bad_mode();
        }
    }
    if (kinds != 1 || pluses > 1 || kind_chars > 1) {
        raise_bad_mode();
    }
    if (volume->fatfs.fs_type == 0) {
        gk_raise_OSError(GK_ENODEV);
    }
    if (flags & FA_WRITE) {
        gk_vfs_fat_check_writable(volume);
    }
    // With a finaliser, so a file left open is closed (and written back)
    // when it is collected, at the latest at the end of the run.
    file_obj_t *file = gk_obj_malloc_with_finaliser(file_obj_t, text ? &type_textio : &type_fileio);
    file->volume = GK_OBJ_FROM_PTR(volume);
    FRESULT result = f_open(&volume->fatfs, &file->fp, path, flags);
    if (result != FR_OK) {
        file->fp.fs = nullptr;  // nothing for the finaliser to close
        gk_raise_OSError_errno_str(fresult_to_errno(result), name);
    }
    if (append) {
        result = f_lseek(&file->fp, f_size(&file->fp));
        if (result != FR_OK) {
            f_close(&file->fp);
            gk_raise_OSError(fresult_to_errno(result));
        }
    }
    return GK_OBJ_FROM_PTR(file);
}

// open(file, mode="r", buffering=-1, encoding=None): buffering and encoding
// are accepted and ignored.
gk_obj_t gk_vfs_open(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    gk_obj_t path_obj = n_args > 0 ? args[0] : GK_OBJ_NULL;
    gk_obj_t mode_obj = n_args > 1 ? args[1] : GK_OBJ_NULL;
    if (n_args > 4) {
        gk_raise_TypeError(GK_ERROR_TEXT("function takes at most 4 arguments"));
    }
    if (kw_args != nullptr) {
        for (size_t i = 0; i < kw_args->alloc; ++i) {
            if (!gk_map_slot_is_filled(kw_args, i)) {
                continue;
            }
            qstr name = GK_OBJ_QSTR_VALUE(kw_args->table[i].key);
            if (name == GK_QSTR_file) {
                path_obj = kw_args->table[i].value;
            } else if (name == GK_QSTR_mode) {
                mode_obj = kw_args->table[i].value;
            } else if (name != GK_QSTR_buffering && name != GK_QSTR_encoding) {
                gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
            }
        }
    }
    if (path_obj == GK_OBJ_NULL) {
        gk_raise_TypeError(GK_ERROR_TEXT("function missing required positional argument #1"));
    }
    const char *inner = nullptr;
    fs_user_mount_t *volume = filesystem_for_path(gk_vfs_path_text(path_obj), &inner);
    if (volume == nullptr) {
        gk_raise_OSError(GK_ENODEV);
    }
    return gk_vfs_fat_open(volume, inner, mode_obj, path_obj);
}
