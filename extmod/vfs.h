// The virtual file system's records: mount points and block devices.
//
// Mounts form a singly linked list whose head is GK_STATE_VM(vfs_mount_table);
// new mounts go to the head, so a later mount is found before the root mount
// "/". GK_STATE_VM(vfs_cur) is the mount holding the current directory, or
// null. A mount path is absolute with no trailing "/" (the root is "/"), and
// `len` is its length; a record whose `len` is 0 is not in use.
//
// A block device is either native (the functions and their context pointer
// sit in the method words, GK_BLOCKDEV_FLAG_NATIVE) or a Python object whose
// bound methods sit there. Its flags also carry who may write the volume on
// it: Python or the USB host (see filesystem_is_writable_by_python).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct gk_vfs_mount_t {
    const char *str;
    size_t len;
    gk_obj_t obj;
    gk_vfs_mount_t *next;
};

// Results of path resolution besides a mount record.
#define GK_VFS_ROOT (static_cast<gk_vfs_mount_t *>(nullptr))
#define GK_VFS_NONE (reinterpret_cast<gk_vfs_mount_t *>(uintptr_t{1}))

// The mount that holds `path`, GK_VFS_ROOT for the root of the file system
// itself ("/"), or GK_VFS_NONE when no mount holds it. `path_out` is the path
// within the mount: the whole path for the root mount and for a relative path
// (which stays in the current mount), else what follows the mount path ("/"
// when nothing does).
gk_vfs_mount_t *gk_vfs_lookup_path(const char *path, const char **path_out);

// `path` made absolute from the current directory, with "." and empty
// segments dropped and each ".." taking the segment before it away ("/.." is
// "/"), and no trailing "/" but for "/" itself. A path already in that form
// comes back as it is, without allocating; otherwise the result is a new
// heap string. Raises OSError when the current directory cannot be read.
const char *gk_vfs_absolute_path(const char *path);
// The text of a path argument (str or bytes); ValueError when it holds a NUL
// byte, which would end the path early and name another file.
const char *gk_vfs_path_text(gk_obj_t path);
// The current directory as an absolute path (str); "/" with nothing mounted.
gk_obj_t gk_vfs_getcwd();
// Makes `path` the current directory: OSError when it is not a directory on
// a mounted volume.
void gk_vfs_chdir(const char *path);

enum : uint16_t {
    GK_BLOCKDEV_FLAG_NATIVE = 0x0001,
    GK_BLOCKDEV_FLAG_FREE_OBJ = 0x0002,
    GK_BLOCKDEV_FLAG_HAVE_IOCTL = 0x0004,
    GK_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x0008,
    GK_BLOCKDEV_FLAG_USB_WRITABLE = 0x0010,
    GK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x0020,
    GK_BLOCKDEV_FLAG_LOCKED = 0x0040,
    GK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x0080,
};

enum : size_t {
    GK_BLOCKDEV_IOCTL_INIT = 1,
    GK_BLOCKDEV_IOCTL_DEINIT = 2,
    GK_BLOCKDEV_IOCTL_SYNC = 3,
    GK_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    GK_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    GK_BLOCKDEV_IOCTL_BLOCK_ERASE = 6,
};

// Native device functions. Read and write return 0 on success, non-zero on
// failure; ioctl returns whether it handled `command` and, if so, its answer
// in `out`.
typedef int (*gk_vfs_native_readblocks_t)(void *self, uint8_t *dest, uint32_t block, uint32_t count);
typedef int (*gk_vfs_native_writeblocks_t)(void *self, const uint8_t *src, uint32_t block, uint32_t count);
typedef bool (*gk_vfs_native_ioctl_t)(void *self, size_t command, size_t argument, int32_t *out);

// Five words per method: for a native device word 0 is the function and word
// 1 its context; for an object device the bound method and room for its
// arguments. `u` holds the ioctl method, or (without one) sync and count.
struct gk_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    gk_obj_t readblocks[5];
    gk_obj_t writeblocks[5];
    gk_obj_t u[5];
};

// Object device set-up: loads the methods of `object` into `device`;
// AttributeError when it has no readblocks, or neither ioctl nor count.
void gk_vfs_blockdev_init(gk_vfs_blockdev_t *device, gk_obj_t object);
// Native device set-up: fills the method words of `device`.
void gk_vfs_blockdev_init_native(gk_vfs_blockdev_t *device, void *self, gk_vfs_native_readblocks_t read,
                                 gk_vfs_native_writeblocks_t write, gk_vfs_native_ioctl_t ioctl);
// Block transfers and control through the device; none of them raises. Read
// and write give 0 or a negative errno (-EIO, or -EROFS for a device without
// a write function; an object device's result: None or True 0, False -EIO,
// a positive number -EINVAL, others as they are); ioctl gives true with the
// answer in `out`, or false when not handled.
int gk_vfs_blockdev_read(gk_vfs_blockdev_t *device, uint32_t block, uint32_t count, uint8_t *buffer);
int gk_vfs_blockdev_write(gk_vfs_blockdev_t *device, uint32_t block, uint32_t count, const uint8_t *buffer);
bool gk_vfs_blockdev_ioctl(gk_vfs_blockdev_t *device, size_t command, size_t argument, int32_t *out);
// The same for an object device (vfs_blockdev_object.cpp): readblocks or
// writeblocks (`method`) over `count` blocks at `buffer`, and ioctl.
int gk_vfs_blockdev_object_transfer(gk_vfs_blockdev_t *device, gk_obj_t *method, uint32_t block, uint32_t count,
                                    uint8_t *buffer);
bool gk_vfs_blockdev_object_ioctl(gk_vfs_blockdev_t *device, size_t command, size_t argument, int32_t *out);
