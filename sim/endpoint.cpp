// The serial endpoints' shared pieces (see endpoint.h).
#include "sim/endpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/board.h"

// Queues input bytes between threads and wraps the terminal calls that the endpoints need. One
// mutex guards the deque, and pop signals the condition variable on which push_waiting sleeps.
// sim_pty_open prepares the master so that sim_pty_held can detect a hang-up and sim_write_some
// can stop at a full buffer instead of blocking.
void sim_byte_fifo::push(const uint8_t *bytes, size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    bytes_.insert(bytes_.end(), bytes, bytes + length);
}

void sim_byte_fifo::push_waiting(const uint8_t *bytes, size_t length) {
    std::unique_lock<std::mutex> guard(lock_);
    // The limit is tested before inserting, so a chunk may overshoot it: with 1048575 bytes
    // queued, 256 more still go in, giving 1048831.
    taken_.wait(guard, [this] { return bytes_.size() < FAR_BEHIND; });
    bytes_.insert(bytes_.end(), bytes, bytes + length);
}

int sim_byte_fifo::pop() {
    uint8_t byte;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (bytes_.empty()) {
            return -1;
        }
        byte = bytes_.front();
        bytes_.pop_front();
    }
    // Signalled after the lock is released, so a woken push_waiting need not wait for this thread
    // to let go of it.
    taken_.notify_one();
    return byte;
}

size_t sim_byte_fifo::count() {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_.size();
}

void sim_make_raw(int fd) {
    termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

int sim_pty_open(const char *what, const char *note) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        sim_fatal("cannot create a pseudo-terminal");
    }
    const char *name = ptsname(master);
    // Opened and closed once, so that the master reports a hang-up until a
    // program opens the other end (before any open it reports none).
    int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        sim_make_raw(slave);
        close(slave);
    }
    // Reading the flags first keeps those already set.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fprintf(stderr, "[sim] %s on %s%s\r\n", what, name, note);
    return master;
}

bool sim_pty_held(int master) {
    // The zero timeout makes this an instant check; poll reports POLLHUP even though only POLLIN
    // is requested.
    pollfd watched = {master, POLLIN, 0};
    return poll(&watched, 1, 0) >= 0 && !(watched.revents & POLLHUP);
}

size_t sim_write_some(int fd, const void *bytes, size_t length) {
    auto *at = static_cast<const uint8_t *>(bytes);
    size_t taken = 0;
    while (taken < length) {
        ssize_t n = write(fd, at + taken, length - taken);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;  // a pseudo-terminal whose reader lags
        }
        if (n <= 0) {
            // Bytes already written do not change this result: if 40 of 100 went out before the
            // error, 100 is returned and the caller has nothing left to retry.
            return length;  // nobody can receive them
        }
        taken += size_t(n);
    }
    return taken;
}
