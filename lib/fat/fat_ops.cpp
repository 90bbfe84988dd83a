// Operations on directories and names: listing, stat, create, remove,
// rename, the current directory and the volume label.
//
// Every operation that changes the tree first asks the device whether writes
// are allowed, does its work in the window and ends by writing the window
// back and syncing the device (also after a failure), so a returned call
// leaves nothing of its own unwritten. Rename writes the new entry before it
// removes the old one: a failure in between leaves the file under its old
// name, never under none. A rename onto the entry itself (the same name, or
// the same name in another case) never removes the file: an unchanged
// spelling does nothing, a new one is written over the old entries when they
// are enough, and otherwise beside them as above. Files open on an entry
// that is removed are cut off it (they fail from then on); those on an entry
// that is renamed follow it to its new place.
//
// The label lives twice: in a volume-label entry of the root directory and
// in the boot sector's label field (and its FAT32 backup); both are kept
// equal because checkers reject a volume whose two labels differ.
#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

FRESULT check_dir(DIR *dp) {
    if (dp == nullptr || dp->fs == nullptr || dp->fs->fs_type == 0 || dp->fs->id != dp->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// Re-reads an item so that its own long name is in fs->lfnbuf.
FRESULT load_name(FATFS *fs, DWORD dir, Item *item) {
    DIR d;
    d.fs = fs;
    d.id = fs->id;
    d.sclust = dir;
    FRESULT res = dir_seek(&d, item->lfn_index);
    if (res == FR_OK) {
        res = dir_read_item(&d, item, ReadMode::Assemble, 0);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

DWORD dir_cluster(FATFS *fs, const BYTE *entry) {
    DWORD c = entry_cluster(fs, entry);
    return (fs->fs_type == FS_FAT32 && c == fs->dirbase) ? 0 : c;
}

// Whether a directory holds anything but "." and "..".
FRESULT dir_is_empty(FATFS *fs, DWORD dir, bool *empty) {
    DIR d;
    d.fs = fs;
    d.id = fs->id;
    d.sclust = dir;
    Item item;
    FRESULT res = dir_rewind(&d);
    if (res == FR_OK) {
        res = dir_read_item(&d, &item, ReadMode::Match, 0);
    }
    *empty = res == FR_NO_FILE;
    return (res == FR_OK || res == FR_NO_FILE) ? FR_OK : res;
}

// Whether `dir` is `ancestor` or lies below it.
FRESULT is_within(FATFS *fs, DWORD dir, DWORD ancestor, bool *within) {
    *within = false;
    for (UINT depth = 0; depth < MAX_TREE_DEPTH; depth++) {
        if (dir == ancestor) {
            *within = true;
            return FR_OK;
        }
        if (dir == 0) {
            return FR_OK;
        }
        FRESULT res = dir_parent(fs, dir, &dir);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_INT_ERR;
}

// Whether `name` spells the entry's present name exactly, case included.
FRESULT same_spelling(FATFS *fs, DWORD dir, const Name *name, const Item *item, bool *same) {
    if (!item->has_lfn) {
        *same = !name->need_lfn && std::memcmp(item->entry, name->sfn, 11) == 0
            && (item->entry[DIR_NTres] & (NT_LOWER_BASE | NT_LOWER_EXT)) == name->nt_flags;
        return FR_OK;
    }
    DIR d;
    d.fs = fs;
    d.id = fs->id;
    d.sclust = dir;
    Item again;
    FRESULT res = dir_seek(&d, item->lfn_index);
    if (res == FR_OK) {
        res = dir_read_item(&d, &again, ReadMode::MatchExact, name->len);
    }
    *same = res == FR_OK && again.lfn_match;
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// The volume-label entry of the root directory: *found tells whether one
// exists; the cursor is left on it.
FRESULT find_label(FATFS *fs, DIR *d, bool *found) {
    d->fs = fs;
    d->id = fs->id;
    d->sclust = 0;
    *found = false;
    FRESULT res = dir_rewind(d);
    while (res == FR_OK) {
        BYTE *e;
        res = dir_entry(d, &e);
        if (res != FR_OK || e[0] == 0) {
            break;
        }
        BYTE attr = e[DIR_Attr] & AM_MASK;
        if (e[0] != DELETED && attr != AM_LFN && (attr & ~AM_ARC) == AM_VOL) {
            *found = true;
            return FR_OK;
        }
        res = dir_next(d, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

bool is_label_forbidden(BYTE c) {
    return c < 0x20 || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr;
}

// Writes the 11 label bytes into a boot sector at `sector` if it carries the
// extended boot signature.
FRESULT write_boot_label(FATFS *fs, LBA_t sector, const BYTE *label) {
    FRESULT res = move_window(fs, sector);
    if (res != FR_OK) {
        return res;
    }
    UINT sig = fs->fs_type == FS_FAT32 ? 66 : 38;
    if (ld16(fs->win + 510) == 0xAA55 && fs->win[sig] == 0x29) {
        std::memcpy(fs->win + sig + 5, label, 11);
        fs->wflag = 1;
    }
    return FR_OK;
}

// The common start of an operation that changes an existing entry: the volume
// is mounted and writable, and `path` names an entry other than the root.
FRESULT find_entry_to_change(FATFS *fs, const TCHAR *path, Path *p) {
    FRESULT res = check_mounted(fs);
    if (res == FR_OK) {
        res = check_writable(fs);
    }
    if (res == FR_OK) {
        res = follow_path(fs, path, p);
    }
    if (res == FR_OK && p->names_dir) {
        res = FR_INVALID_NAME;
    }
    return res;
}

} // namespace

} // namespace fat

using namespace fat;

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
    if (dp == nullptr || path == nullptr) {
        return FR_INVALID_OBJECT;
    }
    dp->fs = nullptr;
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    Path p;
    res = follow_path(fs, path, &p);
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_NO_PATH : res;
    }
    DWORD dir;
    if (p.names_dir) {
        dir = p.self;
    } else if (p.item.entry[DIR_Attr] & AM_DIR) {
        dir = dir_cluster(fs, p.item.entry);
        if (!valid_cluster(fs, dir)) {
            return FR_INT_ERR;
        }
    } else {
        return FR_NO_PATH;
    }
    dp->fs = fs;
    dp->id = fs->id;
    dp->sclust = dir;
    res = dir_rewind(dp);
    if (res != FR_OK) {
        dp->fs = nullptr;
    }
    return res;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    FRESULT res = check_dir(dp);
    if (res != FR_OK) {
        return res;
    }
    if (fno == nullptr) {
        return dir_rewind(dp);
    }
    Item item;
    res = dir_read_item(dp, &item, ReadMode::Assemble, 0);
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        return FR_OK;
    }
    if (res == FR_OK) {
        fill_info(dp->fs, &item, fno);
    }
    return res;
}

FRESULT f_closedir(DIR *dp) {
    FRESULT res = check_dir(dp);
    if (res == FR_OK) {
        dp->fs = nullptr;
    }
    return res;
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    Path p;
    res = follow_path(fs, path, &p);
    if (res != FR_OK) {
        return res;
    }
    if (p.names_dir) {
        return FR_INVALID_NAME;
    }
    if (fno != nullptr) {
        res = load_name(fs, p.dir, &p.item);
        if (res == FR_OK) {
            fill_info(fs, &p.item, fno);
        }
    }
    return res;
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    Path p;
    FRESULT res = find_entry_to_change(fs, path, &p);
    if (res != FR_OK) {
        return res;
    }
    if (p.item.entry[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    // Files still open on it are written back (so their clusters are the
    // entry's, and freed with it) and then fail: the file is gone.
    res = hand_over(fs, path, &p, Detach::All, FR_NO_FILE);
    if (res != FR_OK) {
        return finish(fs, res);
    }
    const BYTE *e = p.item.entry;
    DWORD first = entry_cluster(fs, e);
    if (e[DIR_Attr] & AM_DIR) {
        DWORD dir = dir_cluster(fs, e);
        if (!valid_cluster(fs, dir)) {
            return FR_INT_ERR;
        }
        if (dir == fs->cdir) {
            return FR_DENIED;
        }
        bool empty;
        res = dir_is_empty(fs, dir, &empty);
        if (res != FR_OK) {
            return res;
        }
        if (!empty) {
            return FR_DENIED;
        }
    }
    if (first != 0 && !valid_cluster(fs, first)) {
        return FR_INT_ERR;
    }
    res = dir_remove(fs, p.dir, p.item.lfn_index, p.item.index);
    if (res == FR_OK && first != 0) {
        res = remove_chain(fs, first, 0);
    }
    return finish(fs, res);
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    FRESULT res = check_mounted(fs);
    if (res == FR_OK) {
        res = check_writable(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    Path p;
    res = follow_path(fs, path, &p);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    DWORD c;
    res = create_chain(fs, 0, &c);
    if (res != FR_OK) {
        return finish(fs, res);
    }
    if (c == 0) {
        return FR_DENIED;
    }
    DWORD now = get_fattime();
    res = zero_cluster(fs, c);
    if (res == FR_OK) {
        res = move_window(fs, cluster_sector(fs, c));
    }
    if (res == FR_OK) {
        BYTE *dot = fs->win;
        std::memset(dot, ' ', 11);
        dot[0] = '.';
        dot[DIR_Attr] = AM_DIR;
        stamp_entry(dot, now, true);
        set_entry_cluster(fs, dot, c);
        BYTE *dotdot = fs->win + ENTRY_SIZE;
        std::memcpy(dotdot, dot, ENTRY_SIZE);
        dotdot[1] = '.';
        set_entry_cluster(fs, dotdot, p.dir);
        fs->wflag = 1;
        BYTE tail[ENTRY_SIZE];
        std::memcpy(tail, dot, ENTRY_SIZE);
        Item created;
        res = dir_register(fs, p.dir, &p.name, tail, 0xFFFFFFFF, &created);
    }
    if (res != FR_OK) {
        remove_chain(fs, c, 0);
    }
    return finish(fs, res);
}

FRESULT f_rename(FATFS *fs, const TCHAR *old_path, const TCHAR *new_path) {
    Path from;
    FRESULT res = find_entry_to_change(fs, old_path, &from);
    if (res != FR_OK) {
        return res;
    }
    // Files open on it are written back first (the new entry copies the old
    // one's size and chain) and move with it at the end.
    res = hand_over(fs, old_path, &from, Detach::None, FR_OK);
    if (res != FR_OK) {
        return finish(fs, res);
    }
    Path to;
    res = follow_path(fs, new_path, &to);
    bool same_entry = false;
    if (res == FR_OK) {
        if (to.names_dir) {
            return FR_INVALID_NAME;
        }
        same_entry = to.dir == from.dir && to.item.index == from.item.index;
        if (!same_entry) {
            return FR_EXIST;
        }
        bool same;
        res = same_spelling(fs, to.dir, &to.name, &from.item, &same);
        if (res != FR_OK || same) {
            return res;
        }
    } else if (res != FR_NO_FILE) {
        return res;
    }
    res = FR_OK;
    BYTE *old_entry = from.item.entry;
    bool is_dir = old_entry[DIR_Attr] & AM_DIR;
    DWORD moved = is_dir ? dir_cluster(fs, old_entry) : 0;
    if (is_dir && to.dir != from.dir) {
        if (!valid_cluster(fs, moved)) {
            return FR_INT_ERR;
        }
        bool within;
        res = is_within(fs, to.dir, moved, &within);
        if (res != FR_OK) {
            return res;
        }
        if (within) {
            return FR_INVALID_NAME; // a directory cannot move into itself
        }
    }
    BYTE tail[ENTRY_SIZE];
    std::memcpy(tail, old_entry, ENTRY_SIZE);
    if (!is_dir) {
        tail[DIR_Attr] |= AM_ARC;
    }
    // The new name's text is still in the work buffer from the second lookup.
    Item created;
    bool in_place = false;
    if (same_entry) {
        from.item.entry[DIR_Attr] = tail[DIR_Attr];
        res = dir_rename_in_place(fs, from.dir, &to.name, &from.item, &created, &in_place);
    }
    if (res == FR_OK && !in_place) {
        res = dir_register(fs, to.dir, &to.name, tail, same_entry ? from.item.index : 0xFFFFFFFF, &created);
        if (res == FR_OK) {
            res = dir_remove(fs, from.dir, from.item.lfn_index, from.item.index);
        }
    }
    if (res == FR_OK) {
        move_open(fs, from.item.sect, from.item.ofs, created.sect, created.ofs);
    }
    if (res == FR_OK && is_dir && to.dir != from.dir) {
        DIR d;
        d.fs = fs;
        d.id = fs->id;
        d.sclust = moved;
        BYTE *e = nullptr;
        res = dir_seek(&d, 1);
        if (res == FR_OK) {
            res = dir_entry(&d, &e);
        }
        if (res == FR_OK && std::memcmp(e, "..         ", 11) == 0) {
            set_entry_cluster(fs, e, to.dir);
            fs->wflag = 1;
        }
    }
    return finish(fs, res);
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    Path p;
    FRESULT res = find_entry_to_change(fs, path, &p);
    if (res != FR_OK) {
        return res;
    }
    st16(p.item.entry + DIR_WrtTime, fno->ftime);
    st16(p.item.entry + DIR_WrtDate, fno->fdate);
    return finish(fs, dir_store_entry(fs, &p.item));
}

FRESULT f_chmod(FATFS *fs, const TCHAR *path, BYTE attr, BYTE mask) {
    Path p;
    FRESULT res = find_entry_to_change(fs, path, &p);
    if (res != FR_OK) {
        return res;
    }
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    BYTE *e = p.item.entry;
    e[DIR_Attr] = BYTE((e[DIR_Attr] & ~mask) | (attr & mask));
    return finish(fs, dir_store_entry(fs, &p.item));
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    Path p;
    res = follow_path(fs, path, &p);
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_NO_PATH : res;
    }
    if (p.names_dir) {
        fs->cdir = p.self;
        return FR_OK;
    }
    if (!(p.item.entry[DIR_Attr] & AM_DIR)) {
        return FR_NO_PATH;
    }
    DWORD dir = dir_cluster(fs, p.item.entry);
    if (dir != 0 && !valid_cluster(fs, dir)) {
        return FR_INT_ERR;
    }
    fs->cdir = dir;
    return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buffer, UINT length) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (buffer == nullptr || length < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // Names are gathered from the end of the buffer towards its start.
    UINT at = length - 1;
    buffer[at] = 0;
    DWORD dir = fs->cdir;
    for (UINT depth = 0; dir != 0; depth++) {
        if (depth >= MAX_TREE_DEPTH) {
            return FR_INT_ERR;
        }
        DWORD parent;
        res = dir_parent(fs, dir, &parent);
        if (res != FR_OK) {
            return res;
        }
        DIR d;
        d.fs = fs;
        d.id = fs->id;
        d.sclust = parent;
        res = dir_rewind(&d);
        Item item;
        while (res == FR_OK) {
            res = dir_read_item(&d, &item, ReadMode::Assemble, 0);
            if (res == FR_OK && (item.entry[DIR_Attr] & AM_DIR) && dir_cluster(fs, item.entry) == dir) {
                break;
            }
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        // The name goes to the front of the buffer first, then next to the
        // part already gathered.
        UINT n = 0;
        if (item.has_lfn) {
            if (!utf16_to_utf8(fs->lfnbuf, item.lfn_len, buffer, at, &n)) {
                return FR_NOT_ENOUGH_CORE;
            }
        } else {
            char short_name[36];
            sfn_to_utf8(item.entry, short_name, sizeof short_name, true);
            n = UINT(std::strlen(short_name));
            if (n >= at) {
                return FR_NOT_ENOUGH_CORE;
            }
            std::memcpy(buffer, short_name, n);
        }
        if (n + 1 > at) {
            return FR_NOT_ENOUGH_CORE;
        }
        std::memmove(buffer + at - n, buffer, n);
        at -= n;
        buffer[--at] = '/';
        dir = parent;
    }
    if (at == length - 1) {
        buffer[--at] = '/';
    }
    std::memmove(buffer, buffer + at, length - at);
    return FR_OK;
}

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *serial) {
    FRESULT res = check_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (label != nullptr) {
        DIR d;
        bool found;
        res = find_label(fs, &d, &found);
        if (res != FR_OK) {
            return res;
        }
        label[0] = 0;
        if (found) {
            BYTE *e;
            res = dir_entry(&d, &e);
            if (res != FR_OK) {
                return res;
            }
            UINT n = 11;
            while (n > 0 && e[n - 1] == ' ') {
                n--;
            }
            UINT used = 0;
            for (UINT i = 0; i < n; i++) {
                WCHAR w = oem_to_unicode(e[i]);
                if (!utf16_to_utf8(&w, 1, label, 34, &used)) {
                    break;
                }
            }
        }
    }
    if (serial != nullptr) {
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        *serial = ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
    }
    return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    FRESULT res = check_mounted(fs);
    if (res == FR_OK) {
        res = check_writable(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    BYTE name[11];
    std::memset(name, ' ', 11);
    UINT n = 0;
    for (const char *p = label; *p != 0;) {
        DWORD c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || c > 0xFFFF) {
            return FR_INVALID_NAME;
        }
        BYTE b = unicode_to_oem(upcase(WCHAR(c)));
        if (b == 0 || is_label_forbidden(b) || n == 11) {
            return FR_INVALID_NAME;
        }
        name[n++] = b;
    }
    while (n > 0 && name[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && name[0] == ' ') {
        return FR_INVALID_NAME;
    }
    if (name[0] == DELETED) {
        name[0] = 0x05;
    }
    DIR d;
    bool found;
    res = find_label(fs, &d, &found);
    if (res != FR_OK) {
        return res;
    }
    if (n == 0) {
        // No label: drop the entry, and the boot sector says "NO NAME".
        if (found) {
            res = dir_remove(fs, 0, d.index, d.index);
        }
        std::memcpy(name, "NO NAME    ", 11);
    } else if (found) {
        BYTE *e;
        res = dir_entry(&d, &e);
        if (res == FR_OK) {
            std::memcpy(e, name, 11);
            stamp_entry(e, get_fattime(), false);
            fs->wflag = 1;
        }
    } else {
        Name entry_name = {};
        entry_name.kind = NameKind::Normal;
        std::memcpy(entry_name.sfn, name, 11);
        BYTE tail[ENTRY_SIZE] = {};
        tail[DIR_Attr] = AM_VOL;
        stamp_entry(tail, get_fattime(), false);
        Item created;
        res = dir_register(fs, 0, &entry_name, tail, 0xFFFFFFFF, &created);
    }
    if (res == FR_OK) {
        res = write_boot_label(fs, fs->volbase, name);
    }
    if (res == FR_OK && fs->fs_type == FS_FAT32) {
        res = move_window(fs, fs->volbase);
        if (res == FR_OK) {
            WORD backup = ld16(fs->win + 50);
            if (backup != 0 && backup < fs->fatbase - fs->volbase && backup != fs->fsinfo - fs->volbase) {
                res = write_boot_label(fs, fs->volbase + backup, name);
            }
        }
    }
    return finish(fs, res);
}
