// Shared internals of the FAT module; not for use outside lib/fat.
//
// The module is layered, each layer in its own file and each only calling the
// ones below it:
//   fat_volume.cpp  the window, FAT entries, cluster chains, mount, free space
//   fat_name.cpp    UTF-8/UTF-16/code page 437 conversion, case folding, the
//                   parsing of one path segment into a long and a short name
//   fat_dir.cpp     directory cursors, reading entries with their long names,
//                   lookup, path resolution, creating and removing entries
//   fat_file.cpp    open files
//   fat_ops.cpp     directories and operations on names
//   fat_mkfs.cpp    formatting
// Cluster number 0 stands for "the root directory" in every FAT type; only
// the directory layer turns it into the FAT32 root cluster.
#pragma once

#include <cstring>

#include "lib/fat/fat.h"

namespace fat {

inline WORD ld16(const BYTE *p) { return WORD(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE *p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline void st16(BYTE *p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void st32(BYTE *p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

constexpr UINT SS = FF_SECTOR_SIZE;
constexpr UINT ENTRY_SIZE = 32;
constexpr UINT ENTRIES_PER_SECTOR = SS / ENTRY_SIZE;
constexpr DWORD DIR_MAX_ENTRIES = 65536;  // a directory never grows beyond 2 MiB
constexpr UINT MAX_TREE_DEPTH = 1024;      // bound on walks up a ".." chain
constexpr LBA_t NO_SECTOR = 0xFFFFFFFF;

// FIL::flag bits beyond FA_READ/FA_WRITE
constexpr BYTE FA_MODIFIED = 0x40; // size, cluster or data changed: the entry needs rewriting
constexpr BYTE FA_MAPPED = 0x20;   // cltbl holds a complete fast-seek map

// Directory entry layout
constexpr UINT DIR_Name = 0;
constexpr UINT DIR_Attr = 11;
constexpr UINT DIR_NTres = 12;
constexpr UINT DIR_CrtTime10 = 13;
constexpr UINT DIR_CrtTime = 14;
constexpr UINT DIR_CrtDate = 16;
constexpr UINT DIR_LstAccDate = 18;
constexpr UINT DIR_FstClusHI = 20;
constexpr UINT DIR_WrtTime = 22;
constexpr UINT DIR_WrtDate = 24;
constexpr UINT DIR_FstClusLO = 26;
constexpr UINT DIR_FileSize = 28;
constexpr UINT LDIR_Ord = 0;
constexpr UINT LDIR_Chksum = 13;
constexpr UINT LDIR_Type = 12;
constexpr BYTE AM_LFN = 0x0F;
constexpr BYTE AM_MASK = 0x3F;
constexpr BYTE DELETED = 0xE5;
constexpr BYTE NT_LOWER_BASE = 0x08;
constexpr BYTE NT_LOWER_EXT = 0x10;
constexpr BYTE LFN_LAST = 0x40;
constexpr UINT LFN_UNITS = 13;
constexpr UINT LFN_MAX_ORD = (FF_LFN_MAX + LFN_UNITS - 1) / LFN_UNITS; // 20
extern const BYTE lfn_unit_offset[LFN_UNITS];

// ---- volume (fat_volume.cpp) ----
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, LBA_t sector);
FRESULT sync_fs(FATFS *fs);       // window, FSINFO, then the device's own sync
// The end of an operation that may have changed the window: writes it back
// even after a failure, so no change waits for a later, unrelated call.
FRESULT finish(FATFS *fs, FRESULT res);
FRESULT check_mounted(FATFS *fs);
FRESULT check_writable(FATFS *fs); // asks the device each time: protection changes at run time
inline bool valid_cluster(const FATFS *fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }
inline LBA_t cluster_sector(const FATFS *fs, DWORD c) { return fs->database + (c - 2) * fs->csize; }
inline DWORD cluster_bytes(const FATFS *fs) { return DWORD(fs->csize) * SS; }
FRESULT get_fat(FATFS *fs, DWORD cluster, DWORD *value);
FRESULT put_fat(FATFS *fs, DWORD cluster, DWORD value);
// The cluster after c: *next = 0 at the end of the chain; anything but a
// valid cluster or an end mark is FR_INT_ERR.
FRESULT next_cluster(FATFS *fs, DWORD c, DWORD *next);
// Appends a free cluster after `after` (0: starts a new chain). *created = 0
// when the volume is full.
FRESULT create_chain(FATFS *fs, DWORD after, DWORD *created);
// Frees the chain from `first`; when `before` is non-zero it becomes the end.
FRESULT remove_chain(FATFS *fs, DWORD first, DWORD before);
FRESULT zero_cluster(FATFS *fs, DWORD c);
DWORD end_of_chain(const FATFS *fs);
void note_fat_changed(FATFS *fs);

constexpr BYTE FA_DETACHED = 0x80; // cut off its entry: fails with fp->err, closes quietly

// ---- names (fat_name.cpp) ----
WCHAR oem_to_unicode(BYTE c);
BYTE unicode_to_oem(WCHAR c); // 0 when the character has no code-page form
WCHAR upcase(WCHAR c);
// Decodes one UTF-8 sequence; returns the code point or ~0 on bad input.
DWORD utf8_decode(const char **p);
// Appends the UTF-8 form of a UTF-16 string; false when it would not fit.
bool utf16_to_utf8(const WCHAR *s, UINT n, char *out, UINT size, UINT *used);
BYTE sfn_checksum(const BYTE *sfn);
// The short name as text, with or without its lower-case flags applied.
void sfn_to_utf8(const BYTE *entry, char *out, UINT size, bool apply_case);

enum class NameKind : BYTE { Normal, Dot, DotDot };
struct Name {
    NameKind kind;
    UINT len;        // UTF-16 units in fs->lfnbuf
    BYTE sfn[11];
    BYTE nt_flags;   // lower-case flags for a name stored without a long name
    bool need_lfn;   // the short name alone cannot hold the name
    bool lossy;      // the short name is not the name: it needs a numeric tail
};
// Parses the segment at *path (up to "/" or the end) into fs->lfnbuf and
// `name`; *path is left on the character after the segment.
FRESULT parse_segment(FATFS *fs, const char **path, Name *name);
// The short name with numeric tail number `attempt` (1, 2, ...; from the
// fifth on, part of the base is a hash of the long name).
void sfn_with_tail(const FATFS *fs, const Name *name, DWORD attempt, BYTE *out);

// ---- directories (fat_dir.cpp) ----
struct Item {
    BYTE entry[ENTRY_SIZE]; // a copy of the short entry
    DWORD index;            // of the short entry
    DWORD lfn_index;        // of the first long-name entry (== index without one)
    LBA_t sect;             // where the short entry is
    UINT ofs;
    bool has_lfn;
    bool lfn_match;         // in a lookup: the long name equals the one looked for
    UINT lfn_len;           // in a listing: units of the long name in fs->lfnbuf
};
enum class ReadMode : BYTE { Assemble, Match, MatchExact };

DWORD entry_cluster(const FATFS *fs, const BYTE *entry);
void set_entry_cluster(const FATFS *fs, BYTE *entry, DWORD c);
FRESULT dir_rewind(DIR *dp);
FRESULT dir_seek(DIR *dp, DWORD index);
// Steps the cursor; FR_NO_FILE past the end. With `stretch` a cluster chain
// grows by one zeroed cluster instead (FR_DENIED when that is impossible).
FRESULT dir_next(DIR *dp, bool stretch);
// The entry under the cursor, inside fs->win.
FRESULT dir_entry(DIR *dp, BYTE **entry);
// Reads the next file or directory entry (labels, "." and ".." skipped);
// FR_NO_FILE at the end. In Assemble mode its long name lands in fs->lfnbuf;
// in Match modes the long name is compared with fs->lfnbuf[0..target_len).
FRESULT dir_read_item(DIR *dp, Item *item, ReadMode mode, UINT target_len);
FRESULT dir_find(FATFS *fs, DWORD dir, const Name *name, Item *item);
FRESULT dir_parent(FATFS *fs, DWORD dir, DWORD *parent);
// Writes a new entry (long name entries when needed) for `name`, whose text is
// in fs->lfnbuf, with the short entry's bytes 11..31 taken from `tail`. The
// entry at `exclude` (or ~0) is ignored when the short name is made unique.
FRESULT dir_register(FATFS *fs, DWORD dir, const Name *name, const BYTE *tail, DWORD exclude, Item *created);
// Rewrites the entries old->lfn_index..old->index for `name` (text in
// fs->lfnbuf) when they are enough: *done tells whether they were.
FRESULT dir_rename_in_place(FATFS *fs, DWORD dir, const Name *name, const Item *old, Item *created, bool *done);
FRESULT dir_remove(FATFS *fs, DWORD dir, DWORD first, DWORD last);
FRESULT dir_store_entry(FATFS *fs, const Item *item); // writes item->entry back

struct Path {
    DWORD dir;            // directory that holds (or would hold) the last segment
    bool names_dir;       // the path ends in a directory reached without an entry
    DWORD self;           //   (root, ".", ".."): that directory
    Name name;            // the last segment (its text stays in fs->lfnbuf)
    Item item;            // the entry when found
};
// FR_OK: found (or names_dir); FR_NO_FILE: the last segment is missing but
// could be created in path->dir; FR_NO_PATH: a directory on the way is missing.
FRESULT follow_path(FATFS *fs, const char *path, Path *out);
void fill_info(FATFS *fs, const Item *item, FILINFO *fno);
void stamp_entry(BYTE *entry, DWORD when, bool created);

// ---- open files (fat_file.cpp) ----
// Which of the files open on an entry a change from outside cuts off it.
enum class Detach : BYTE { None, Writers, All };
// Before an operation that changes the entry of `p` (found by `path`), which
// files open on it may still write: each is written back first, so the
// entry holds its size and chain, then those `detach` names fail every later
// operation with `why` and close without error. When any file was open, `p`
// is looked up again (its copy of the entry is stale). FR_OK or the lookup's
// error.
FRESULT hand_over(FATFS *fs, const char *path, Path *p, Detach detach, FRESULT why);
// Points the files open on the entry at (sect, ofs) at its new place.
void move_open(FATFS *fs, LBA_t sect, UINT ofs, LBA_t new_sect, UINT new_ofs);

} // namespace fat
