// The files on the board's drive as the simulated computer changes them: its
// FAT driver is mtools, working on an image of the disk that the USB bridge
// read over mass storage (and whose changed blocks it writes back).
//
// A folder of the computer mirrored onto the drive: the drive ends up holding
// what the folder holds, and only what differs is touched, so an unchanged
// folder writes nothing. Names starting with '.' are the computer's own
// (editor swap files, version control) and are left out. Files the board
// itself made (boot_out.txt, a program's log) are not the folder's and stay
// unless the folder has a file of the same name (FAT names ignore case): what
// is removed from the drive is what an earlier mirror put there and the folder
// no longer has. The list of those names (the manifest) is kept by the
// caller, across runs of the simulator too, so a file renamed or deleted while
// the simulator was not running goes from the drive at the next start.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Runs an mtools command (stdin and stdout on /dev/null); its exit status,
// -1 when it could not run.
int run_mtools(const std::vector<std::string> &args);

// "image@@offset" for the FAT volume inside a disk image file.
std::string volume_target(const std::string &image, unsigned offset);

// Relative paths, '/'-separated; directories end in '/'.
using Manifest = std::vector<std::string>;

Manifest load_manifest(const std::string &path);  // empty when there is none
bool save_manifest(const std::string &path, const Manifest &manifest);

struct MirrorResult {
    size_t changes = 0;             // files and folders copied, made or removed
    std::vector<std::string> problems;  // what could not be done, one line each
    Manifest manifest;              // what the folder put on the drive, after this
};

// Brings the volume at `target` to what `folder` holds; `previous` is the
// manifest of the last mirror.
MirrorResult mirror_folder(const std::string &target, const std::string &folder, const Manifest &previous);

// A text that changes whenever something in `folder` is added, removed,
// renamed or written (names, kinds, sizes and modification times).
std::string folder_signature(const std::string &folder);

}  // namespace sim
