// The internal drive as the USB host sees it: one SCSI logical unit over the
// drive's block device, with write arbitration between the host and Python.
//
// Arbitration: the volume's block-device flags say who may write. The host
// may write only while the volume carries GK_BLOCKDEV_FLAG_USB_WRITABLE, and
// the first write-permission query takes the volume's lock (`locked`), which
// is held until the host ejects the drive or the bus resets; while it is held
// Python cannot remount the drive. Coherence: the interpreter's FAT module
// caches one sector of the volume (its window); a host write over that sector
// is copied into the window too, so Python never writes a stale copy back.
// Auto-reload: a write command that touched the FAT or anything after it
// (files and directories, not the boot sector) triggers a reload when it
// completes; auto-reload is suspended while the command runs.
//
// State: `ejected` (not ready until the next USB mount), `eject_once` (report
// MEDIUM NOT PRESENT once after a remount so that the host re-reads the write
// protection), `locked` and `content_write` (the current write command changed
// the drive's contents).
#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat_disk.h"
#include "lib/usb/usb_device.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/usb/usb_msc_storage.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 512;

bool ejected = true;
bool eject_once = false;
bool locked = false;
bool content_write = false;

// The internal volume for unit 0, or null.
fs_user_mount_t *volume_for(uint8_t lun) { return lun == 0 ? filesystem_korvane() : nullptr; }

uint32_t block_count(fs_user_mount_t *volume) {
    int32_t count = 0;
    if (!gk_vfs_blockdev_ioctl(&volume->blockdev, GK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &count) || count < 0) {
        return 0;
    }
    return uint32_t(count);
}

void copy_padded(uint8_t *out, size_t size, const char *text) {
    memset(out, ' ', size);
    size_t length = strlen(text);
    memcpy(out, text, length < size ? length : size);
}

void refuse_command(uint8_t lun) { tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0); }

}  // namespace

namespace {
// The host gives the drive up: its lock, and any write command it left open.
void release_drive() {
    if (fs_user_mount_t *volume = filesystem_korvane(); volume != nullptr && locked) {
        blockdev_unlock(volume);
    }
    locked = false;
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
}
}  // namespace

// A host may configure the device again without a bus reset in between; the
// lock its first configuration took is given back then too, or nothing could
// ever take it again.
void usb_msc_mount() {
    release_drive();
    ejected = false;
}

void usb_msc_umount() { release_drive(); }

void usb_msc_remount(fs_user_mount_t *volume) {
    if (volume != nullptr && volume == filesystem_korvane()) {
        ejected = false;
        eject_once = true;
    }
}

bool usb_msc_ejected() { return ejected; }
bool usb_msc_holds_lock() { return locked; }

uint8_t tud_msc_get_maxlun_cb(void) { return 1; }

void tud_msc_inquiry_cb(uint8_t, uint8_t vendor_id[8], uint8_t product_id[16], uint8_t product_rev[4]) {
    copy_padded(vendor_id, 8, "Analog D");
    copy_padded(product_id, 16, "MAX32690 EvKit");
    copy_padded(product_rev, 4, "1.0");
}

bool tud_msc_test_unit_ready_cb(uint8_t lun) {
    if (volume_for(lun) == nullptr) {
        tud_msc_set_sense(lun, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    if (!ejected && !eject_once) {
        return true;
    }
    eject_once = false;
    tud_msc_set_sense(lun, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
    return false;
}

void tud_msc_capacity_cb(uint8_t lun, uint32_t *count, uint16_t *size) {
    fs_user_mount_t *volume = volume_for(lun);
    *count = volume ? block_count(volume) : 0;
    *size = BLOCK_SIZE;
}

bool tud_msc_is_writable_cb(uint8_t lun) {
    fs_user_mount_t *volume = volume_for(lun);
    if (volume == nullptr || !(volume->blockdev.flags & GK_BLOCKDEV_FLAG_USB_WRITABLE)) {
        return false;
    }
    if (locked) {
        return true;
    }
    // Taken once and kept: Python holding it (during a remount) means read-only.
    if (blockdev_lock(volume)) {
        locked = true;
        return true;
    }
    return false;
}

int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t, void *buffer, uint32_t size) {
    fs_user_mount_t *volume = volume_for(lun);
    if (volume == nullptr) {
        return -1;
    }
    uint32_t blocks = size / BLOCK_SIZE;
    if (uint64_t{lba} + blocks > block_count(volume)) {
        return -1;
    }
    if (blocks > 0 && disk_read(volume, static_cast<uint8_t *>(buffer), lba, blocks) != RES_OK) {
        return -1;
    }
    return int32_t(blocks * BLOCK_SIZE);
}

int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t, uint8_t *buffer, uint32_t size) {
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    fs_user_mount_t *volume = volume_for(lun);
    if (volume == nullptr) {
        return -1;
    }
    uint32_t blocks = size / BLOCK_SIZE;
    if (blocks == 0) {
        return 0;
    }
    if (disk_write(volume, buffer, lba, blocks) != RES_OK) {
        return -1;
    }
    // Keep the FAT module's cached sector equal to the drive. Block 0 is the
    // device's partition table, never a volume sector.
    FATFS &fs = volume->fatfs;
    if (fs.winsect != 0 && fs.winsect >= lba && fs.winsect - lba < blocks) {
        memcpy(fs.win, buffer + (fs.winsect - lba) * BLOCK_SIZE, BLOCK_SIZE);
    }
    // Anything from the first FAT sector on is the drive's contents.
    if (lba + (blocks - 1) >= fs.fatbase) {
        content_write = true;
    }
    return int32_t(blocks * BLOCK_SIZE);
}

void tud_msc_write10_complete_cb(uint8_t) {
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    if (content_write) {
        autoreload_trigger();
        content_write = false;
    }
}

bool tud_msc_start_stop_cb(uint8_t lun, uint8_t, bool start, bool load_eject) {
    fs_user_mount_t *volume = volume_for(lun);
    if (volume == nullptr) {
        return false;
    }
    if (!load_eject) {
        return start || disk_ioctl(volume, CTRL_SYNC, nullptr) == RES_OK;
    }
    if (start) {
        return !ejected;  // a load brings back only a drive that was not ejected
    }
    if (disk_ioctl(volume, CTRL_SYNC, nullptr) != RES_OK) {
        return false;
    }
    blockdev_unlock(volume);
    ejected = true;
    locked = false;
    return true;
}

bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t, uint8_t) {
    refuse_command(lun);
    return false;
}

int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t[16], void *, uint16_t) {
    refuse_command(lun);
    return -1;
}
