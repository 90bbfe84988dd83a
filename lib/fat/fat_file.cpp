// Open files: reading, writing, seeking and truncating through the window.
//
// A FIL keeps its position `fptr` and `clust`, the cluster holding the byte
// before fptr (so at a cluster boundary the next access steps along the
// chain, or appends to it when writing; at fptr 0 clust is 0 and the first
// cluster is used). Partial sectors are read and written in the volume window;
// runs of whole sectors move directly between the caller's buffer and the
// disk, with the window kept coherent when it holds one of them. The short
// entry is rewritten (size, first cluster, time) on f_sync and f_close.
// A chain shorter than the recorded size, or one that leaves the valid range,
// is FR_INT_ERR, and the error sticks to the file.
//
// The volume's open files form a list from FATFS::open_files through
// FIL::next_open: f_open adds a file, f_close takes it out (whatever else
// fails). Records of an earlier mount (another id) are skipped; a mount
// starts the list anew. A change to an open file's entry from outside it
// (removal, truncation, a new writer) first writes the file back and then
// detaches it: it leaves the list and fails from then on, so it never
// writes into an entry or clusters that are no longer its own; a rename
// moves the open files along with their entry.
#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// Each call on an open file starts here. Comparing ids catches a FIL whose volume record has taken
// a new id since f_open, and an error stored by fail() is returned again.
FRESULT check_file(FIL *fp) {
    if (fp == nullptr || fp->fs == nullptr || fp->fs->fs_type == 0 || fp->fs->id != fp->id) {
        return FR_INVALID_OBJECT;
    }
    return fp->err != FR_OK ? FRESULT(fp->err) : FR_OK;
}

void unlink_open(FIL *fp) {
    FATFS *fs = fp->fs;
    for (FIL **at = &fs->open_files; *at != nullptr; at = &(*at)->next_open) {
        if (*at == fp) {
            *at = fp->next_open;
            break;
        }
    }
    fp->next_open = nullptr;
}

// Makes the error stick: check_file returns it from then on, so no later call works with a
// position or chain that may be half updated.
FRESULT fail(FIL *fp, FRESULT res) {
    fp->err = res;
    return res;
}

// The cluster holding byte offset `at` of a file with a fast-seek map.
DWORD mapped_cluster(const FIL *fp, FSIZE_t at) {
    // The map holds its size in words, then pairs of run length and first cluster, then 0. With
    // {6, 3, 10, 2, 20, 0}, cluster index 4 passes the first run (4 - 3 = 1) and lands in the
    // second at 20 + 1 = 21. A result of 0 means the map does not cover the offset.
    DWORD index = at / cluster_bytes(fp->fs);
    const DWORD *end = fp->cltbl + fp->cltbl[0];
    for (const DWORD *t = fp->cltbl + 1; t + 1 < end && t[0] != 0; t += 2) {
        if (index < t[0]) {
            DWORD c = t[1] + index;
            return valid_cluster(fp->fs, c) ? c : 0;
        }
        index -= t[0];
    }
    return 0;
}

// A file open for writing does not use its map, because appended or removed clusters would make it
// outdated.
bool use_map(const FIL *fp) { return fp->cltbl != nullptr && (fp->flag & FA_MAPPED) && !(fp->flag & FA_WRITE); }

