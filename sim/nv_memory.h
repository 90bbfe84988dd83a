// Memory of a part that keeps its contents when the board resets, as an
// EEPROM or a flash chip beside the processor does.
//
// The bytes are a shared mapping of a file: the one a parts file names
// (file=PATH, kept across runs of the simulator too) or an anonymous memory
// file. Either descriptor stays open across the exec of a reset, and the
// part's saved state names it ("fd7"), so the next image maps the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class sim_nv_memory {
public:
    sim_nv_memory() = default;
    sim_nv_memory(const sim_nv_memory &) = delete;
    sim_nv_memory &operator=(const sim_nv_memory &) = delete;
    ~sim_nv_memory();

    // Maps `size` bytes of `path` (empty: an anonymous file); bytes a new
    // file adds are `erased`. Returns what went wrong, or "".
    std::string open(size_t size, const std::string &path, uint8_t erased);
    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    // The state to carry across a reset, and taking it over in the next
    // image (a state that names no usable descriptor of the right size keeps
    // the memory just opened).
    std::string save() const;
    void restore(const std::string &state);

private:
    void close();

    int fd_ = -1;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};
