// Pieces the simulated computer's serial endpoints share (the console's in
// sim/console.h, the data channel's in sim/data_port.h): the input FIFO that
// a reader thread fills and the USB bridge drains, and pseudo-terminals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// 4 KiB of input bytes; what does not fit is dropped. Safe on any thread.
class sim_byte_fifo {
public:
    void push(const uint8_t *bytes, size_t length);
    int pop();  // -1 when empty
    size_t count();

private:
    static constexpr size_t SIZE = 4096;
    uint8_t bytes_[SIZE];
    size_t head_ = 0, count_ = 0;
    std::mutex lock_;
};

// A new pseudo-terminal's master (non-blocking; the other end raw), its name
// printed on stderr as "[sim] <what> on <name><note>". Ends the simulator
// when none can be made.
int sim_pty_open(const char *what, const char *note);
// Whether a program holds the other end (the master reports a hang-up while
// none does).
bool sim_pty_held(int master);
// Puts a terminal in raw mode.
void sim_make_raw(int fd);
// Writes all of `bytes`, but drops them when nobody reads (EAGAIN, EPIPE).
void sim_write_all(int fd, const void *bytes, size_t length);
