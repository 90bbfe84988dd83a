// Directories: cursors over entries, long names, lookup and path resolution.
//
// A directory is a run of 32-byte entries: the fixed root area of FAT12/16,
// or a cluster chain. A cursor (DIR) names one entry by its index and keeps
// the cluster and sector that hold it; it never goes past entry 65535, past
// the fixed root, or along a chain that leaves the valid cluster range, so
// walking a damaged directory always ends. A chain with more clusters than
// the volume has, or that goes on past the largest directory, loops: that is
// FR_INT_ERR (a corrupt volume), as for file chains. An entry whose first
// byte is 0 ends the directory; 0xE5 marks a free entry.
//
// A long name is stored as up to 20 entries before its short entry, highest
// ordinal first, each carrying 13 UTF-16 units and the short name's checksum.
// A long name counts only when its fragments arrive in order with one
// checksum that matches the short entry after them; otherwise the short name
// stands alone. Lookups compare fragments with the wanted name as they pass,
// so the work buffer can hold the wanted name meanwhile.
#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// A short name is 11 bytes padded with spaces, so only "." followed by ten spaces and ".."
// followed by nine count; a name that merely begins with a dot does not.
bool is_dot_entry(const BYTE *e) {
    return e[0] == '.' && (std::memcmp(e + 1, "          ", 10) == 0 || std::memcmp(e + 1, ".         ", 10) == 0);
}

// Sets only the volume, mount id and start cluster. Index, cluster and sector stay undefined until
// dir_rewind or dir_seek runs, so one of them must come before dir_entry or dir_next.
void open_cursor(FATFS *fs, DWORD sclust, DIR *dp) {
    dp->fs = fs;
    dp->id = fs->id;
    dp->sclust = sclust;
}

// Whether any entry other than `exclude` has this short name.
FRESULT short_name_taken(FATFS *fs, DWORD dir, const BYTE *sfn, DWORD exclude, bool *taken) {
    DIR d;
    open_cursor(fs, dir, &d);
    FRESULT res = dir_rewind(&d);
    *taken = false;
    while (res == FR_OK) {
        BYTE *e;
        res = dir_entry(&d, &e);
        if (res != FR_OK || e[0] == 0) {
            break;
        }
        // Everything but long-name fragments counts, a volume label included. `exclude` is an
        // entry index, which lets a rename ignore the entry it is about to replace.
        if (e[0] != DELETED && (e[DIR_Attr] & AM_MASK) != AM_LFN && d.index != exclude
            && std::memcmp(e, sfn, 11) == 0) {
            *taken = true;
            return FR_OK;
        }
        res = dir_next(&d, false);
    }
    // Running off the end of the directory is the normal way to learn that the name is free, so it
    // is not passed on as an error.
    return res == FR_NO_FILE ? FR_OK : res;
}

