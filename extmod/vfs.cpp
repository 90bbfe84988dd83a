// Path resolution over the mount table (the part of the virtual file system
// that needs no interpreter objects).
#include "extmod/vfs.h"

#include <cstring>

#include "py/gkstate.h"

gk_vfs_mount_t *gk_vfs_lookup_path(const char *path, const char **path_out) {
    const char *rest = path;
    if (*rest == '/') {
        ++rest;
    } else if (GK_STATE_VM(vfs_cur)) {
        // The FAT module keeps the current directory within the volume.
        *path_out = path;
        return GK_STATE_VM(vfs_cur);
    }
    if (*rest == 0) {
        *path_out = path;
        return GK_VFS_ROOT;
    }
    for (gk_vfs_mount_t *mount = GK_STATE_VM(vfs_mount_table); mount; mount = mount->next) {
        if (mount->len == 1) {
            *path_out = path;  // the root mount takes every path, whole
            return mount;
        }
        size_t name_length = mount->len - 1;
        if (mount->len > 1 && strncmp(rest, mount->str + 1, name_length) == 0 &&
            (rest[name_length] == '/' || rest[name_length] == 0)) {
            *path_out = rest[name_length] ? rest + name_length : "/";
            return mount;
        }
    }
    return GK_VFS_NONE;
}

