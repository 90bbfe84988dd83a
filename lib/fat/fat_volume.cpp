// Volume layer: the sector window, FAT entries, cluster chains and mounting.
//
// The window (FATFS::win) holds one sector, `winsect`, and `wflag` says it
// differs from the disk. Moving it writes the old sector back first, to every
// FAT copy when it lies in the first FAT. FAT entries are read and written
// through the window one at a time; a FAT12 entry may straddle two sectors.
// Every cluster number taken from the disk is checked against 2..n_fatent-1
// before it is used, and every chain walk is bounded by the cluster count, so
// loops and wild values end in FR_INT_ERR rather than a hang.
//
// Mounting reads sector 0, which is either the volume's boot sector or a
// partition table whose entry FATFS::part (or the first FAT volume, for part
// 0) holds the volume, and accepts the boot record only when every field is
// consistent with the others and with the device size.
#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// Incremented only when f_mount succeeds, so a failed mount uses up no id. It starts at zero as a
// static, which makes the first id 1.
WORD mount_counter;

// The cluster count alone decides the FAT type in read_bpb: 4084 is still FAT12, 4085 is FAT16 and
// 65525 is FAT32. The last limit keeps n_fatent at or below 0x0FFFFFF7, so the highest usable
// cluster number stays below the end-of-chain range.
constexpr DWORD MAX_FAT12_CLUSTERS = 4084;
constexpr DWORD MAX_FAT16_CLUSTERS = 65524;
constexpr DWORD MAX_FAT32_CLUSTERS = 0x0FFFFFF5;

