// Paths made absolute and plain, and the current directory.
//
// Every path the file system is given is first made absolute and plain
// (gk_vfs_absolute_path): relative to the current directory, with "." and
// empty segments dropped and ".." taking the segment before it away, so that
// "/sd/../x" means /x everywhere and a relative path finds a mount as its
// absolute form would. Only then is the mount that holds it looked up. The
// current directory is a mount (vfs_cur) and the FAT module's own directory
// inside that volume; its absolute text is the mount path joined with it.
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gkstate.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

fs_user_mount_t *volume_of(const gk_vfs_mount_t *mount) { return reinterpret_cast<fs_user_mount_t *>(mount->obj); }

// Whether `path` is already absolute and plain.
bool is_plain_absolute(const char *path) {
    if (path[0] != '/') {
        return false;
    }
    if (path[1] == 0) {
        return true;
    }
    for (const char *segment = path + 1;;) {
        const char *end = strchr(segment, '/');
        size_t length = end ? size_t(end - segment) : strlen(segment);
        if (length == 0 || (segment[0] == '.' && (length == 1 || (length == 2 && segment[1] == '.')))) {
            return false;
        }
        if (!end) {
            return true;
        }
        segment = end + 1;
    }
}

// Appends `path` to `out` (which holds "/" or an absolute path without a
// trailing "/"), one segment at a time.
void append_segments(vstr_t *out, const char *path) {
    while (*path) {
        const char *end = strchr(path, '/');
        size_t length = end ? size_t(end - path) : strlen(path);
        if (length == 2 && path[0] == '.' && path[1] == '.') {
            while (out->len > 1 && out->buf[out->len - 1] != '/') {
                --out->len;
            }
            if (out->len > 1) {
                --out->len;  // the "/" before the dropped segment
            }
        } else if (length > 0 && !(length == 1 && path[0] == '.')) {
            if (out->len > 1) {
                vstr_add_byte(out, '/');
            }
            vstr_add_strn(out, path, length);
        }
        path += length + (end ? 1 : 0);
    }
}

// The FAT module's current directory of `volume` ("/" or "/a/b").
void add_volume_cwd(vstr_t *out, fs_user_mount_t *volume) {
    for (size_t size = 128;; size *= 2) {
        char *buffer = m_new(char, size);
        FRESULT result = f_getcwd(&volume->fatfs, buffer, UINT(size));
        if (result == FR_OK) {
            append_segments(out, buffer);
            m_del(char, buffer, size);
            return;
        }
        m_del(char, buffer, size);
        if (result != FR_NOT_ENOUGH_CORE || size >= 4096) {
            gk_raise_OSError(fresult_to_errno(result));
        }
    }
}

void add_cwd(vstr_t *out) {
    vstr_add_byte(out, '/');
    gk_vfs_mount_t *mount = GK_STATE_VM(vfs_cur);
    if (mount == nullptr) {
        return;
    }
    append_segments(out, mount->str);
    fs_user_mount_t *volume = volume_of(mount);
    if (volume->fatfs.fs_type != 0) {
        add_volume_cwd(out, volume);
    }
}

}  // namespace

const char *gk_vfs_absolute_path(const char *path) {
    if (is_plain_absolute(path)) {
        return path;
    }
    vstr_t out;
    vstr_init(&out, 32);
    if (path[0] == '/') {
        vstr_add_byte(&out, '/');
    } else {
        add_cwd(&out);
    }
    append_segments(&out, path);
    return vstr_null_terminated_str(&out);
}

const char *gk_vfs_path_text(gk_obj_t path) {
    size_t length;
    const char *text = gk_obj_str_get_data(path, &length);
    if (memchr(text, 0, length) != nullptr) {
        gk_raise_ValueError(GK_ERROR_TEXT("embedded null byte"));
    }
    return text;
}

gk_obj_t gk_vfs_getcwd() {
    vstr_t out;
    vstr_init(&out, 32);
    add_cwd(&out);
    return gk_obj_new_str_from_vstr(&out);
}

void gk_vfs_chdir(const char *path) {
    const char *absolute = gk_vfs_absolute_path(path);
    const char *inner = nullptr;
    gk_vfs_mount_t *mount = gk_vfs_lookup_path(absolute, &inner);
    if (mount == GK_VFS_ROOT) {
        // The root itself: the directory of the mount that serves "/".
        mount = GK_VFS_NONE;
        for (gk_vfs_mount_t *m = GK_STATE_VM(vfs_mount_table); m; m = m->next) {
            if (m->len == 1) {
                mount = m;
                break;
            }
        }
        inner = "/";
    }
    if (mount == GK_VFS_NONE) {
        if (strcmp(absolute, "/") == 0) {
            GK_STATE_VM(vfs_cur) = nullptr;  // nothing mounted: the root is all there is
            return;
        }
        gk_raise_OSError(GK_ENOENT);
    }
    fs_user_mount_t *volume = volume_of(mount);
    if (volume->fatfs.fs_type == 0) {
        gk_raise_OSError(GK_ENODEV);
    }
    FRESULT result = f_chdir(&volume->fatfs, inner);
    if (result != FR_OK) {
        gk_raise_OSError(fresult_to_errno(result));
    }
    // There is one current directory: the volume left behind goes back to
    // its root, so none of its directories stays held as current (which
    // would keep it from being removed).
    gk_vfs_mount_t *previous = GK_STATE_VM(vfs_cur);
    if (previous != nullptr && previous != mount && volume_of(previous) != volume &&
        volume_of(previous)->fatfs.fs_type != 0) {
        f_chdir(&volume_of(previous)->fatfs, "/");
    }
    GK_STATE_VM(vfs_cur) = mount;
}
