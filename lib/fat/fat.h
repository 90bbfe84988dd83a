// The FAT filesystem module: FAT12, FAT16 and FAT32 volumes with long names.
//
// Every call names its volume by a FATFS record that the caller owns (static,
// embedded in a mount record, or on the stack of a test); the module keeps no
// state of its own and allocates nothing. A volume has exactly one 512-byte
// sector window (FATFS::win): every partial-sector access, whether to the FAT,
// a directory or file data, goes through it, and aligned runs of whole sectors
// of file data go straight to the disk. The window is written back when it
// moves to another sector, on f_sync/f_close and at the end of every operation
// that changes the directory tree, so between calls the only unwritten data
// is file data of an open file. Code outside the module may patch the window
// when it writes the sector the window holds (winsect) behind the module's
// back; nothing else is cached except the free-cluster hints.
//
// Everything read from the disk is checked before use: boot record fields,
// cluster numbers, chain lengths, directory entries and long-name fragments.
// A damaged volume gives FR_NO_FILESYSTEM (at mount) or FR_INT_ERR, never an
// access outside the volume or the caller's buffers, and every walk is bounded.
//
// Names are UTF-8; long names up to 255 UTF-16 units; short names in code page
// 437. Paths use "/", may be relative to the volume's current directory, and
// understand "." and "..".
//
// Use: set FATFS::drv (and FATFS::part for a partitioned device) and call
// f_mount; f_mkfs formats and leaves the new volume mounted. Changing calls
// ask the device (IOCTL_STATUS) each time whether writes are allowed.
//
// Open files: a volume knows its open files (a list through the FIL records,
// so a FIL must be closed before its memory goes). An open file's short entry
// is where f_sync writes its size and first cluster, so a change to that
// entry from outside the file never leaves the file writing where it no
// longer belongs: f_rename moves the open files with their entry; f_unlink,
// and f_open truncating the file, first write the open files back and then
// cut them off (every later operation gives FR_NO_FILE, closing gives FR_OK);
// f_open for writing does the same to the writers already open (FR_DENIED),
// so that one writer holds a file at a time. Readers may share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/fat/fat_disk.h"

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint16_t WCHAR;
typedef unsigned int UINT;
typedef char TCHAR;
typedef uint32_t LBA_t;
typedef uint32_t FSIZE_t;

enum FRESULT : uint8_t {
    FR_OK = 0,
    FR_DISK_ERR,            // the disk interface failed
    FR_INT_ERR,             // the volume's structures are inconsistent
    FR_NOT_READY,           // the device did not initialise
    FR_NO_FILE,             // no such file
    FR_NO_PATH,             // a directory on the path is missing
    FR_INVALID_NAME,        // the path is malformed
    FR_DENIED,              // refused: directory full, volume full, not empty, read-only file
    FR_EXIST,               // the name is taken
    FR_INVALID_OBJECT,      // the FIL or DIR is not open on a mounted volume
    FR_WRITE_PROTECTED,     // the device refuses writes now
    FR_INVALID_DRIVE,       // no drive
    FR_NOT_ENABLED,         // the volume is not mounted
    FR_NO_FILESYSTEM,       // no FAT volume on the device
    FR_MKFS_ABORTED,        // the format asked for does not fit the device
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,     // a caller's buffer is too small
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
};

// FATFS::fs_type
constexpr BYTE FS_FAT12 = 1;
constexpr BYTE FS_FAT16 = 2;
constexpr BYTE FS_FAT32 = 3;

constexpr UINT FF_SECTOR_SIZE = 512;
constexpr UINT FF_LFN_MAX = 255;               // UTF-16 units in a long name
constexpr UINT FF_NAME_BUF = FF_LFN_MAX * 3 + 1; // the longest name as UTF-8, with its NUL

// f_open modes
constexpr BYTE FA_READ = 0x01;
constexpr BYTE FA_WRITE = 0x02;
constexpr BYTE FA_OPEN_EXISTING = 0x00;
constexpr BYTE FA_CREATE_NEW = 0x04;
constexpr BYTE FA_CREATE_ALWAYS = 0x08;
constexpr BYTE FA_OPEN_ALWAYS = 0x10;
constexpr BYTE FA_OPEN_APPEND = 0x30;

// Entry attributes (FILINFO::fattrib)
constexpr BYTE AM_RDO = 0x01;
constexpr BYTE AM_HID = 0x02;
constexpr BYTE AM_SYS = 0x04;
constexpr BYTE AM_VOL = 0x08;
constexpr BYTE AM_DIR = 0x10;
constexpr BYTE AM_ARC = 0x20;

// f_mkfs formats
constexpr BYTE FM_FAT = 0x01;   // FAT12 or FAT16, by cluster count
constexpr BYTE FM_FAT32 = 0x02;
constexpr BYTE FM_EXFAT = 0x04; // not supported: gives FR_MKFS_ABORTED alone
constexpr BYTE FM_ANY = 0x07;
constexpr BYTE FM_SFD = 0x08;   // the whole device, no partition table