// Moves fp->clust to the cluster holding byte fptr, stepping from clust at a
// boundary; appends a cluster when writing. *sector gets its sector.
FRESULT enter_cluster(FIL *fp, bool append, bool *full) {
    FATFS *fs = fp->fs;
    DWORD c;
    FRESULT res = FR_OK;
    if (fp->fptr == 0) {
        // No byte precedes position 0, so the first cluster comes from the entry. A new one sets
        // FA_MODIFIED at once, so that f_sync records it even if the write itself fails to
        // complete a pass.
        c = fp->sclust;
        if (c == 0 && append) {
            res = create_chain(fs, 0, &c);
            if (res == FR_OK && c != 0) {
                fp->sclust = c;
                fp->flag |= FA_MODIFIED;
            }
        }
    } else if (use_map(fp)) {
        c = mapped_cluster(fp, fp->fptr);
    } else {
        res = next_cluster(fs, fp->clust, &c);
        // Appending happens only at the end of the chain; clusters already linked are reused
        // first.
        if (res == FR_OK && c == 0 && append) {
            res = create_chain(fs, fp->clust, &c);
        }
    }
    if (res != FR_OK) {
        return res;
    }
    if (c == 0) {
        // create_chain found no free cluster. That is reported through *full and not as an error,
        // so the file stays usable and f_write can return a short count.
        if (append) {
            *full = true;
            return FR_OK;
        }
        return FR_INT_ERR; // the chain ends before the file does
    }
    if (!valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    fp->clust = c;
    return FR_OK;
}

// A run of whole sectors from fptr: the rest of the current cluster, then
// following clusters while they are contiguous on the disk (appending when
// writing), so that one disk call moves it. *last gets the run's last cluster.
FRESULT whole_sector_run(FIL *fp, UINT whole, bool append, UINT *sectors, DWORD *last) {
    FATFS *fs = fp->fs;
    // With 4 sectors per cluster, starting at sector 1 of cluster 5 and asking for 12: left and
    // run are 3, clusters 6 and 7 raise run to 7 and then 11, and the last sector waits for the
    // next pass. Clusters are added only when they are wanted whole.
    UINT left = fs->csize - (fp->fptr / SS) % fs->csize;
    UINT run = whole < left ? whole : left;
    DWORD c = fp->clust;
    while (run == left && whole - run >= fs->csize && !use_map(fp)) {
        DWORD next;
        FRESULT res = next_cluster(fs, c, &next);
        if (res == FR_OK && next == 0 && append) {
            res = create_chain(fs, c, &next);
        }
        if (res != FR_OK) {
            return res;
        }
        // Also reached when a freshly appended cluster is not adjacent. It is already linked, so
        // the next pass finds it through enter_cluster.
        if (next != c + 1) {
            break; // the chain jumps (or ends): the next pass follows it
        }
        c = next;
        run += fs->csize;
        left += fs->csize;
    }
    *sectors = run;
    *last = c;
    return FR_OK;
}

// Valid only while fp->clust holds the byte at fptr. At a cluster boundary it still names the
// preceding cluster, so enter_cluster has to run first.
LBA_t file_sector(const FIL *fp) {
    return cluster_sector(fp->fs, fp->clust) + (fp->fptr / SS) % fp->fs->csize;
}

FRESULT build_map(FIL *fp) {
    FATFS *fs = fp->fs;
    DWORD *table = fp->cltbl;
    // On entry the first word is the table's capacity in words; on return it is the size needed,
    // even if that did not fit. The caller must therefore store the real capacity again before
    // another attempt.
    DWORD available = table[0];
    DWORD needed = 2; // the size word and the closing 0
    DWORD clusters = (fp->objsize + cluster_bytes(fs) - 1) / cluster_bytes(fs);
    if (clusters > fs->n_fatent - 2) {
        return FR_INT_ERR; // larger than the volume
    }
    DWORD c = fp->sclust;
    DWORD *out = table + 1;
    // Each pass collects one run of adjacent clusters. A chain 10, 11, 12, 20, 21 gives the pairs
    // (3, 10) and (2, 20), so needed ends at 6. Counting clusters against the file size also ends
    // the walk on a circular chain.
    for (DWORD done = 0; done < clusters;) {
        // A chain that ends before the recorded size brings a 0 here, which is refused like any
        // other cluster outside the valid range.
        if (!valid_cluster(fs, c)) {
            return FR_INT_ERR;
        }
        DWORD first = c, run = 0;
        for (;;) {
            run++;
            done++;
            DWORD next;
            FRESULT res = next_cluster(fs, c, &next);
            if (res != FR_OK) {
                return res;
            }
            if (done >= clusters || next != c + 1) {
                c = next;
                break;
            }
            c = next;
        }
        needed += 2;
        // Once the table is full the walk goes on without storing, so that table[0] can report the
        // full size.
        if (needed <= available) {
            *out++ = run;
            *out++ = first;
        }
    }
    table[0] = needed;
    if (needed > available) {
        return FR_NOT_ENOUGH_CORE;
    }
    *out = 0;
    return FR_OK;
}

} // namespace

