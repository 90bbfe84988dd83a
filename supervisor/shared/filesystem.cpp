// The internal drive: one static volume record and one static mount record.
//
// The mount record's `len` is 0 until the drive has been mounted, and
// filesystem_present() tests exactly that. Once mounted it stays at the head
// of the mount table for the life of the firmware (Python's own mounts go in
// front of it and are dropped between runs).
//
// When to format. A drive that does not mount is formatted when force_create
// asks for it (erase_filesystem), or when creation is allowed and the drive's
// first block is still erased flash (a new board, or a format that a power cut
// stopped before it wrote the boot sector, which the FAT module writes last).
// A drive whose first block holds anything else is never formatted on its own:
// its files may still be there, and wiping them because one start failed to
// read them would lose them for good. The board then comes up in safe mode
// with the drive missing (the host sees no medium), and the user decides:
// storage.erase_filesystem() at the safe mode's prompt starts it over.
#include "supervisor/shared/filesystem.h"

#include <cstring>

#include "py/gkstate.h"
#include "supervisor/shared/internal_flash.h"

namespace {

fs_user_mount_t _korvane_usermount;
gk_vfs_mount_t _korvane_vfs;

constexpr char korvane_label[] = "KORVANE";
constexpr char default_code[] = "print(\"Hello World!\")\n";
static_assert(sizeof default_code - 1 == 22);

void make_empty_file(FATFS *fs, const char *path) {
    FIL file;
    if (f_open(fs, &file, path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_close(&file);
    }
}

bool first_block_erased() {
    static uint8_t block[512];
    if (supervisor_flash_read_blocks(block, 0, 1) != 0) {
        return false;
    }
    for (uint8_t byte : block) {
        if (byte != 0xFF) {
            return false;
        }
    }
    return true;
}

bool create_drive(FATFS *fs) {
    static uint8_t work[FF_SECTOR_SIZE];
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof work) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    if (f_setlabel(fs, korvane_label) != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    make_empty_file(fs, "/.fseventsd/no_log");
    make_empty_file(fs, "/.metadata_never_index");
    make_empty_file(fs, "/.Trashes");
    make_empty_file(fs, "/.Trash-1000");
    make_empty_file(fs, "/settings.toml");
    kr_fat_write_file("/code.py", default_code, sizeof default_code - 1);
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

}  // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *volume = &_korvane_usermount;
    volume->blockdev.flags = 0;
    supervisor_flash_init_vfs(volume);
    _korvane_vfs.len = 0;

    FRESULT result = f_mount(&volume->fatfs);
    bool ok = true;
    if (force_create || (result == FR_NO_FILESYSTEM && create_allowed && first_block_erased())) {
        ok = create_drive(&volume->fatfs);
    } else if (result != FR_OK) {
        ok = false;
    }
    if (!ok) {
        volume->fatfs.fs_type = 0;
        return false;
    }

    _korvane_vfs.str = "/";
    _korvane_vfs.len = 1;
    _korvane_vfs.obj = reinterpret_cast<gk_obj_t>(volume);
    _korvane_vfs.next = nullptr;
    GK_STATE_VM(vfs_mount_table) = &_korvane_vfs;
    GK_STATE_VM(vfs_cur) = &_korvane_vfs;
    return true;
}

void filesystem_flush() {
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present() { return _korvane_vfs.len > 0; }

fs_user_mount_t *filesystem_korvane() { return filesystem_present() ? &_korvane_usermount : nullptr; }

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    path = gk_vfs_absolute_path(path);
    gk_vfs_mount_t *mount = gk_vfs_lookup_path(path, path_under_mount);
    if (mount == GK_VFS_NONE) {
        return nullptr;
    }
    if (mount == GK_VFS_ROOT) {
        *path_under_mount = path;
        return filesystem_korvane();
    }
    return reinterpret_cast<fs_user_mount_t *>(mount->obj);
}

namespace {
void set_flag(fs_user_mount_t *volume, uint16_t flag, bool on) {
    if (!volume) {
        return;
    }
    if (on) {
        volume->blockdev.flags |= flag;
    } else {
        volume->blockdev.flags &= uint16_t(~flag);
    }
}
}  // namespace

void filesystem_set_writable_by_usb(fs_user_mount_t *volume, bool usb_writable) {
    set_flag(volume, GK_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}
void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_korvane_usermount, usb_writable);
}
void filesystem_set_concurrent_write_protection(fs_user_mount_t *volume, bool concurrent_write_protected) {
    set_flag(volume, GK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protected);
}
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protected) {
    filesystem_set_concurrent_write_protection(&_korvane_usermount, concurrent_write_protected);
}
void filesystem_set_ignore_write_protection(fs_user_mount_t *volume, bool ignore_write_protection) {
    set_flag(volume, GK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

bool filesystem_is_writable_by_python(const fs_user_mount_t *volume) {
    uint16_t flags = volume->blockdev.flags;
    return (flags & GK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           !(flags & GK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) || !(flags & GK_BLOCKDEV_FLAG_USB_WRITABLE);
}

bool filesystem_is_writable_by_usb(const fs_user_mount_t *volume) {
    uint16_t flags = volume->blockdev.flags;
    return (flags & GK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           !(flags & GK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) || (flags & GK_BLOCKDEV_FLAG_USB_WRITABLE);
}

bool blockdev_lock(fs_user_mount_t *volume) {
    if (volume->blockdev.flags & GK_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    volume->blockdev.flags |= GK_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *volume) { volume->blockdev.flags &= uint16_t(~GK_BLOCKDEV_FLAG_LOCKED); }

bool kr_vfs_mount_table_empty() { return GK_STATE_VM(vfs_mount_table) == nullptr; }

void kr_vfs_unmount_heap_mounts() {
    // The run is over: an interrupt pending now must not cut the last writes.
    gk_obj_t pending = GK_STATE_THREAD(gk_pending_exception);
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    // Closed now, not by their finalisers as the heap goes: a volume's list
    // of open files must not outlive the heap the records are in.
    for (gk_vfs_mount_t *mount = GK_STATE_VM(vfs_mount_table); mount; mount = mount->next) {
        auto *volume = reinterpret_cast<fs_user_mount_t *>(mount->obj);
        while (volume->fatfs.open_files != nullptr) {
            f_close(volume->fatfs.open_files);  // takes it off the list, whatever it returns
        }
    }
    FATFS &internal_fs = _korvane_usermount.fatfs;
    while (internal_fs.open_files != nullptr) {  // also when Python unmounted it
        f_close(internal_fs.open_files);
    }
    GK_STATE_THREAD(gk_pending_exception) = pending;
    gk_vfs_mount_t *internal = filesystem_present() ? &_korvane_vfs : nullptr;
    if (internal) {
        internal->next = nullptr;
    }
    GK_STATE_VM(vfs_mount_table) = internal;
    GK_STATE_VM(vfs_cur) = internal;
}

int kr_fat_read_file(const char *path, char *buffer, size_t size) {
    FATFS *fs = &_korvane_usermount.fatfs;
    if (fs->fs_type == 0) {
        return -1;
    }
    FIL file;
    if (f_open(fs, &file, path, FA_READ) != FR_OK) {
        return -1;
    }
    UINT done = 0;
    FRESULT result = f_read(&file, buffer, UINT(size), &done);
    f_close(&file);
    return result == FR_OK ? int(done) : -1;
}

void kr_fat_write_file(const char *path, const char *data, size_t length) {
    FATFS *fs = &_korvane_usermount.fatfs;
    if (fs->fs_type == 0) {
        return;
    }
    FIL file;
    if (f_open(fs, &file, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    UINT done;
    f_write(&file, data, UINT(length), &done);
    f_close(&file);
}
