// Block-device access for the FAT glue: a native device keeps its function
// in word 0 and its context in word 1 of each method's five words; a device
// that is a Python object is served by vfs_blockdev_object.cpp.

#include "extmod/vfs.h"
#include "py/moderrno.h"

void gk_vfs_blockdev_init_native(gk_vfs_blockdev_t *device, void *self, gk_vfs_native_readblocks_t read,
                                 gk_vfs_native_writeblocks_t write, gk_vfs_native_ioctl_t ioctl) {
    device->flags |= GK_BLOCKDEV_FLAG_NATIVE;
    device->readblocks[0] = reinterpret_cast<gk_obj_t>(read);
    device->readblocks[1] = reinterpret_cast<gk_obj_t>(self);
    device->writeblocks[0] = reinterpret_cast<gk_obj_t>(write);
    device->writeblocks[1] = reinterpret_cast<gk_obj_t>(self);
    device->u[0] = reinterpret_cast<gk_obj_t>(ioctl);
    device->u[1] = reinterpret_cast<gk_obj_t>(self);
    if (ioctl) {
        device->flags |= GK_BLOCKDEV_FLAG_HAVE_IOCTL;
    }
}

int gk_vfs_blockdev_read(gk_vfs_blockdev_t *device, uint32_t block, uint32_t count, uint8_t *buffer) {
    if (device->flags & GK_BLOCKDEV_FLAG_NATIVE) {
        auto read = reinterpret_cast<gk_vfs_native_readblocks_t>(device->readblocks[0]);
        return read(reinterpret_cast<void *>(device->readblocks[1]), buffer, block, count) == 0 ? 0 : -GK_EIO;
    }
    return gk_vfs_blockdev_object_transfer(device, device->readblocks, block, count, buffer);
}

int gk_vfs_blockdev_write(gk_vfs_blockdev_t *device, uint32_t block, uint32_t count, const uint8_t *buffer) {
    if (device->writeblocks[0] == GK_OBJ_NULL) {
        return -GK_EROFS;
    }
    if (device->flags & GK_BLOCKDEV_FLAG_NATIVE) {
        auto write = reinterpret_cast<gk_vfs_native_writeblocks_t>(device->writeblocks[0]);
        return write(reinterpret_cast<void *>(device->writeblocks[1]), buffer, block, count) == 0 ? 0 : -GK_EIO;
    }
    // The device only reads the buffer; the bytearray type cannot say so.
    return gk_vfs_blockdev_object_transfer(device, device->writeblocks, block, count, const_cast<uint8_t *>(buffer));
}

bool gk_vfs_blockdev_ioctl(gk_vfs_blockdev_t *device, size_t command, size_t argument, int32_t *out) {
    *out = 0;
    if (!(device->flags & GK_BLOCKDEV_FLAG_NATIVE)) {
        return gk_vfs_blockdev_object_ioctl(device, command, argument, out);
    }
    if (!(device->flags & GK_BLOCKDEV_FLAG_HAVE_IOCTL)) {
        return false;
    }
    auto ioctl = reinterpret_cast<gk_vfs_native_ioctl_t>(device->u[0]);
    return ioctl(reinterpret_cast<void *>(device->u[1]), command, argument, out);
}