FRESULT hand_over(FATFS *fs, const char *path, Path *p, Detach detach, FRESULT why) {
    bool any = false;
    for (FIL **at = &fs->open_files; *at != nullptr;) {
        FIL *fp = *at;
        if (fp->id != fs->id || fp->dir_sect != p->item.sect || fp->dir_ofs != p->item.ofs) {
            at = &fp->next_open;
            continue;
        }
        any = true;
        f_sync(fp);  // a failure sticks to the file; the entry keeps what it had
        if (detach == Detach::All || (detach == Detach::Writers && (fp->flag & FA_WRITE))) {
            fp->err = why;
            fp->flag |= FA_DETACHED;
            *at = fp->next_open;
            fp->next_open = nullptr;
        } else {
            at = &fp->next_open;
        }
    }
    return any ? follow_path(fs, path, p) : FR_OK;
}

void move_open(FATFS *fs, LBA_t sect, UINT ofs, LBA_t new_sect, UINT new_ofs) {
    for (FIL *fp = fs->open_files; fp != nullptr; fp = fp->next_open) {
        if (fp->id == fs->id && fp->dir_sect == sect && fp->dir_ofs == ofs) {
            fp->dir_sect = new_sect;
            fp->dir_ofs = new_ofs;
        }
    }
}

} // namespace fat

using namespace fat;

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (fp == nullptr || path == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fp->fs = nullptr;
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    bool creating = mode & (FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
    if (mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS)) {
        res = check_writable(fs);
        if (res != FR_OK) {
            return res;
        }
    }
    Path p;
    res = follow_path(fs, path, &p);
    if (res == FR_OK && p.names_dir) {
        return FR_INVALID_NAME;
    }
    bool modified = false;
    DWORD now = get_fattime();
    if (creating) {
        if (res == FR_NO_FILE) {
            BYTE tail[ENTRY_SIZE] = {};
            tail[DIR_Attr] = AM_ARC;
            stamp_entry(tail, now, true);
            res = dir_register(fs, p.dir, &p.name, tail, 0xFFFFFFFF, &p.item);
            modified = true;
        } else if (res == FR_OK) {
            BYTE attr = p.item.entry[DIR_Attr];
            if (mode & FA_CREATE_NEW) {
                return FR_EXIST;
            }
            if ((attr & AM_DIR) || ((attr & AM_RDO) && (mode & (FA_WRITE | FA_CREATE_ALWAYS)))) {
                return FR_DENIED;
            }
            if (mode & FA_CREATE_ALWAYS) {
                // The old content goes: the files open on it go with it.
                res = hand_over(fs, path, &p, Detach::All, FR_NO_FILE);
                if (res != FR_OK) {
                    return res;
                }
                DWORD first = entry_cluster(fs, p.item.entry);
                BYTE *e = p.item.entry;
                set_entry_cluster(fs, e, 0);
                st32(e + DIR_FileSize, 0);
                e[DIR_Attr] = AM_ARC;
                stamp_entry(e, now, true);
                res = dir_store_entry(fs, &p.item);
                if (res == FR_OK && first != 0) {
                    res = remove_chain(fs, first, 0);
                }
                modified = true;
            }
        }
    } else if (res == FR_OK) {
        BYTE attr = p.item.entry[DIR_Attr];
        if (attr & AM_DIR) {
            return FR_NO_FILE;
        }
        if ((mode & FA_WRITE) && (attr & AM_RDO)) {
            return FR_DENIED;
        }
    }
    if (res == FR_OK && !modified && (mode & FA_WRITE)) {
        // One writer at a time: two would each write their own size and
        // chain into the one entry. The newest takes over.
        res = hand_over(fs, path, &p, Detach::Writers, FR_DENIED);
    }
    if (modified) {
        res = finish(fs, res);
    }
    if (res != FR_OK) {
        return res;
    }
    fp->fs = fs;
    fp->id = fs->id;
    fp->flag = mode & (FA_READ | FA_WRITE);
    fp->err = FR_OK;
    fp->attr = p.item.entry[DIR_Attr];
    fp->sclust = entry_cluster(fs, p.item.entry);
    fp->objsize = ld32(p.item.entry + DIR_FileSize);
    fp->fptr = 0;
    fp->clust = 0;
    fp->dir_sect = p.item.sect;
    fp->dir_ofs = p.item.ofs;
    fp->cltbl = nullptr;
    fp->next_open = nullptr;
    if (fp->sclust != 0 && !valid_cluster(fs, fp->sclust)) {
        fp->fs = nullptr;
        return FR_INT_ERR;
    }
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->objsize != 0) {
        res = f_lseek(fp, fp->objsize);
        if (res != FR_OK) {
            fp->fs = nullptr;
            return res;
        }
    }
    fp->next_open = fs->open_files;
    fs->open_files = fp;
    return FR_OK;
}