// Writes the window without looking at or clearing wflag. sync_window clears it only after this
// succeeds, so a failure on a later FAT copy leaves the sector marked dirty and the whole set is
// written again next time.
FRESULT write_window(FATFS *fs) {
    if (disk_write(fs->drv, fs->win, fs->winsect, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    LBA_t offset = fs->winsect - fs->fatbase;
    // The subtraction is unsigned and wraps for sectors before the FAT, so the first test is
    // needed to reject them. With fatbase 1 and fsize 9, sector 3 is also written to sector 12
    // when there are two copies.
    if (fs->winsect >= fs->fatbase && offset < fs->fsize) {
        for (BYTE copy = 1; copy < fs->n_fats; copy++) {
            if (disk_write(fs->drv, fs->win, fs->winsect + copy * fs->fsize, 1) != RES_OK) {
                return FR_DISK_ERR;
            }
        }
    }
    return FR_OK;
}

// What sector 0 (or a partition's first sector) holds.
enum class Boot { Fat, OtherSigned, Unsigned, DiskError };

// Leaves the examined sector in the window, which replaces whatever the caller had there. Unsigned
// means the 0xAA55 mark is missing, so the sector is not read as a partition table either.
Boot classify(FATFS *fs, LBA_t sector) {
    if (move_window(fs, sector) != FR_OK) {
        return Boot::DiskError;
    }
    const BYTE *b = fs->win;
    if (ld16(b + 510) != 0xAA55) {
        return Boot::Unsigned;
    }
    bool jump = b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8;
    BYTE spc = b[13];
    // A power of two has a single bit set, so 8 & 7 is 0 and passes while 6 & 5 is 4 and fails.
    // Rejecting zero here is what lets read_bpb divide by the cluster size.
    if (jump && ld16(b + 11) == SS && spc != 0 && (spc & (spc - 1)) == 0 && ld16(b + 14) != 0
        && (b[16] == 1 || b[16] == 2)) {
        return Boot::Fat;
    }
    return Boot::OtherSigned;
}

// Finds the boot sector of the volume to mount.
FRESULT locate_volume(FATFS *fs, LBA_t device_sectors, LBA_t *boot) {
    Boot first = classify(fs, 0);
    if (first == Boot::DiskError) {
        return FR_DISK_ERR;
    }
    if (first == Boot::Fat) {
        // A volume that starts at sector 0 has no partition table, so it answers to part 0 or 1
        // and a higher number finds nothing.
        if (fs->part > 1) {
            return FR_NO_FILESYSTEM;
        }
        *boot = 0;
        return FR_OK;
    }
    if (first != Boot::OtherSigned || fs->part > 4) {
        return FR_NO_FILESYSTEM;
    }
    // All four start sectors are copied out first because classify reloads the window and would
    // overwrite the table. An entry whose type byte is 0 gets start 0, which the next loop skips.
    LBA_t starts[4];
    for (UINT i = 0; i < 4; i++) {
        const BYTE *entry = fs->win + 446 + 16 * i;
        starts[i] = entry[4] != 0 ? ld32(entry + 8) : 0;
    }
    for (UINT i = 0; i < 4; i++) {
        if (fs->part != 0 && i != UINT(fs->part - 1)) {
            continue;
        }
        LBA_t start = starts[i];
        if (start == 0 || start >= device_sectors) {
            continue;
        }
        Boot kind = classify(fs, start);
        if (kind == Boot::DiskError) {
            return FR_DISK_ERR;
        }
        if (kind == Boot::Fat) {
            *boot = start;
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

// Checks the boot record in the window and fills in the geometry.
FRESULT read_bpb(FATFS *fs, LBA_t boot, LBA_t device_sectors) {
    const BYTE *b = fs->win;
    DWORD csize = b[13];
    DWORD reserved = ld16(b + 14);
    DWORD n_fats = b[16];
    DWORD n_root = ld16(b + 17);
    DWORD total = ld16(b + 19) != 0 ? ld16(b + 19) : ld32(b + 32);
    DWORD fsize = ld16(b + 22) != 0 ? ld16(b + 22) : ld32(b + 36);
    // locate_volume returns only a boot sector below device_sectors, so the subtraction cannot
    // wrap. The root directory must fill whole sectors because its length is later counted in
    // sectors.
    if (fsize == 0 || total == 0 || n_root % ENTRIES_PER_SECTOR != 0 || total > device_sectors - boot) {
        return FR_NO_FILESYSTEM;
    }
    // Summed in 64 bits because n_fats * fsize can exceed 32 bits with a wild FAT size. Once the
    // sum is known to be below total, narrowing it back to DWORD loses nothing.
    uint64_t system = uint64_t(reserved) + uint64_t(n_fats) * fsize + n_root / ENTRIES_PER_SECTOR;
    if (system >= total) {
        return FR_NO_FILESYSTEM;
    }
    // For example, 2880 sectors with 1 reserved, two FATs of 9 and 14 root sectors leave 2880 - 33
    // = 2847 clusters of one sector, which is FAT12.
    DWORD clusters = (total - DWORD(system)) / csize;
    BYTE type = clusters <= MAX_FAT12_CLUSTERS ? FS_FAT12 : clusters <= MAX_FAT16_CLUSTERS ? FS_FAT16 : FS_FAT32;
    if (clusters == 0 || clusters > MAX_FAT32_CLUSTERS) {
        return FR_NO_FILESYSTEM;
    }
    uint64_t fat_bytes_needed;
    // Entries 0 and 1 of the FAT belong to no cluster, so numbering starts at 2 and the table
    // needs two more entries than there are clusters.
    DWORD n_fatent = clusters + 2;
    if (type == FS_FAT32) {
        // FAT32 has no fixed root, a 32-bit FAT size and version 0.
        if (n_root != 0 || ld16(b + 22) != 0 || ld16(b + 42) != 0) {
            return FR_NO_FILESYSTEM;
        }
        fat_bytes_needed = uint64_t(n_fatent) * 4;
    } else {
        if (n_root == 0) {
            return FR_NO_FILESYSTEM;
        }
        // FAT12 packs an entry into a byte and a half, rounded up: 2849 entries need (8547 + 1) /
        // 2 = 4274 bytes, which fit in 9 sectors of 512.
        fat_bytes_needed = type == FS_FAT16 ? uint64_t(n_fatent) * 2 : (uint64_t(n_fatent) * 3 + 1) / 2;
    }
    if (uint64_t(fsize) * SS < fat_bytes_needed) {
        return FR_NO_FILESYSTEM;
    }
    fs->fs_type = 0;
    fs->csize = WORD(csize);
    fs->n_fats = BYTE(n_fats);
    fs->n_rootdir = WORD(n_root);
    fs->n_fatent = n_fatent;
    fs->fsize = fsize;
    fs->volbase = boot;
    fs->volsize = total;
    fs->fatbase = boot + reserved;
    fs->database = boot + DWORD(system);
    fs->fsinfo = 0;
    // Bit 0x80 means there is no usable FSINFO sector and stops later changes from being recorded
    // there. 0 means it is in step with memory, and 1 means it must be rewritten by sync_fs.
    fs->fsi_flag = 0x80;
    if (type == FS_FAT32) {
        // On FAT32 dirbase is the root directory's first cluster number, while on FAT12 and FAT16
        // it is a sector number. The check depends on n_fatent having been set above.
        fs->dirbase = ld32(b + 44);
        if (!valid_cluster(fs, fs->dirbase)) {
            return FR_NO_FILESYSTEM;
        }
        WORD fsi = ld16(b + 48);
        if (fsi != 0 && fsi < reserved) {
            fs->fsinfo = boot + fsi;
        }
    } else {
        fs->dirbase = fs->fatbase + n_fats * fsize;
    }
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    if (fs->fsinfo != 0) {
        // This replaces the boot record in the window, so every field read through b has to be
        // taken before this point.
        if (move_window(fs, fs->fsinfo) != FR_OK) {
            return FR_DISK_ERR;
        }
        const BYTE *f = fs->win;
        // Unless all three signatures match, fsi_flag keeps 0x80 and sync_fs leaves that sector
        // alone.
        if (ld32(f) == 0x41615252 && ld32(f + 484) == 0x61417272 && ld32(f + 508) == 0xAA550000) {
            fs->fsi_flag = 0;
            DWORD hint = ld32(f + 492);
            if (valid_cluster(fs, hint)) {
                fs->last_clst = hint;
            }
            // The free count is recounted when asked for: another system
            // may have left it stale.
        }
    }
    fs->fs_type = type;
    return FR_OK;
}

} // namespace

FRESULT sync_window(FATFS *fs) {
    if (fs->wflag) {
        FRESULT res = write_window(fs);
        if (res != FR_OK) {
            return res;
        }
        fs->wflag = 0;
    }
    return FR_OK;
}

// Pointers into the window are stale after a call with another sector. If writing back the old
// sector fails, the window and its dirty flag are kept; if the read fails, the contents are
// unknown, so NO_SECTOR forces a fresh read.
FRESULT move_window(FATFS *fs, LBA_t sector) {
    if (sector == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sector, 1) != RES_OK) {
        fs->winsect = NO_SECTOR;
        return FR_DISK_ERR;
    }
    fs->winsect = sector;
    return FR_OK;
}

FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    // FSINFO is built in the window, so the pending sector has to be written first. It lies in the
    // reserved area before fatbase, so write_window does not copy it beside the other FATs.
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        res = move_window(fs, fs->fsinfo);
        if (res != FR_OK) {
            return res;
        }
        BYTE *f = fs->win;
        std::memset(f, 0, SS);
        st32(f, 0x41615252);
        st32(f + 484, 0x61417272);
        st32(f + 488, fs->free_clst);
        st32(f + 492, fs->last_clst);
        st32(f + 508, 0xAA550000);
        fs->wflag = 1;
        res = sync_window(fs);
        if (res != FR_OK) {
            return res;
        }
        fs->fsi_flag = 0;
    }
    // The device is told to flush last, after the window and FSINFO have been handed to it.
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Syncs even when the operation failed, so changes already made reach the disk, but the
// operation's own error takes precedence over a sync error.
FRESULT finish(FATFS *fs, FRESULT res) {
    FRESULT synced = sync_fs(fs);
    return res != FR_OK ? res : synced;
}

FRESULT check_mounted(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    return fs->fs_type != 0 ? FR_OK : FR_NOT_ENABLED;
}

FRESULT check_writable(FATFS *fs) {
    DSTATUS status = 0;
    if (disk_ioctl(fs->drv, IOCTL_STATUS, &status) != RES_OK) {
        return FR_NOT_READY;
    }
    if (status & STA_NOINIT) {
        return FR_NOT_READY;
    }
    return (status & STA_PROTECT) ? FR_WRITE_PROTECTED : FR_OK;
}

DWORD end_of_chain(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}

void note_fat_changed(FATFS *fs) {
    if (fs->fs_type == FS_FAT32 && !(fs->fsi_flag & 0x80)) {
        fs->fsi_flag = 1;
    }
}

FRESULT get_fat(FATFS *fs, DWORD c, DWORD *value) {
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // Entry c starts at byte 1.5 * c. Cluster 341 gives 341 + 170 = 511, the last byte of the
        // first FAT sector, so its second byte is at offset 0 of the next one. The low byte is
        // saved before the window moves.
        DWORD byte = c + c / 2;
        res = move_window(fs, fs->fatbase + byte / SS);
        if (res != FR_OK) {
            return res;
        }
        DWORD low = fs->win[byte % SS];
        byte++;
        res = move_window(fs, fs->fatbase + byte / SS);
        if (res != FR_OK) {
            return res;
        }
        DWORD pair = low | (DWORD(fs->win[byte % SS]) << 8);
        *value = (c & 1) ? pair >> 4 : pair & 0xFFF;
        return FR_OK;
    }
    case FS_FAT16:
        // A sector holds 256 entries of two bytes, so cluster 300 is in FAT sector 1 at offset 600
        // % 512 = 88.
        res = move_window(fs, fs->fatbase + c / (SS / 2));
        if (res == FR_OK) {
            *value = ld16(fs->win + (c * 2) % SS);
        }
        return res;
    default:
        res = move_window(fs, fs->fatbase + c / (SS / 4));
        if (res == FR_OK) {
            *value = ld32(fs->win + (c * 4) % SS) & 0x0FFFFFFF;
        }
        return res;
    }
}