// Writes the long-name entries and the short entry of `name` from the cursor
// on; the short entry's bytes 11..31 come from `tail`.
FRESULT write_entries(DIR *d, const Name *name, const BYTE *sfn, const BYTE *tail, Item *created) {
    // The caller must already have found enough consecutive slots, and fs->lfnbuf must still hold
    // the name's units, because the fragments are cut from it here.
    FATFS *fs = d->fs;
    DWORD start = d->index;
    // Rounds up: 13 units need one fragment, 14 need two.
    UINT fragments = name->need_lfn ? (name->len + LFN_UNITS - 1) / LFN_UNITS : 0;
    BYTE checksum = sfn_checksum(sfn);
    FRESULT res = FR_OK;
    for (UINT ord = fragments; ord >= 1 && res == FR_OK; ord--) {
        BYTE *e;
        res = dir_entry(d, &e);
        if (res != FR_OK) {
            break;
        }
        std::memset(e, 0, ENTRY_SIZE);
        e[LDIR_Ord] = BYTE(ord | (ord == fragments ? LFN_LAST : 0));
        e[DIR_Attr] = AM_LFN;
        e[LDIR_Chksum] = checksum;
        for (UINT u = 0; u < LFN_UNITS; u++) {
            UINT pos = (ord - 1) * LFN_UNITS + u;
            // For a 20-unit name, fragment 2 covers positions 13 to 25: units 13 to 19 come from
            // the name, position 20 is the terminating 0 and 21 to 25 are 0xFFFF filler. A name of
            // exactly 13 units fills its fragment and gets no terminator.
            WCHAR w = pos < name->len ? fs->lfnbuf[pos] : pos == name->len ? 0 : 0xFFFF;
            st16(e + lfn_unit_offset[u], w);
        }
        // The mark must be set before dir_next and the following dir_entry, which may move the
        // window to another sector and write this one back.
        fs->wflag = 1;
        res = dir_next(d, false);
    }
    if (res != FR_OK) {
        // The slots were counted beforehand, so a directory that ends here contradicts what was
        // just read and is reported as corrupt.
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    BYTE *e;
    res = dir_entry(d, &e);
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    BYTE saved_tail[ENTRY_SIZE];
    std::memcpy(saved_tail, tail, ENTRY_SIZE); // tail may lie in the window being written
    std::memcpy(e, sfn, 11);
    std::memcpy(e + 11, saved_tail + 11, ENTRY_SIZE - 11);
    // Overrides the byte just copied from `tail`, since these flags belong to the new name and not
    // to the entry the tail came from.
    e[DIR_NTres] = name->nt_flags;
    fs->wflag = 1;
    // `created` describes the entry as it now lies in the directory. lfn_len stays 0 even when
    // fragments were written, so fill_info on this item gives the short name.
    std::memcpy(created->entry, e, ENTRY_SIZE);
    created->index = d->index;
    created->lfn_index = start;
    created->sect = d->sect;
    created->ofs = (d->index % ENTRIES_PER_SECTOR) * ENTRY_SIZE;
    created->has_lfn = fragments != 0;
    created->lfn_match = false;
    created->lfn_len = 0;
    return FR_OK;
}

} // namespace

// The high half is used only on FAT32; on FAT12/16 whatever those two bytes hold is ignored, and
// set_entry_cluster writes 0 there.
DWORD entry_cluster(const FATFS *fs, const BYTE *e) {
    DWORD c = ld16(e + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        c |= DWORD(ld16(e + DIR_FstClusHI)) << 16;
    }
    return c;
}

void set_entry_cluster(const FATFS *fs, BYTE *e, DWORD c) {
    st16(e + DIR_FstClusLO, WORD(c));
    st16(e + DIR_FstClusHI, fs->fs_type == FS_FAT32 ? WORD(c >> 16) : 0);
}

// `when` carries the date in its high 16 bits and the time in its low 16, both already in
// directory format. The access stamp has a date only.
void stamp_entry(BYTE *e, DWORD when, bool created) {
    st16(e + DIR_WrtTime, WORD(when));
    st16(e + DIR_WrtDate, WORD(when >> 16));
    st16(e + DIR_LstAccDate, WORD(when >> 16));
    if (created) {
        e[DIR_CrtTime10] = 0;
        st16(e + DIR_CrtTime, WORD(when));
        st16(e + DIR_CrtDate, WORD(when >> 16));
    }
}

// Start cluster 0 stands for the root on every FAT type. On FAT32 that becomes the real chain
// starting at dirbase; on FAT12/16 dirbase is a sector, and clust stays 0 to tell dir_next and
// dir_seek that there is no chain to follow.
FRESULT dir_rewind(DIR *dp) {
    FATFS *fs = dp->fs;
    dp->index = 0;
    if (dp->sclust == 0) {
        if (fs->fs_type == FS_FAT32) {
            dp->clust = fs->dirbase;
            dp->sect = cluster_sector(fs, fs->dirbase);
        } else {
            dp->clust = 0;
            dp->sect = fs->dirbase;
        }
        return FR_OK;
    }
    if (!valid_cluster(fs, dp->sclust)) {
        // Sector 0 marks the cursor as past the end, so later dir_entry and dir_next calls give
        // FR_NO_FILE instead of reading through a bad cluster.
        dp->sect = 0;
        return FR_INT_ERR;
    }
    dp->clust = dp->sclust;
    dp->sect = cluster_sector(fs, dp->sclust);
    return FR_OK;
}