FRESULT f_read(FIL *fp, void *buffer, UINT count, UINT *done) {
    *done = 0;
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    BYTE *out = static_cast<BYTE *>(buffer);
    // The difference is unsigned and would wrap if the position lay beyond the end, hence the
    // correction that follows.
    FSIZE_t left = fp->objsize - fp->fptr;
    if (fp->fptr > fp->objsize) {
        left = 0;
    }
    if (count > left) {
        count = UINT(left);
    }
    while (count > 0) {
        // At a boundary clust still names the cluster just finished; elsewhere it already holds
        // fptr.
        if (fp->fptr % cluster_bytes(fs) == 0) {
            bool full = false;
            res = enter_cluster(fp, false, &full);
            if (res != FR_OK) {
                return fail(fp, res);
            }
        }
        LBA_t sector = file_sector(fp);
        UINT in_sector = fp->fptr % SS;
        UINT n;
        if (in_sector == 0 && count >= SS) {
            UINT sectors;
            DWORD last;
            res = whole_sector_run(fp, count / SS, false, &sectors, &last);
            if (res != FR_OK) {
                return fail(fp, res);
            }
            // The direct read goes past the window, so changes to one of these sectors that are
            // still only in the window must reach the disk first, or the caller would get old
            // data.
            if (fs->wflag && fs->winsect >= sector && fs->winsect < sector + sectors) {
                res = sync_window(fs);
                if (res != FR_OK) {
                    return fail(fp, res);
                }
            }
            if (disk_read(fs->drv, out, sector, sectors) != RES_OK) {
                return fail(fp, FR_DISK_ERR);
            }
            // Set before fptr moves on, so that clust again holds the byte before the new
            // position, even if the run ended exactly at a cluster boundary.
            fp->clust = last;
            n = sectors * SS;
        } else {
            res = move_window(fs, sector);
            if (res != FR_OK) {
                return fail(fp, res);
            }
            n = SS - in_sector;
            if (n > count) {
                n = count;
            }
            std::memcpy(out, fs->win + in_sector, n);
        }
        out += n;
        count -= n;
        fp->fptr += n;
        *done += n;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buffer, UINT count, UINT *done) {
    *done = 0;
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    res = check_writable(fs);
    if (res != FR_OK) {
        return res;
    }
    const BYTE *in = static_cast<const BYTE *>(buffer);
    // At position 0xFFFFFF00 a count of 0x200 would wrap, so it is cut to 0xFF. The file then ends
    // at 0xFFFFFFFF bytes, the most its 32-bit size field can record.
    if (FSIZE_t(fp->fptr + count) < fp->fptr) {
        count = UINT(0xFFFFFFFF - fp->fptr); // the 4 GiB limit of a FAT file
    }
    while (count > 0) {
        if (fp->fptr % cluster_bytes(fs) == 0) {
            bool full = false;
            res = enter_cluster(fp, true, &full);
            if (res != FR_OK) {
                return fail(fp, res);
            }
            if (full) {
                break; // a short count tells the caller the volume is full
            }
        }
        LBA_t sector = file_sector(fp);
        UINT in_sector = fp->fptr % SS;
        UINT n;
        if (in_sector == 0 && count >= SS) {
            UINT sectors;
            DWORD last;
            res = whole_sector_run(fp, count / SS, true, &sectors, &last);
            if (res != FR_OK) {
                return fail(fp, res);
            }
            if (disk_write(fs->drv, in, sector, sectors) != RES_OK) {
                return fail(fp, FR_DISK_ERR);
            }
            fp->clust = last;
            // The window holds an older copy of a sector just written. It takes the new data and
            // drops its dirty mark, or a later flush would put the old contents back.
            if (fs->winsect >= sector && fs->winsect < sector + sectors) {
                std::memcpy(fs->win, in + (fs->winsect - sector) * SS, SS);
                fs->wflag = 0;
            }
            n = sectors * SS;
        } else {
            if (in_sector == 0 && fp->fptr >= fp->objsize) {
                // A fresh sector beyond the end: nothing on disk worth reading.
                res = sync_window(fs);
                if (res != FR_OK) {
                    return fail(fp, res);
                }
                // Zeroing keeps the former window contents out of the unused rest of the sector.
                // The window must be flushed before this, since it is being given to another
                // sector.
                std::memset(fs->win, 0, SS);
                fs->winsect = sector;
            } else {
                res = move_window(fs, sector);
                if (res != FR_OK) {
                    return fail(fp, res);
                }
            }
            n = SS - in_sector;
            if (n > count) {
                n = count;
            }
            std::memcpy(fs->win + in_sector, in, n);
            fs->wflag = 1;
        }
        in += n;
        count -= n;
        fp->fptr += n;
        *done += n;
        // The size grows with each pass, so after an error or a full volume it covers what was
        // written so far.
        if (fp->fptr > fp->objsize) {
            fp->objsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

FRESULT f_lseek(FIL *fp, FSIZE_t offset) {
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->fs;
    // This offset is a command, not a position: it builds the fast-seek map in the table the
    // caller has attached to cltbl. f_open clears cltbl, so the table has to be attached after
    // opening.
    if (offset == CREATE_LINKMAP) {
        if (fp->cltbl == nullptr) {
            return FR_INVALID_PARAMETER;
        }
        fp->flag &= BYTE(~FA_MAPPED);
        res = build_map(fp);
        if (res == FR_OK) {
            fp->flag |= FA_MAPPED;
        }
        // A table that is too small does not stick to the file, which remains usable without a
        // map. Disk and chain errors do stick.
        return res == FR_INT_ERR || res == FR_DISK_ERR ? fail(fp, res) : res;
    }
    FSIZE_t target = offset;
    if (target > fp->objsize) {
        if (!(fp->flag & FA_WRITE)) {
            target = fp->objsize;
        } else {
            // Past the end of a writable file: extend it with zeros.
            res = f_lseek(fp, fp->objsize);
            static const BYTE zeros[SS] = {};
            while (res == FR_OK && fp->fptr < target) {
                FSIZE_t gap = target - fp->fptr;
                // Each chunk stops at a sector boundary. Growing from 700 to 2000 writes 324, 512
                // and 464 bytes.
                UINT chunk = gap < SS - fp->fptr % SS ? UINT(gap) : UINT(SS - fp->fptr % SS);
                UINT written;
                res = f_write(fp, zeros, chunk, &written);
                // A short write means the volume is full. The file keeps the part it has gained,
                // and the position stays at its new end.
                if (res == FR_OK && written < chunk) {
                    res = FR_DENIED;
                }
            }
            return res;
        }
    }
    DWORD bytes = cluster_bytes(fs);
    if (target == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    // Using target - 1 keeps the rule for clust at boundaries. With 2048-byte clusters, target
    // 4096 gives index 1, and the next access steps on to the third cluster.
    DWORD want = (target - 1) / bytes; // index of the cluster holding byte target-1
    if (use_map(fp)) {
        DWORD c = mapped_cluster(fp, target - 1);
        if (c == 0) {
            return fail(fp, FR_INT_ERR);
        }
        fp->clust = c;
        fp->fptr = target;
        return FR_OK;
    }
    DWORD at, c;
    // The chain links only forward, so the walk can start from the current cluster unless the
    // target lies in an earlier one; then it begins again at the first.
    if (fp->fptr != 0 && (fp->fptr - 1) / bytes <= want) {
        at = (fp->fptr - 1) / bytes;
        c = fp->clust;
    } else {
        at = 0;
        c = fp->sclust;
    }
    if (!valid_cluster(fs, c)) {
        return fail(fp, FR_INT_ERR);
    }
    for (; at < want; at++) {
        res = next_cluster(fs, c, &c);
        if (res != FR_OK) {
            return fail(fp, res);
        }
        if (c == 0) {
            return fail(fp, FR_INT_ERR);
        }
    }
    // The position changes only after the whole walk has succeeded.
    fp->clust = c;
    fp->fptr = target;
    return FR_OK;
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    res = check_writable(fs);
    // At or beyond the end there is nothing to cut, and the call succeeds without marking the file
    // modified.
    if (res != FR_OK || fp->fptr >= fp->objsize) {
        return res;
    }
    if (fp->fptr == 0) {
        res = fp->sclust != 0 ? remove_chain(fs, fp->sclust, 0) : FR_OK;
        fp->sclust = 0;
    } else {
        // clust holds the last byte kept, so everything after it can go. It is passed to
        // remove_chain as the cluster the removed part hung from.
        DWORD next;
        res = next_cluster(fs, fp->clust, &next);
        if (res == FR_OK && next != 0) {
            res = remove_chain(fs, next, fp->clust);
        }
    }
    if (res != FR_OK) {
        return fail(fp, res);
    }
    fp->objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = check_file(fp);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->fs;
    if (fp->flag & FA_MODIFIED) {
        res = move_window(fs, fp->dir_sect);
        if (res != FR_OK) {
            return fail(fp, res);
        }
        // Only the archive bit, first cluster, size and times are changed in the entry on disk, so
        // its name and other attributes stay as they are there.
        BYTE *e = fs->win + fp->dir_ofs;
        e[DIR_Attr] |= AM_ARC;
        set_entry_cluster(fs, e, fp->sclust);
        st32(e + DIR_FileSize, fp->objsize);
        stamp_entry(e, get_fattime(), false);
        fs->wflag = 1;
        fp->flag &= BYTE(~FA_MODIFIED);
        return sync_fs(fs);
    }
    // Nothing new for the entry, but the volume may still hold unwritten data, so a writable file
    // flushes it anyway.
    if (fp->flag & FA_WRITE) {
        return sync_fs(fs);
    }
    return FR_OK;
}

FRESULT f_close(FIL *fp) {
    if (fp != nullptr && fp->fs != nullptr && (fp->flag & FA_DETACHED)) {
        fp->fs = nullptr;  // already off the list, with nothing left to write
        return FR_OK;
    }
    FRESULT res = check_file(fp);
    if (res == FR_OK) {
        res = f_sync(fp);
    }
    if (fp != nullptr && fp->fs != nullptr) {
        unlink_open(fp);
    }
    if (fp != nullptr && res != FR_INVALID_OBJECT) {
        fp->fs = nullptr;
    }
    return res;
}