FRESULT put_fat(FATFS *fs, DWORD c, DWORD value) {
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        DWORD byte = c + c / 2;
        res = move_window(fs, fs->fatbase + byte / SS);
        if (res != FR_OK) {
            return res;
        }
        BYTE *p = fs->win + byte % SS;
        *p = (c & 1) ? BYTE((*p & 0x0F) | (value << 4)) : BYTE(value);
        // Must be set before the next move: if the second byte lies in another sector, the move
        // would otherwise discard the half just stored.
        fs->wflag = 1;
        byte++;
        res = move_window(fs, fs->fatbase + byte / SS);
        if (res != FR_OK) {
            return res;
        }
        p = fs->win + byte % SS;
        *p = (c & 1) ? BYTE(value >> 4) : BYTE((*p & 0xF0) | ((value >> 8) & 0x0F));
        break;
    }
    case FS_FAT16:
        res = move_window(fs, fs->fatbase + c / (SS / 2));
        if (res != FR_OK) {
            return res;
        }
        st16(fs->win + (c * 2) % SS, WORD(value));
        break;
    default: {
        res = move_window(fs, fs->fatbase + c / (SS / 4));
        if (res != FR_OK) {
            return res;
        }
        BYTE *p = fs->win + (c * 4) % SS;
        // A FAT32 entry uses 28 bits, and the top four are carried over from the disk unchanged.
        st32(p, (ld32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
        break;
    }
    }
    fs->wflag = 1;
    note_fat_changed(fs);
    return FR_OK;
}