// Moves one entry on. At the end of the directory the result is FR_NO_FILE, or with `stretch` a
// chain grows by one cluster and FR_DENIED means that it cannot grow. The index changes only on
// success.
FRESULT dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->fs;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    DWORD next = dp->index + 1;
    if (next >= DIR_MAX_ENTRIES) {
        // A chain that goes on past the largest directory loops.
        DWORD c = 0;
        // next_cluster leaves 0 in c at the end of a chain. A directory that ends exactly at the
        // limit is merely full, while one with a further cluster is corrupt.
        FRESULT res = dp->clust == 0 ? FR_OK : next_cluster(fs, dp->clust, &c);
        dp->sect = 0;
        if (res != FR_OK || c != 0) {
            return res != FR_OK ? res : FR_INT_ERR;
        }
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    // A sector holds 16 entries, so the sector changes only when the new index is a multiple of
    // 16. With 4 sectors per cluster, index 16 just steps to the next sector, while index 64
    // (sector 4) needs the next cluster.
    if (next % ENTRIES_PER_SECTOR == 0) {
        if (dp->clust == 0) {
            if (next >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
            dp->sect++;
        } else if ((next / ENTRIES_PER_SECTOR) % fs->csize == 0) {
            // The chain's next cluster: one more than the volume has loops.
            if (next / ENTRIES_PER_SECTOR / fs->csize >= fs->n_fatent - 2) {
                dp->sect = 0;
                return FR_INT_ERR;
            }
            DWORD c;
            FRESULT res = next_cluster(fs, dp->clust, &c);
            if (res != FR_OK) {
                return res;
            }
            if (c == 0) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                res = create_chain(fs, dp->clust, &c);
                if (res != FR_OK) {
                    return res;
                }
                // No error but no cluster either: the volume is full.
                if (c == 0) {
                    return FR_DENIED;
                }
                // The new cluster must be cleared before it is used as directory space: its old
                // contents would be read as entries, whereas a zero first byte ends the directory.
                res = zero_cluster(fs, c);
                if (res != FR_OK) {
                    return res;
                }
            }
            dp->clust = c;
            dp->sect = cluster_sector(fs, c);
        } else {
            dp->sect++;
        }
    }
    dp->index = next;
    return FR_OK;
}

