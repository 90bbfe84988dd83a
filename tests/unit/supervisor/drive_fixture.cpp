// Fixture and fakes of the drive tests (see drive_fixture.h).
#include "tests/unit/supervisor/drive_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ports/analog/chip/model/flc_model.h"
#include "extmod/vfs.h"
#include "py/obj.h"
#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_flc.h"
#include "ports/analog/chip/mxc_trng.h"
#include "supervisor/safe_mode.h"

// Runs drive code in forked children over one flash model and turns the way a child ends into a
// number. The parent attaches the model once and fills it with erased bytes before a scenario;
// power cuts, safe-mode resets and failed checks then leave the child through _exit with their own
// codes. The other fakes give fixed answers for time, random bytes and the serial number, so these
// do not vary between runs.
int tick_users = 0;

namespace {
bool primask = false;
void child_power_cut() { _exit(CUT); }
std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/korvane-drive-XXXXXX";
        dir = mkdtemp(pattern);
        // Children leave with _exit, so only the test process itself removes it.
        atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}
}  // namespace

// Fakes of what the drive code calls outside itself.
void supervisor_enable_tick() { ++tick_users; }
void supervisor_disable_tick() { --tick_users; }
// A flash failure must lock the controller before it resets (else 99).
void reset_into_safe_mode(safe_mode_t reason) {
    _exit(reason == SAFE_MODE_FLASH_WRITE_FAIL && !chip_flash_locked() ? 99 : SAFE_MODE + int(reason));
}
// The scenarios name every file by its absolute plain path, the form the
// virtual file system hands the drive.
const char *gk_vfs_absolute_path(const char *path) { return path; }
// Only the native flash device is used here.
int gk_vfs_blockdev_object_transfer(gk_vfs_blockdev_t *, gk_obj_t *, uint32_t, uint32_t, uint8_t *) { return -5; }
bool gk_vfs_blockdev_object_ioctl(gk_vfs_blockdev_t *, size_t, size_t, int32_t *) { return false; }
// The drive's record is a VfsFat object; the type's methods are not used here.
extern const gk_obj_type_t gk_type_vfs_fat;
const gk_obj_type_t gk_type_vfs_fat = {};
uint64_t port_get_raw_ticks(uint8_t *) { return uint64_t{86400 * 366 + 3600} * 1024; }  // 2001-01-01 01:00
int MXC_TRNG_Random(uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        data[i] = uint8_t(0xA0 + i);
    }
    return E_NO_ERROR;
}
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *) {
    memset(usn, 0x42, MXC_SYS_USN_LEN);
    return E_NO_ERROR;
}
uint32_t __get_PRIMASK() { return primask; }
void __disable_irq() { primask = true; }
void __enable_irq() { primask = false; }

void drive_fixture_erase() {
    static bool attached = false;
    if (!attached) {
        // A failed attach leaves the flag false, so the next call tries again.
        attached = chip_flash_attach(nullptr);
        chip_flash_set_power_cut_handler(child_power_cut);
    }
    memset(chip_flash_memory(), 0xFF, MXC_FLASH_MEM_SIZE);
}

int in_child(const std::function<void()> &body) {
    // Text still buffered at the fork would be copied into the child and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // Without this the child would return into the test runner and carry on with the tests as
        // a second process.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal gives 200 plus its number, so an abort, signal 6, reads as 206.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

void child_check(bool ok, int code) {
    if (!ok) {
        _exit(code);
    }
}

std::vector<uint8_t> drive_volume() {
    // Turns the partition's chip address into an offset into the model's memory.
    const uint8_t *start = chip_flash_memory() + (0x102E0000 - MXC_FLASH_MEM_BASE);
    return std::vector<uint8_t>(start, start + 128 * 1024);
}

std::vector<uint8_t> flash_snapshot() {
    return std::vector<uint8_t>(chip_flash_memory(), chip_flash_memory() + MXC_FLASH_MEM_SIZE);
}

void flash_restore(const std::vector<uint8_t> &image) { memcpy(chip_flash_memory(), image.data(), image.size()); }

std::string write_temp(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = temp_dir() + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

int run_command(const std::string &command, std::string *output) {
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose, so a command that prints more than the pipe
    // holds can still finish.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    int status = pclose(pipe);
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
