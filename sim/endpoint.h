// Pieces the simulated computer's serial endpoints share (the console's in
// sim/console.h, the data channel's in sim/data_port.h): the input FIFO that
// a reader thread fills and the USB bridge drains, and pseudo-terminals.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// Input bytes on their way to the board; nothing is dropped. Safe on any
// thread. A reader thread pushes with push_waiting, which waits while the
// board is a long way behind (the program at the other end then waits in its
// turn, as on a USB link whose device takes no more); the timeline's events
// never wait.
class sim_byte_fifo {
public:
    void push(const uint8_t *bytes, size_t length);
    void push_waiting(const uint8_t *bytes, size_t length);
    int pop();  // -1 when empty
    size_t count();

private:
    static constexpr size_t FAR_BEHIND = 1 << 20;
    std::deque<uint8_t> bytes_;
    std::mutex lock_;
    std::condition_variable taken_;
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
// Writes what `fd` takes now and returns how many bytes that was: less than
// `length` when a pseudo-terminal's buffer is full (EAGAIN; offer the rest
// again later), all of them when nobody can receive them (EPIPE, EIO: they are
// dropped).
size_t sim_write_some(int fd, const void *bytes, size_t length);