// Places the cursor on an entry the caller already knows to exist, so every way of falling short,
// even a chain that simply ends early, is FR_INT_ERR and not FR_NO_FILE.
FRESULT dir_seek(DIR *dp, DWORD index) {
    FRESULT res = dir_rewind(dp);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = dp->fs;
    if (index >= DIR_MAX_ENTRIES) {
        return FR_INT_ERR;
    }
    // With 4 sectors per cluster, index 200 is in sector 12: three links are followed, then 12 % 4
    // = 0 selects the first sector of the fourth cluster, where dir_entry picks slot 200 % 16 = 8.
    DWORD sector = index / ENTRIES_PER_SECTOR;
    if (dp->clust == 0) {
        if (index >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->sect += sector;
    } else {
        if (sector / fs->csize >= fs->n_fatent - 2) {
            return FR_INT_ERR; // past a chain as long as the volume
        }
        for (DWORD steps = sector / fs->csize; steps > 0; steps--) {
            DWORD c;
            res = next_cluster(fs, dp->clust, &c);
            if (res != FR_OK) {
                return res;
            }
            if (c == 0) {
                return FR_INT_ERR;
            }
            dp->clust = c;
        }
        dp->sect = cluster_sector(fs, dp->clust) + sector % fs->csize;
    }
    dp->index = index;
    return FR_OK;
}

// The pointer refers to the volume's only window, so it holds good only until the window moves.
// Whoever changes the entry must set wflag.
FRESULT dir_entry(DIR *dp, BYTE **entry) {
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    FRESULT res = move_window(dp->fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    *entry = dp->fs->win + (dp->index % ENTRIES_PER_SECTOR) * ENTRY_SIZE;
    return FR_OK;
}

// Returns the next file or directory entry and leaves the cursor one past it. Assemble collects
// the long name into lfnbuf; the other modes only read lfnbuf, which must then hold the wanted
// name of `target_len` units, and compare it with or without regard to case.
FRESULT dir_read_item(DIR *dp, Item *item, ReadMode mode, UINT target_len) {
    FATFS *fs = dp->fs;
    WCHAR *buf = fs->lfnbuf;
    UINT expect = 0;   // ordinal of the next fragment; 0: no long name in progress
    bool in_lfn = false;
    BYTE checksum = 0;
    DWORD lfn_start = 0;
    UINT lfn_len = 0;
    bool match = false;
    for (;;) {
        BYTE *e;
        FRESULT res = dir_entry(dp, &e);
        if (res != FR_OK) {
            return res;
        }
        BYTE first = e[0];
        BYTE attr = e[DIR_Attr] & AM_MASK;
        if (first == 0) {
            // Entries behind the end mark may hold old data, so the cursor is closed and further
            // calls keep giving FR_NO_FILE.
            dp->sect = 0;
            return FR_NO_FILE;
        }
        if (first == DELETED) {
            in_lfn = false;
        } else if (attr == AM_LFN) {
            UINT ord = first & 0x3F;
            bool starts = (first & LFN_LAST) != 0;
            bool fits = ord != 0 && ord <= LFN_MAX_ORD && e[LDIR_Type] == 0;
            // A fragment flagged as last always begins a new name, dropping one in progress. Any
            // other fragment must continue the current name with the expected ordinal and the same
            // checksum.
            if (starts && fits) {
                in_lfn = true;
                checksum = e[LDIR_Chksum];
                lfn_start = dp->index;
                lfn_len = 0;
                match = true;
            } else if (!(in_lfn && fits && ord == expect && e[LDIR_Chksum] == checksum)) {
                in_lfn = false;
            }
            if (in_lfn) {
                // Fragments arrive from the end of the name to its start, so each is placed by its
                // ordinal: ordinal 2 covers positions 13 to 25.
                UINT base = (ord - 1) * LFN_UNITS;
                bool ended = false;
                for (UINT u = 0; u < LFN_UNITS && in_lfn; u++) {
                    WCHAR w = WCHAR(ld16(e + lfn_unit_offset[u]));
                    UINT pos = base + u;
                    if (ended) {
                        continue;
                    }
                    // This test comes before the length limit so that a name of 255 units passes:
                    // in fragment 20 its terminator lies at position 255, which the limit would
                    // reject.
                    if (w == 0) {
                        // Only the last fragment may end early, and not empty.
                        if (!starts || u == 0) {
                            in_lfn = false;
                        }
                        ended = true;
                        lfn_len = pos;
                        continue;
                    }
                    // Twenty fragments have room for 260 units, five more than a name may have.
                    // Refusing them also keeps buf[pos] and the closing 0 within the buffer's 256
                    // units.
                    if (pos >= FF_LFN_MAX) {
                        in_lfn = false;
                        break;
                    }
                    if (mode == ReadMode::Assemble) {
                        buf[pos] = w;
                    } else if (pos >= target_len
                               || (mode == ReadMode::Match ? upcase(w) != upcase(buf[pos]) : w != buf[pos])) {
                        match = false;
                    }
                }
                // A first fragment without a terminator is completely full, so the name ends at
                // its last unit.
                if (in_lfn && starts && !ended) {
                    lfn_len = base + LFN_UNITS;
                }
                expect = ord - 1;
            }
        } else if ((attr & AM_VOL) || is_dot_entry(e)) {
            in_lfn = false;
        } else {
            std::memcpy(item->entry, e, ENTRY_SIZE);
            item->index = dp->index;
            item->sect = dp->sect;
            item->ofs = (dp->index % ENTRIES_PER_SECTOR) * ENTRY_SIZE;
            // `expect` reaches 0 only after fragment 1, so a name whose lower fragments are
            // missing is dropped here and the item keeps just its short name.
            item->has_lfn = in_lfn && expect == 0 && sfn_checksum(e) == checksum;
            item->lfn_index = item->has_lfn ? lfn_start : dp->index;
            item->lfn_len = item->has_lfn ? lfn_len : 0;
            // The lengths must agree too: a stored "ab" matches each of its own units against a
            // wanted "abc".
            item->lfn_match = item->has_lfn && match && lfn_len == target_len && mode != ReadMode::Assemble;
            if (item->has_lfn && mode == ReadMode::Assemble) {
                buf[lfn_len] = 0;
            }
            res = dir_next(dp, false);
            // An item that was the last in the directory is still a success; the closed cursor
            // reports the end on the next call.
            return (res == FR_OK || res == FR_NO_FILE) ? FR_OK : res;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

FRESULT dir_find(FATFS *fs, DWORD dir, const Name *name, Item *item) {
    DIR d;
    open_cursor(fs, dir, &d);
    FRESULT res = dir_rewind(&d);
    while (res == FR_OK) {
        res = dir_read_item(&d, item, ReadMode::Match, name->len);
        if (res != FR_OK) {
            break;
        }
        // A lossy short name does not fully represent the wanted name, so comparing it could hit a
        // different file; such a name is found by its long form only. Otherwise the short name
        // also finds entries whose long name differs.
        if (item->lfn_match || (!name->lossy && std::memcmp(item->entry, name->sfn, 11) == 0)) {
            return FR_OK;
        }
    }
    return res;
}

FRESULT dir_parent(FATFS *fs, DWORD dir, DWORD *parent) {
    if (dir == 0) {
        *parent = 0;
        return FR_OK;
    }
    DIR d;
    open_cursor(fs, dir, &d);
    // The parent comes from the directory's own second entry, which must be "..". A directory too
    // short to have one is corrupt.
    FRESULT res = dir_seek(&d, 1);
    BYTE *e = nullptr;
    if (res == FR_OK) {
        res = dir_entry(&d, &e);
    }
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    if (std::memcmp(e, "..         ", 11) != 0 || !(e[DIR_Attr] & AM_DIR)) {
        return FR_INT_ERR;
    }
    DWORD c = entry_cluster(fs, e);
    // The root is known as 0 throughout, so a ".." that gives the FAT32 root's real cluster is
    // converted to that form.
    if (fs->fs_type == FS_FAT32 && c == fs->dirbase) {
        c = 0;
    }
    if (c != 0 && !valid_cluster(fs, c)) {
        return FR_INT_ERR;
    }
    *parent = c;
    return FR_OK;
}

// Adds an entry for `name`, in a free run of slots. A name that is not lossy goes in without any
// check for duplicates, so the caller must have looked it up first.
FRESULT dir_register(FATFS *fs, DWORD dir, const Name *name, const BYTE *tail, DWORD exclude, Item *created) {
    BYTE sfn[11];
    std::memcpy(sfn, name->sfn, 11);
    FRESULT res;
    if (name->lossy) {
        constexpr DWORD MAX_TAIL = 64;
        DWORD n = 1;
        // Each numeric tail costs a full scan of the directory. The loop leaves the first free
        // candidate in sfn, and after 64 taken ones the name is refused.
        for (; n <= MAX_TAIL; n++) {
            sfn_with_tail(fs, name, n, sfn);
            bool taken;
            res = short_name_taken(fs, dir, sfn, exclude, &taken);
            if (res != FR_OK) {
                return res;
            }
            if (!taken) {
                break;
            }
        }
        if (n > MAX_TAIL) {
            return FR_DENIED;
        }
    }
    UINT fragments = name->need_lfn ? (name->len + LFN_UNITS - 1) / LFN_UNITS : 0;
    UINT slots = fragments + 1;

    // Find `slots` free entries in a row, growing a chain directory if needed.
    DIR d;
    open_cursor(fs, dir, &d);
    res = dir_rewind(&d);
    UINT run = 0;
    DWORD start = 0;
    bool past_end = false;
    while (res == FR_OK) {
        BYTE *e;
        res = dir_entry(&d, &e);
        if (res != FR_OK) {
            break;
        }
        // Once the end mark has been seen, every later slot is free whatever its first byte holds.
        past_end = past_end || e[0] == 0;
        if (past_end || e[0] == DELETED) {
            if (run++ == 0) {
                start = d.index;
            }
            // The slots must be adjacent, so a used entry resets the count. A 20-unit long name
            // needs three: two fragments and the short entry.
            if (run == slots) {
                break;
            }
        } else {
            run = 0;
        }
        res = dir_next(&d, true);
    }
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_DENIED : res;
    }

    // The search stopped on the last slot of the run, so the cursor goes back to its first, which
    // may lie in an earlier sector or cluster.
    res = dir_seek(&d, start);
    return res == FR_OK ? write_entries(&d, name, sfn, tail, created) : res;
}

FRESULT dir_rename_in_place(FATFS *fs, DWORD dir, const Name *name, const Item *old, Item *created, bool *done) {
    UINT slots = (name->need_lfn ? (name->len + LFN_UNITS - 1) / LFN_UNITS : 0) + 1;
    *done = slots <= old->index - old->lfn_index + 1;
    // Too few slots is not an error: `done` is false, nothing has been changed, and the caller has
    // to find the name another place.
    if (!*done) {
        return FR_OK;
    }
    // A lossy name differs from the old one only in case: its short name,
    // numeric tail included, stays valid and unique.
    const BYTE *sfn = name->lossy ? old->entry : name->sfn;
    BYTE keep[11];
    std::memcpy(keep, sfn, 11);
    // The new set ends where the old short entry was, so that entry keeps its index. With old
    // slots 10 to 12 and a new name needing two, start is 11 and slot 10 is freed.
    DWORD start = old->index + 1 - slots;
    FRESULT res = FR_OK;
    if (start > old->lfn_index) {
        res = dir_remove(fs, dir, old->lfn_index, start - 1);
    }
    DIR d;
    open_cursor(fs, dir, &d);
    if (res == FR_OK) {
        res = dir_seek(&d, start);
    }
    return res == FR_OK ? write_entries(&d, name, keep, old->entry, created) : res;
}

// Frees the entries from `first` to `last`, both included, by marking their first bytes; `first`
// must not exceed `last`. The clusters they point to are left alone.
FRESULT dir_remove(FATFS *fs, DWORD dir, DWORD first, DWORD last) {
    DIR d;
    open_cursor(fs, dir, &d);
    FRESULT res = dir_seek(&d, first);
    for (DWORD i = first; res == FR_OK; i++) {
        BYTE *e;
        res = dir_entry(&d, &e);
        if (res != FR_OK) {
            break;
        }
        e[0] = DELETED;
        fs->wflag = 1;
        // Returning before dir_next matters when `last` is the directory's final slot, where
        // stepping on would give FR_NO_FILE.
        if (i == last) {
            return FR_OK;
        }
        res = dir_next(&d, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Relies on the sector and offset recorded in the item, so the entry must not have moved since.
// The change stays in the window until that is written back.
FRESULT dir_store_entry(FATFS *fs, const Item *item) {
    FRESULT res = move_window(fs, item->sect);
    if (res == FR_OK) {
        std::memcpy(fs->win + item->ofs, item->entry, ENTRY_SIZE);
        fs->wflag = 1;
    }
    return res;
}

// Resolves a path one segment at a time. FR_OK gives either names_dir with the directory in
// `self`, or the entry in `item`. FR_NO_FILE means only the last segment is missing; `dir` and
// `name` are then set for creating it. A missing earlier segment gives FR_NO_PATH.
FRESULT follow_path(FATFS *fs, const char *path, Path *out) {
    DWORD cur = fs->cdir;
    if (*path == '/') {
        cur = 0;
    }
    while (*path == '/') {
        path++;
    }
    out->names_dir = false;
    // An empty path names the current directory, and one made only of slashes names the root.
    // Neither has an entry, so `item` is not filled in.
    if (*path == 0) {
        out->dir = cur;
        out->names_dir = true;
        out->self = cur;
        out->name.kind = NameKind::Dot;
        return FR_OK;
    }
    for (;;) {
        FRESULT res = parse_segment(fs, &path, &out->name);
        if (res != FR_OK) {
            return res;
        }
        // Skipping slashes before testing for the end makes "a/" resolve like "a", and "a//b" like
        // "a/b".
        while (*path == '/') {
            path++;
        }
        bool last = *path == 0;
        // Recorded before ".." moves `cur`, so for a final ".." `dir` is the directory it was
        // applied in and `self` is the parent.
        out->dir = cur;
        if (out->name.kind != NameKind::Normal) {
            if (out->name.kind == NameKind::DotDot) {
                res = dir_parent(fs, cur, &cur);
                if (res != FR_OK) {
                    return res;
                }
            }
            if (last) {
                out->names_dir = true;
                out->self = cur;
                return FR_OK;
            }
            continue;
        }
        res = dir_find(fs, cur, &out->name, &out->item);
        if (res == FR_NO_FILE) {
            return last ? FR_NO_FILE : FR_NO_PATH;
        }
        if (res != FR_OK || last) {
            return res;
        }
        if (!(out->item.entry[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        DWORD next = entry_cluster(fs, out->item.entry);
        if (fs->fs_type == FS_FAT32 && next == fs->dirbase) {
            next = 0;
        }
        if (!valid_cluster(fs, next) && next != 0) {
            return FR_INT_ERR;
        }
        // Going on with 0 would silently continue in the root. On FAT32 this also catches a
        // subdirectory entry that points at the root's own cluster, which was turned into 0 above.
        if (next == 0) {
            return FR_INT_ERR; // a subdirectory without clusters
        }
        cur = next;
    }
}

// For an item with a long name, lfnbuf must still hold that name, as dir_read_item leaves it in
// Assemble mode; another lookup in between would put the wrong name in `fname`.
void fill_info(FATFS *fs, const Item *item, FILINFO *fno) {
    const BYTE *e = item->entry;
    fno->fattrib = e[DIR_Attr] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(e + DIR_FileSize);
    fno->ftime = ld16(e + DIR_WrtTime);
    fno->fdate = ld16(e + DIR_WrtDate);
    sfn_to_utf8(e, fno->altname, sizeof fno->altname, false);
    UINT used = 0;
    fno->fname[0] = 0;
    // The short name stands in when there is no long name, when its length is not known, or when
    // its conversion to UTF-8 fails.
    if (!item->has_lfn || item->lfn_len == 0
        || !utf16_to_utf8(fs->lfnbuf, item->lfn_len, fno->fname, sizeof fno->fname, &used)) {
        sfn_to_utf8(e, fno->fname, sizeof fno->fname, true);
    }
}

} // namespace fat
