// The file system as the os module reaches it, and the run loop's change of
// directory.
//
// The os module itself is portable (shared-bindings/os): it applies the rules
// of the root of the file system, and asks the board's drive for everything
// else through the one table kr_os_filesystem (shared-module/os, linked with
// the drive). A build without a drive (the host tools, the emulated-target
// image) links no table: nothing is mounted there, the current directory is
// "/", the root is an empty directory and every other path lies on no volume.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

struct gk_vfs_mount_t;

// Where a path leads.
struct os_path_t {
    enum kind_t : uint8_t {
        NONE,   // no mounted volume holds it (ENODEV)
        ROOT,   // the root of the file system itself
        MOUNT,  // `inner` within the volume of `mount`
    } kind;
    gk_vfs_mount_t *mount;
    const char *inner;
};

// Paths are the caller's (str); `inner` paths as `resolve` gave them. Every
// operation raises OSError for what the volume refuses, EROFS for a change
// Python may not make.
struct os_filesystem_t {
    os_path_t (*resolve)(const char *path);
    // The mount at "/", or null.
    gk_vfs_mount_t *(*root_mount)();
    gk_obj_t (*getcwd)();
    // A failed change leaves the current directory as it was.
    void (*chdir)(const char *path);
    // The names in a directory, running background work after each one.
    gk_obj_t (*listdir)(gk_vfs_mount_t *mount, const char *inner);
    void (*mkdir)(gk_vfs_mount_t *mount, const char *inner);
    // A file (`directory` false) or an empty directory: EISDIR or ENOTDIR
    // for the other kind.
    void (*remove)(gk_vfs_mount_t *mount, const char *inner, bool directory);
    void (*rename)(gk_vfs_mount_t *mount, const char *from, const char *to);
    gk_obj_t (*stat)(gk_vfs_mount_t *mount, const char *inner);
    gk_obj_t (*statvfs)(gk_vfs_mount_t *mount);
    void (*utime)(gk_vfs_mount_t *mount, const char *inner, gk_obj_t times);
    // Every mounted volume's device finishes its writes.
    void (*sync)();
    // The settings file's text for `key`, appended to `text`; false when the
    // file, the key or a readable value is missing.
    bool (*read_setting)(const char *key, size_t key_length, vstr_t *text);
};

extern const os_filesystem_t kr_os_filesystem __attribute__((weak));

// The run loop's change of directory (to "/" for every run, or the working
// directory of a next-code request): false, and nothing raised, when the
// directory is not there.
bool common_hal_os_chdir(const char *path);
