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

void sim_byte_fifo::push(const uint8_t *bytes, size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < length && count_ < SIZE; ++i) {
        bytes_[(head_ + count_++) % SIZE] = bytes[i];
    }
}

int sim_byte_fifo::pop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0) {
        return -1;
    }
    uint8_t byte = bytes_[head_];
    head_ = (head_ + 1) % SIZE;
    --count_;
    return byte;
}

size_t sim_byte_fifo::count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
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
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fprintf(stderr, "[sim] %s on %s%s\r\n", what, name, note);
    return master;
}

bool sim_pty_held(int master) {
    pollfd watched = {master, POLLIN, 0};
    return poll(&watched, 1, 0) >= 0 && !(watched.revents & POLLHUP);
}

void sim_write_all(int fd, const void *bytes, size_t length) {
    auto *at = static_cast<const uint8_t *>(bytes);
    while (length > 0) {
        ssize_t n = write(fd, at, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nobody listening (EAGAIN on a detached pty): dropped
        }
        at += n;
        length -= size_t(n);
    }
}
