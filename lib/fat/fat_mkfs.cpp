// Formatting: choosing a geometry and writing an empty volume.
//
// The volume fills either the whole device (FM_SFD, or a device without a
// partition table) or the partition that sector 0's table gives for
// FATFS::part (entry 1 when part is 0); a partition table is never written,
// so a device whose sector 0 is synthesized keeps it. FAT12/16 volumes get one
// reserved sector, two FATs and 512 root entries; FAT32 volumes 32 reserved
// sectors (FSINFO in 1, boot backup in 6), two FATs and the root in cluster 2.
// The FAT type follows from the cluster count alone (at most 4084 clusters
// is FAT12, at most 65524 FAT16, FAT32 from 65525), as every reader decides
// it. The boot sector is written last, so an interrupted format leaves no
// volume rather than a broken one. On success the new volume is mounted.
#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

struct Layout {
    BYTE type;
    DWORD au;       // sectors per cluster
    DWORD reserved;
    DWORD n_root;
    DWORD fsize;
    DWORD clusters;
};

constexpr DWORD N_FATS = 2;
constexpr DWORD ROOT_ENTRIES = 512;
constexpr DWORD FAT32_RESERVED = 32;
constexpr DWORD FAT32_MIN_CLUSTERS = 65525;
constexpr DWORD FAT32_MAX_CLUSTERS = 0x0FFFFFF5;

DWORD auto_au_fat16(DWORD sz) {
    static constexpr DWORD limits[] = {8400, 32680, 262144, 524288, 1048576, 2097152, 4194304};
    DWORD au = 1;
    for (DWORD limit : limits) {
        if (sz <= limit) {
            return au;
        }
        au *= 2;
    }
    return 128;
}

DWORD auto_au_fat32(DWORD sz) {
    return sz <= 532480 ? 1 : sz <= 16777216 ? 8 : sz <= 33554432 ? 16 : sz <= 67108864 ? 32 : 64;
}

DWORD div_up(uint64_t a, DWORD b) { return DWORD((a + b - 1) / b); }

bool plan_fat12_16(DWORD sz, DWORD au_wanted, Layout *out) {
    DWORD root_sectors = ROOT_ENTRIES * ENTRY_SIZE / SS;
    for (DWORD au = au_wanted ? au_wanted : auto_au_fat16(sz); au <= 128; au *= 2) {
        if (sz <= 1 + root_sectors + N_FATS + au) {
            return false;
        }
        DWORD estimate = (sz - 1 - root_sectors) / au;
        DWORD fsize = div_up((uint64_t(estimate + 2) * 3 + 1) / 2, SS);
        uint64_t system = 1 + N_FATS * uint64_t(fsize) + root_sectors;
        DWORD clusters = system < sz ? DWORD((sz - system) / au) : 0;
        BYTE type = FS_FAT12;
        if (clusters > 4084) {
            fsize = div_up(uint64_t(estimate + 2) * 2, SS);
            system = 1 + N_FATS * uint64_t(fsize) + root_sectors;
            clusters = system < sz ? DWORD((sz - system) / au) : 0;
            type = clusters > 4084 ? FS_FAT16 : FS_FAT12;
        }
        if (clusters == 0) {
            return false;
        }
        if (clusters <= 65524) {
            *out = {type, au, 1, ROOT_ENTRIES, fsize, clusters};
            return true;
        }
        if (au_wanted) {
            return false;
        }
    }
    return false;
}

bool plan_fat32(DWORD sz, DWORD au_wanted, Layout *out) {
    DWORD au = au_wanted ? au_wanted : auto_au_fat32(sz);
    for (UINT tries = 0; tries < 8; tries++) {
        if (sz <= FAT32_RESERVED + N_FATS + au) {
            return false;
        }
        DWORD estimate = (sz - FAT32_RESERVED) / au;
        DWORD fsize = div_up(uint64_t(estimate + 2) * 4, SS);
        uint64_t system = FAT32_RESERVED + N_FATS * uint64_t(fsize);
        DWORD clusters = system < sz ? DWORD((sz - system) / au) : 0;
        if (clusters >= FAT32_MIN_CLUSTERS && clusters <= FAT32_MAX_CLUSTERS) {
            *out = {FS_FAT32, au, FAT32_RESERVED, 0, fsize, clusters};
            return true;
        }
        if (au_wanted) {
            return false;
        }
        if (clusters < FAT32_MIN_CLUSTERS) {
            if (au == 1) {
                return false;
            }
            au /= 2;
        } else {
            if (au == 128) {
                return false;
            }
            au *= 2;
        }
    }
    return false;
}

FRESULT plan(DWORD sz, BYTE format, DWORD au, Layout *out) {
    bool fat = format & FM_FAT, fat32 = format & FM_FAT32;
    if (!fat && !fat32) {
        return FR_MKFS_ABORTED;
    }
    bool prefer32 = fat32 && (!fat || sz >= 1048576);
    if (prefer32) {
        if (plan_fat32(sz, au, out) || (fat && plan_fat12_16(sz, au, out))) {
            return FR_OK;
        }
    } else if (plan_fat12_16(sz, au, out) || (fat32 && plan_fat32(sz, au, out))) {
        return FR_OK;
    }
    return FR_MKFS_ABORTED;
}