// Sets next to 0 at the end of a chain, which is unambiguous because clusters start at 2. A free
// entry or a bad-cluster mark is neither an end nor a valid number and gives FR_INT_ERR.
FRESULT next_cluster(FATFS *fs, DWORD c, DWORD *next) {
    DWORD value;
    FRESULT res = get_fat(fs, c, &value);
    if (res != FR_OK) {
        return res;
    }
    DWORD eoc = end_of_chain(fs);
    // Clearing the low three bits accepts the whole end range, for FAT12 0xFF8 to 0xFFF, not just
    // the value this code writes.
    if (value >= (eoc & ~DWORD(7))) {
        *next = 0;
        return FR_OK;
    }
    if (!valid_cluster(fs, value)) {
        return FR_INT_ERR;
    }
    *next = value;
    return FR_OK;
}

// With after 0 it starts a new chain; otherwise the new cluster is appended to after, which should
// be the chain's last one. A full volume returns FR_OK with created left at 0, so callers must
// test both.
FRESULT create_chain(FATFS *fs, DWORD after, DWORD *created) {
    *created = 0;
    DWORD start = valid_cluster(fs, fs->last_clst) ? fs->last_clst : 2;
    if (after != 0) {
        start = after;
    }
    if (fs->free_clst == 0) {
        return FR_OK;
    }
    DWORD c = start;
    // The search begins just past start and wraps to 2, testing start itself last. With n_fatent
    // 10 and start 8 it visits 9, then 2 to 8, which is all 8 clusters once.
    for (DWORD scanned = 0; scanned < fs->n_fatent - 2; scanned++) {
        c++;
        if (c >= fs->n_fatent) {
            c = 2;
        }
        DWORD value;
        FRESULT res = get_fat(fs, c, &value);
        if (res != FR_OK) {
            return res;
        }
        if (value == 0) {
            // The new cluster is marked as an end before it is linked, so a failure between the
            // two steps cannot leave the chain pointing at a free entry.
            res = put_fat(fs, c, end_of_chain(fs));
            if (res == FR_OK && after != 0) {
                res = put_fat(fs, after, c);
            }
            if (res != FR_OK) {
                return res;
            }
            fs->last_clst = c;
            if (fs->free_clst != 0xFFFFFFFF && fs->free_clst != 0) {
                fs->free_clst--;
            }
            note_fat_changed(fs);
            *created = c;
            return FR_OK;
        }
    }
    // Every entry was seen in use, so the count is now known to be zero and later calls return at
    // once until remove_chain frees something.
    fs->free_clst = 0;
    return FR_OK;
}

