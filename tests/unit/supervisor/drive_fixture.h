// A simulated flash under the internal drive's code, with each scenario run in
// a forked child.
//
// The flash model lives in shared memory, so what a child erased and
// programmed is there for the parent afterwards, exactly as a power cut or a
// reset leaves the chip's flash. The drive code keeps static state (the page
// buffer, the journal position, the mounted volume) as firmware does, and a
// child starts with none of it set, like a board after a reset; the parent
// never calls the drive code itself. A child reports through its exit status:
// 0 when its body finished, CUT when the power went, SAFE_MODE + reason when
// the drive code reset into safe mode (99 for a flash failure that did not
// lock the controller first), or a code of the body's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int CUT = 86;
constexpr int SAFE_MODE = 100;

// Fresh erased flash.
void drive_fixture_erase();
// Runs `body` in a child and returns its exit status.
int in_child(const std::function<void()> &body);
// Ends the child with `code` unless `ok`.
void child_check(bool ok, int code);

// Copies of the flash (the drive region only, or all of it).
std::vector<uint8_t> drive_volume();          // the 128 KiB partition
std::vector<uint8_t> flash_snapshot();
void flash_restore(const std::vector<uint8_t> &image);
// Writes `bytes` to a new file in the test's temporary folder; returns its path.
std::string write_temp(const std::string &name, const std::vector<uint8_t> &bytes);
// Runs a shell command; returns its exit status and (through `output`) its
// standard output and error.
int run_command(const std::string &command, std::string *output);

// Fake tick and safe-mode state of the child (counted by the fakes).
extern int tick_users;