FRESULT write_sectors(FATFS *fs, const BYTE *buffer, LBA_t sector, UINT count) {
    return disk_write(fs->drv, buffer, sector, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

void build_boot_sector(BYTE *b, const Layout &l, LBA_t base, DWORD sz) {
    std::memset(b, 0, SS);
    bool fat32 = l.type == FS_FAT32;
    b[0] = 0xEB;
    b[1] = fat32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "MSDOS5.0", 8);
    st16(b + 11, SS);
    b[13] = BYTE(l.au);
    st16(b + 14, WORD(l.reserved));
    b[16] = N_FATS;
    st16(b + 17, WORD(l.n_root));
    st16(b + 19, (!fat32 && sz < 0x10000) ? WORD(sz) : 0);
    b[21] = 0xF8;
    st16(b + 22, fat32 ? 0 : WORD(l.fsize));
    st16(b + 24, 63);
    st16(b + 26, 255);
    st32(b + 28, base);
    st32(b + 32, (fat32 || sz >= 0x10000) ? sz : 0);
    UINT ext = 36;
    if (fat32) {
        st32(b + 36, l.fsize);
        st32(b + 44, 2);
        st16(b + 48, 1);
        st16(b + 50, 6);
        ext = 64;
    }
    b[ext] = 0x80;
    b[ext + 2] = 0x29;
    st32(b + ext + 3, make_volid());
    std::memcpy(b + ext + 7, "NO NAME    ", 11);
    std::memcpy(b + ext + 18, l.type == FS_FAT12 ? "FAT12   " : l.type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    // Not bootable: the jump lands on "int 18h", which hands over to the next boot device.
    UINT code = 2 + b[1];
    b[code] = 0xCD;
    b[code + 1] = 0x18;
    st16(b + 510, 0xAA55);
}

void build_fsinfo(BYTE *b, DWORD free_clusters) {
    std::memset(b, 0, SS);
    st32(b, 0x41615252);
    st32(b + 484, 0x61417272);
    st32(b + 488, free_clusters);
    st32(b + 492, 2);
    st32(b + 508, 0xAA550000);
}

} // namespace

} // namespace fat

using namespace fat;

FRESULT f_mkfs(FATFS *fs, BYTE format, DWORD cluster_size, void *work, UINT work_len) {
    if (fs == nullptr) {
        return FR_INVALID_DRIVE;
    }
    if (work == nullptr || work_len < SS) {
        return FR_NOT_ENOUGH_CORE;
    }
    BYTE *w = static_cast<BYTE *>(work);
    UINT w_sectors = work_len / SS;
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    DSTATUS status = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &status) != RES_OK || (status & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (status & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    WORD sector_size = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &sector_size) == RES_OK && sector_size != SS) {
        return FR_DISK_ERR;
    }
    DWORD device = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &device) != RES_OK) {
        return FR_DISK_ERR;
    }
    DWORD au = cluster_size / SS;
    if (cluster_size % SS != 0 || au > 128 || (au & (au - 1)) != 0) {
        return FR_INVALID_PARAMETER;
    }

    LBA_t base = 0;
    DWORD sz = device;
    if (!(format & FM_SFD)) {
        if (disk_read(fs->drv, w, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        bool boot_record = (w[0] == 0xEB || w[0] == 0xE9 || w[0] == 0xE8) && ld16(w + 11) == SS;
        if (ld16(w + 510) == 0xAA55 && !boot_record) {
            const BYTE *entry = w + 446 + 16 * (fs->part > 1 && fs->part <= 4 ? fs->part - 1 : 0);
            DWORD start = ld32(entry + 8), size = ld32(entry + 12);
            if (entry[4] != 0 && start != 0 && size != 0 && start < device && size <= device - start) {
                base = start;
                sz = size;
            }
        }
    }
    Layout l;
    FRESULT res = plan(sz, format, au, &l);
    if (res != FR_OK) {
        return res;
    }

    // Zero everything from the sector after the boot sector to the end of
    // the root directory (FAT32: its first cluster), many sectors at a time.
    LBA_t end = base + l.reserved + N_FATS * l.fsize + (l.type == FS_FAT32 ? l.au : l.n_root * ENTRY_SIZE / SS);
    std::memset(w, 0, w_sectors * SS);
    for (LBA_t s = base + 1; s < end;) {
        UINT n = end - s < w_sectors ? UINT(end - s) : w_sectors;
        res = write_sectors(fs, w, s, n);
        if (res != FR_OK) {
            return res;
        }
        s += n;
    }
    for (DWORD copy = 0; copy < N_FATS; copy++) {
        std::memset(w, 0, SS);
        if (l.type == FS_FAT32) {
            st32(w, 0x0FFFFFF8);
            st32(w + 4, 0x0FFFFFFF);
            st32(w + 8, 0x0FFFFFFF); // the root directory's single cluster
        } else {
            w[0] = 0xF8;
            w[1] = 0xFF;
            w[2] = 0xFF;
            if (l.type == FS_FAT16) {
                w[3] = 0xFF;
            }
        }
        res = write_sectors(fs, w, base + l.reserved + copy * l.fsize, 1);
        if (res != FR_OK) {
            return res;
        }
    }
    if (l.type == FS_FAT32) {
        build_fsinfo(w, l.clusters - 1);
        res = write_sectors(fs, w, base + 1, 1);
        if (res == FR_OK) {
            res = write_sectors(fs, w, base + 7, 1);
        }
        if (res != FR_OK) {
            return res;
        }
    }
    build_boot_sector(w, l, base, sz);
    if (l.type == FS_FAT32) {
        res = write_sectors(fs, w, base + 6, 1);
        if (res != FR_OK) {
            return res;
        }
    }
    res = write_sectors(fs, w, base, 1);
    if (res != FR_OK) {
        return res;
    }
    if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        return FR_DISK_ERR;
    }
    return f_mount(fs);
}