FRESULT remove_chain(FATFS *fs, DWORD first, DWORD before) {
    FRESULT res;
    // The kept part is terminated first, so it no longer leads into clusters that are about to be
    // freed.
    if (before != 0) {
        res = put_fat(fs, before, end_of_chain(fs));
        if (res != FR_OK) {
            return res;
        }
    }
    DWORD c = first;
    for (DWORD steps = 0; c != 0; steps++) {
        if (steps >= fs->n_fatent - 2) {
            return FR_INT_ERR;
        }
        DWORD next;
        // The link has to be read before the entry is cleared, since clearing it destroys the only
        // record of the rest of the chain.
        res = next_cluster(fs, c, &next);
        if (res != FR_OK) {
            return res;
        }
        DWORD value;
        res = get_fat(fs, c, &value);
        if (res != FR_OK) {
            return res;
        }
        if (value == 0) {
            return FR_INT_ERR; // a free cluster inside a chain
        }
        res = put_fat(fs, c, 0);
        if (res != FR_OK) {
            return res;
        }
        // An unknown count stays unknown: adding one to 0xFFFFFFFF would wrap to 0 and make
        // create_chain report a full volume.
        if (fs->free_clst != 0xFFFFFFFF) {
            fs->free_clst++;
        }
        c = next;
    }
    return FR_OK;
}

FRESULT zero_cluster(FATFS *fs, DWORD c) {
    // The window doubles as the zero buffer, so a pending change must reach the disk before it is
    // wiped.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    std::memset(fs->win, 0, SS);
    LBA_t sector = cluster_sector(fs, c);
    for (UINT i = 0; i < fs->csize; i++) {
        if (disk_write(fs->drv, fs->win, sector + i, 1) != RES_OK) {
            fs->winsect = NO_SECTOR;
            return FR_DISK_ERR;
        }
    }
    // The window now matches the last sector written, so it can be used from there without a read.
    fs->winsect = sector + fs->csize - 1;
    return FR_OK;
}

} // namespace fat

using namespace fat;

// The caller must set drv and part beforehand, as they are read here but not filled in. An unsaved
// window from an earlier mount is dropped, not written.
FRESULT f_mount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_DRIVE;
    }
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    fs->cdir = 0;
    fs->open_files = nullptr;
    DSTATUS status = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &status) != RES_OK || (status & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    WORD sector_size = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &sector_size) == RES_OK && sector_size != SS) {
        return FR_DISK_ERR; // only 512-byte sectors: larger ones would overrun every buffer
    }
    DWORD device_sectors = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &device_sectors) != RES_OK) {
        return FR_DISK_ERR;
    }
    if (device_sectors == 0) {
        return FR_NO_FILESYSTEM;
    }
    LBA_t boot;
    FRESULT res = locate_volume(fs, device_sectors, &boot);
    if (res == FR_OK) {
        // locate_volume has left this sector in the window, so the call normally returns without a
        // disk read.
        res = move_window(fs, boot);
    }
    if (res == FR_OK) {
        res = read_bpb(fs, boot, device_sectors);
    }
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    fs->id = ++mount_counter;
    return FR_OK;
}

FRESULT f_unmount(FATFS *fs) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    // Only changes made earlier are written: nothing new goes to a volume
    // that may have become read-only since.
    if (fs->wflag || (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1)) {
        res = sync_fs(fs);
    }
    // The volume is unmounted even if the sync failed; the error is still returned, but a second
    // call gives FR_NOT_ENABLED.
    fs->fs_type = 0;
    return res;
}

// Keeps the volume mounted but drops what is cached about it, so the next access reads the disk
// again. If the pending write fails, nothing is dropped.
FRESULT f_forget(FATFS *fs) {
    FRESULT res = check_mounted(fs);
    if (res == FR_OK) {
        res = sync_window(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    fs->winsect = NO_SECTOR;
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, DWORD *free_clusters) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    // The unknown mark 0xFFFFFFFF exceeds the cluster count, so it triggers a full scan of the
    // FAT. The result is cached and then kept current by create_chain and remove_chain.
    if (fs->free_clst > fs->n_fatent - 2) {
        DWORD count = 0;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD value;
            res = get_fat(fs, c, &value);
            if (res != FR_OK) {
                return res;
            }
            count += value == 0;
        }
        fs->free_clst = count; // FSINFO takes it with the next change, not before
    }
    *free_clusters = fs->free_clst;
    return FR_OK;
}