// f_lseek with this offset builds the fast-seek cluster map (FIL::cltbl).
constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFF;

struct FIL;

struct FATFS {
    // Set by the caller before f_mount / f_mkfs.
    void *drv;       // handed to disk_read/disk_write/disk_ioctl
    BYTE part;       // partition entry to use (1..4), or 0: the first FAT volume found

    // Filled in by f_mount.
    BYTE fs_type;    // 0 when not mounted
    BYTE n_fats;     // 1 or 2
    BYTE wflag;      // the window holds changes not yet written
    BYTE fsi_flag;   // bit 0: FSINFO needs writing; bit 7: no FSINFO
    WORD id;         // bumped on every mount, so stale FIL/DIR records are refused
    WORD csize;      // sectors per cluster
    WORD n_rootdir;  // root entries (FAT12/16)
    DWORD n_fatent;  // clusters + 2
    DWORD fsize;     // sectors per FAT
    LBA_t volbase;   // boot sector
    LBA_t volsize;   // sectors in the volume
    LBA_t fsinfo;    // FSINFO sector (FAT32)
    LBA_t fatbase;   // first FAT sector
    LBA_t dirbase;   // root directory: first sector (FAT12/16) or first cluster (FAT32)
    LBA_t database;  // first sector of cluster 2
    LBA_t winsect;   // sector held in win, or ~0 for none
    DWORD last_clst; // allocation hint: the last cluster allocated
    DWORD free_clst; // free clusters, or ~0 when unknown
    DWORD cdir;      // current directory's first cluster (0: root)
    FIL *open_files; // the files open on this mount (see above)

    WCHAR lfnbuf[FF_LFN_MAX + 1]; // work area for one long name
    alignas(4) BYTE win[FF_SECTOR_SIZE];
};

// An open file. It has no buffer of its own: see the volume window above.
struct FIL {
    FATFS *fs;
    WORD id;
    BYTE flag;       // FA_READ, FA_WRITE, FA_MODIFIED, FA_DIRTY
    BYTE err;        // sticky error: once set, the file refuses further I/O
    BYTE attr;
    DWORD sclust;    // first cluster (0: none yet)
    FSIZE_t objsize;
    FSIZE_t fptr;    // read/write position
    DWORD clust;     // cluster holding fptr (or the one before it at a cluster edge)
    LBA_t dir_sect;  // sector of the file's short entry
    UINT dir_ofs;    // its byte offset in that sector
    DWORD *cltbl;    // fast-seek map, or null: [words, (run length, first cluster)..., 0]
    FIL *next_open;  // the volume's next open file
};

// An open directory.
struct DIR {
    FATFS *fs;
    WORD id;
    DWORD sclust;    // first cluster (0: root)
    DWORD index;     // entry index of the cursor
    DWORD clust;     // cluster of the cursor (0: fixed root)
    LBA_t sect;      // sector of the cursor (0: past the end)
};

struct FILINFO {
    FSIZE_t fsize;
    WORD fdate;      // (year - 1980) << 9 | month << 5 | day
    WORD ftime;      // hour << 11 | minute << 5 | second / 2
    BYTE fattrib;
    char altname[36]; // short name (11 code-page characters as UTF-8)
    char fname[FF_NAME_BUF]; // long name, or the short name when there is none
};

FRESULT f_mount(FATFS *fs);
FRESULT f_unmount(FATFS *fs);
// Forgets what the module remembers of the volume beyond its geometry: the
// window (written back first) and the free-cluster hints, so the next access
// reads them from the disk. For when another writer (a USB host) may have
// changed the volume since.
FRESULT f_forget(FATFS *fs);
FRESULT f_mkfs(FATFS *fs, BYTE format, DWORD cluster_bytes, void *work, UINT work_len);

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_read(FIL *fp, void *buffer, UINT count, UINT *done);
FRESULT f_write(FIL *fp, const void *buffer, UINT count, UINT *done);
FRESULT f_lseek(FIL *fp, FSIZE_t offset);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
FRESULT f_close(FIL *fp);
inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->objsize; }
inline bool f_eof(const FIL *fp) { return fp->fptr >= fp->objsize; }

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path);
FRESULT f_readdir(DIR *dp, FILINFO *fno); // fno->fname[0] == 0 at the end; fno null rewinds
FRESULT f_closedir(DIR *dp);

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
FRESULT f_rename(FATFS *fs, const TCHAR *old_path, const TCHAR *new_path);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno); // sets fdate and ftime
FRESULT f_chmod(FATFS *fs, const TCHAR *path, BYTE attr, BYTE mask);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
FRESULT f_getcwd(FATFS *fs, TCHAR *buffer, UINT length);
FRESULT f_getfree(FATFS *fs, DWORD *free_clusters);
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *serial); // label: at least 34 bytes, or null
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
