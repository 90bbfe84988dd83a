// Non-volatile memory of parts (see nv_memory.h).
#include "sim/nv_memory.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint8_t *map_shared(int fd, size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

}  // namespace

sim_nv_memory::~sim_nv_memory() { close(); }

void sim_nv_memory::close() {
    if (data_) {
        munmap(data_, size_);
        data_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string sim_nv_memory::open(size_t size, const std::string &path, uint8_t erased) {
    close();
    // Neither call asks for close-on-exec; with that flag the exec of a reset would close the
    // descriptor, and the number save() wrote would name nothing.
    int fd = path.empty() ? memfd_create("korvane-part", 0) : ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        return "cannot open " + (path.empty() ? std::string("a memory file") : path) + ": " + strerror(errno);
    }
    struct stat st;
    size_t old_size = fstat(fd, &st) == 0 ? size_t(st.st_size) : 0;
    // An empty file counts as new. Any other size must match exactly: in a shorter file, access to
    // whole pages past its end would fault.
    if (old_size != 0 && old_size != size) {
        ::close(fd);
        return path + " holds " + std::to_string(old_size) + " bytes, not " + std::to_string(size);
    }
    if (old_size == 0 && ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return "cannot size " + path + ": " + strerror(errno);
    }
    uint8_t *data = map_shared(fd, size);
    if (!data) {
        ::close(fd);
        return "cannot map " + path + ": " + strerror(errno);
    }
    // ftruncate extends a file with zero bytes, so a new one still needs the erased value, while
    // an existing one keeps its contents.
    if (old_size == 0) {
        memset(data, erased, size);
    }
    fd_ = fd;
    data_ = data;
    size_ = size;
    return "";
}

std::string sim_nv_memory::save() const { return fd_ >= 0 ? "fd" + std::to_string(fd_) : ""; }

void sim_nv_memory::restore(const std::string &state) {
    if (state.compare(0, 2, "fd") != 0) {
        return;
    }
    int fd = atoi(state.c_str() + 2);
    struct stat st;
    // When fd equals fd_ the memory is already mapped, and going on would make close() below shut
    // the very descriptor being adopted.
    if (fd == fd_ || fd < 0 || fstat(fd, &st) != 0 || size_t(st.st_size) != size_) {
        return;
    }
    // Mapped before close(), so that a failure here leaves the current memory in use.
    uint8_t *data = map_shared(fd, size_);
    if (!data) {
        return;
    }
    close();  // the fresh memory of this image
    fd_ = fd;
    data_ = data;
    size_ = size_t(st.st_size);
}
