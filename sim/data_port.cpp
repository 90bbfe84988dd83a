// The data channel's endpoint on the simulated computer (see data_port.h).
//
// Input waits in a 4 KiB FIFO (more is dropped, as a full pseudo-terminal
// would hold it back), filled by the pseudo-terminal's watcher thread or by
// host-data events on the firmware thread. The endpoint travels across a
// reset in KORVANE_SIM_DATA=<kind>,<fd>.
#include "sim/data_port.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "sim/board.h"
#include "sim/timeline.h"

namespace {

constexpr size_t FIFO_SIZE = 4096;
uint8_t fifo[FIFO_SIZE];
size_t fifo_head = 0, fifo_count = 0;
std::mutex fifo_lock;

sim_data_kind kind = sim_data_kind::none;
int fd = -1;
std::atomic<bool> open_now{false};
void (*listener)() = nullptr;
constexpr useconds_t WATCH_INTERVAL_US = 10000;

void notify() {
    if (listener) {
        listener();
    }
}

void push(const uint8_t *bytes, size_t length) {
    {
        std::lock_guard<std::mutex> guard(fifo_lock);
        for (size_t i = 0; i < length && fifo_count < FIFO_SIZE; ++i) {
            fifo[(fifo_head + fifo_count++) % FIFO_SIZE] = bytes[i];
        }
    }
    notify();
}

void event_host_data(const char *arguments) {
    std::string bytes;
    if (!sim_timeline_unquote(arguments, bytes)) {
        sim_fatal("host-data takes a quoted text");
    }
    push(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

void open_pty() {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        sim_fatal("cannot create a pseudo-terminal for the data channel");
    }
    const char *name = ptsname(master);
    // Opened raw and closed once, so the master reports a hang-up until a
    // program opens the other end.
    int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios t;
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        close(slave);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fprintf(stderr, "[sim] data channel on %s\r\n", name);
    fd = master;
}

bool pty_held() {
    pollfd watched = {fd, POLLIN, 0};
    return poll(&watched, 1, 0) >= 0 && !(watched.revents & POLLHUP);
}

}  // namespace

void sim_data_port_start(sim_data_kind wanted, const char *path) {
    sim_timeline_register("host-data", event_host_data);
    int carried_kind = 0, carried_fd = -1;
    const char *carried = getenv("KORVANE_SIM_DATA");
    if (carried && sscanf(carried, "%d,%d", &carried_kind, &carried_fd) == 2) {
        kind = sim_data_kind(carried_kind);
        fd = carried_fd;
    } else {
        kind = wanted;
        if (kind == sim_data_kind::pty) {
            open_pty();
        } else if (kind == sim_data_kind::file) {
            fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
            if (fd < 0) {
                sim_fatal("cannot open the data channel's file");
            }
        }
    }
    open_now = kind == sim_data_kind::file || (kind == sim_data_kind::pty && pty_held());
}

void sim_data_port_watch() {
    uint8_t buffer[256];
    for (;;) {
        bool held = pty_held();
        if (held != open_now.exchange(held)) {
            notify();
        }
        ssize_t n = held ? read(fd, buffer, sizeof buffer) : -1;
        if (n > 0) {
            push(buffer, size_t(n));
        } else {
            usleep(WATCH_INTERVAL_US);
        }
    }
}

void sim_data_port_carry(char *out, size_t size) {
    snprintf(out, size, "KORVANE_SIM_DATA=%d,%d", int(kind), fd);
}

bool sim_data_port_present() { return kind != sim_data_kind::none; }
bool sim_data_port_open() { return open_now; }

int sim_data_port_rx_read() {
    std::lock_guard<std::mutex> guard(fifo_lock);
    if (fifo_count == 0) {
        return -1;
    }
    uint8_t byte = fifo[fifo_head];
    fifo_head = (fifo_head + 1) % FIFO_SIZE;
    --fifo_count;
    return byte;
}

void sim_data_port_write(const uint8_t *bytes, size_t length) {
    while (length > 0 && fd >= 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nobody reading a pseudo-terminal: dropped
        }
        bytes += n;
        length -= size_t(n);
    }
}

void sim_data_port_set_listener(void (*new_listener)()) { listener = new_listener; }
