// File objects over the FAT module and `open` for the mounted volumes.
//
// A file object is a heap record holding the FAT module's FIL; the FIL's
// volume pointer is null once the file is closed (the FAT module clears it),
// which is how every method tells a closed file. Two types share the record:
// "FileIO" moves bytes, "TextIOWrapper" gives str and counts read sizes in
// characters. Both offer the stream protocol, and their methods are the
// generic stream methods (py/stream.h). The FAT module has no buffer per
// file, so reads and writes go straight to it. Whether Python may write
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
#include "py/stream.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/translate/translate.h"

// Gives Python its `open` and the file objects behind it. gk_vfs_open turns the mode string into
// FAT flags, finds the volume, and allocates one record whose type pointer settles for good
// whether the file is text or bytes. The reading, writing and seeking methods first pass through
// as_open_file, then call the FAT module and let check turn a failed result into an OSError. Reads
// gather bytes in a vstr and meet in finish, which builds the str or bytes. They all share the one
// position in the FIL. Explicit close, leaving a `with` block and finalisation all end in
// file_close, which accepts a file that is already closed.
gk_obj_t gk_vfs_open(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);

namespace {

// `volume` keeps the volume object alive while the file is open: the FIL's
// own pointer is to the record inside it, which the collector does not count.
struct file_obj_t {
    gk_obj_base_t base;
    gk_obj_t volume;
    FIL fp;
};

// Declared ahead of their definitions because is_text compares against the address of type_textio,
// while the definitions need the method table further down.
extern const gk_obj_type_t type_fileio;
extern const gk_obj_type_t type_textio;

file_obj_t *as_open_file(gk_obj_t self_in) {
    file_obj_t *self = gk_obj_cast<file_obj_t>(self_in);
    if (self->fp.fs == nullptr) {
        gk_raise_ValueError(GK_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// The stream protocol: bytes straight to and from the FAT module.

// A FAT module failure as a stream error.
gk_uint_t stream_error(FRESULT result, int *errcode) {
    *errcode = fresult_to_errno(result);
    return GK_STREAM_ERROR;
}

gk_uint_t file_stream_read(gk_obj_t self_in, void *buf, gk_uint_t size, int *errcode) {
    file_obj_t *self = as_open_file(self_in);
    UINT done = 0;
    FRESULT result = f_read(&self->fp, buf, UINT(size), &done);
    if (result != FR_OK) {
        return stream_error(result, errcode);
    }
    return done;
}

gk_uint_t file_stream_write(gk_obj_t self_in, const void *buf, gk_uint_t size, int *errcode) {
    file_obj_t *self = as_open_file(self_in);
    UINT done = 0;
    FRESULT result = f_write(&self->fp, buf, UINT(size), &done);
    if (result != FR_OK) {
        return stream_error(result, errcode);
    }
    if (done != size) {
        *errcode = GK_ENOSPC;  // the volume is full
        return GK_STREAM_ERROR;
    }
    return done;
}

gk_uint_t file_stream_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    file_obj_t *self = gk_obj_cast<file_obj_t>(self_in);
    if (request == GK_STREAM_CLOSE) {
        // Once: a second close does nothing. The file counts as closed even
        // when its last write-back failed.
        if (self->fp.fs != nullptr) {
            FRESULT result = f_close(&self->fp);
            self->fp.fs = nullptr;
            if (result != FR_OK) {
                return stream_error(result, errcode);
            }
        }
        return 0;
    }
    if (request == GK_STREAM_POLL) {
        // A file is always ready, as on other systems; a closed one answers
        // "invalid" rather than raising, so a poll set reports it.
        if (self->fp.fs == nullptr) {
            return GK_STREAM_POLL_NVAL;
        }
        return arg & (GK_STREAM_POLL_RD | GK_STREAM_POLL_WR);
    }
    as_open_file(self_in);
    if (request == GK_STREAM_FLUSH) {
        FRESULT result = f_sync(&self->fp);
        if (result != FR_OK) {
            return stream_error(result, errcode);
        }
        return 0;
    }
    if (request == GK_STREAM_SEEK) {
        gk_stream_seek_t *seek = reinterpret_cast<gk_stream_seek_t *>(arg);
        long long base = seek->whence == 1 ? f_tell(&self->fp) : seek->whence == 2 ? f_size(&self->fp) : 0;
        long long target = base + seek->offset;
        if (seek->whence < 0 || seek->whence > 2 || target < 0 || target > 0xFFFFFFFFLL) {
            *errcode = GK_EINVAL;
            return GK_STREAM_ERROR;
        }
        (void)f_lseek(&self->fp, FSIZE_t(target));
        seek->offset = f_tell(&self->fp);
        return 0;
    }
    *errcode = GK_EINVAL;
    return GK_STREAM_ERROR;
}

// Closing when collected: errors have nowhere to go.
gk_obj_t file_del(gk_obj_t self_in) {
    int errcode;
    file_stream_ioctl(self_in, GK_STREAM_CLOSE, 0, &errcode);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

void file_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t) {
    const gk_obj_type_t *type = gk_obj_get_type(self_in);
    gk_printf(print, "<io.%q %p>", type == &type_textio ? GK_QSTR_TextIOWrapper : GK_QSTR_FileIO,
              GK_OBJ_TO_PTR(self_in));
}

const gk_rom_map_elem_t file_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&gk_stream_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&gk_stream_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&gk_stream_unbuffered_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readlines), GK_ROM_PTR(&gk_stream_unbuffered_readlines_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&gk_stream_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_flush), GK_ROM_PTR(&gk_stream_flush_obj)},
    {GK_ROM_QSTR(GK_QSTR_close), GK_ROM_PTR(&gk_stream_close_obj)},
    {GK_ROM_QSTR(GK_QSTR_seek), GK_ROM_PTR(&gk_stream_seek_obj)},
    {GK_ROM_QSTR(GK_QSTR_tell), GK_ROM_PTR(&gk_stream_tell_obj)},
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&file_del_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&gk_identity_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&gk_stream___exit___obj)},
};
GK_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

constexpr gk_stream_p_t fileio_stream_p = {
    .name = 0,
    .read = file_stream_read,
    .write = file_stream_write,
    .ioctl = file_stream_ioctl,
};

constexpr gk_stream_p_t textio_stream_p = {
    .name = 0,
    .read = file_stream_read,
    .write = file_stream_write,
    .ioctl = file_stream_ioctl,
    .is_text = true,
};

GK_DEFINE_CONST_OBJ_TYPE(type_fileio, GK_QSTR_FileIO, GK_TYPE_FLAG_ITER_IS_STREAM,
    print, file_print,
    protocol, &fileio_stream_p,
    locals_dict, &file_locals_dict);

GK_DEFINE_CONST_OBJ_TYPE(type_textio, GK_QSTR_TextIOWrapper, GK_TYPE_FLAG_ITER_IS_STREAM,
    print, file_print,
    protocol, &textio_stream_p,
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
