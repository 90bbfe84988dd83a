// The data channel's endpoint on the simulated computer (see data_port.h).
//
// Input waits in a FIFO (sim/endpoint.h), filled by the pseudo-terminal's
// watcher thread or by host-data events on the firmware thread. The endpoint
// travels across a reset in KORVANE_SIM_DATA=<kind>,<fd>.
#include "sim/data_port.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "sim/board.h"
#include "sim/endpoint.h"
#include "sim/timeline.h"

namespace {

// Carries bytes both ways between the data channel's endpoint and whoever reads and writes through
// these functions. Input from the watcher or a host-data event is queued first and the listener
// called afterwards, so a listener that reads at once finds the bytes. Output bypasses the queue
// and goes straight to the descriptor. sim_data_port_start has to run before the watcher, which
// relies on the descriptor it sets.
sim_byte_fifo fifo;

sim_data_kind kind = sim_data_kind::none;
int fd = -1;
// Atomic because the watcher thread updates it while other threads may ask; kind and fd are
// assigned only in sim_data_port_start.
std::atomic<bool> open_now{false};
void (*listener)() = nullptr;
constexpr useconds_t WATCH_INTERVAL_US = 10000;

void notify() {
    if (listener) {
        listener();
    }
}

void push(const uint8_t *bytes, size_t length) {
    fifo.push(bytes, length);
    notify();
}

std::string check_host_data(const char *arguments) { return sim_timeline_check_texts(arguments, 1); }

void event_host_data(const char *arguments) {
    std::string bytes;
    sim_timeline_unquote(arguments, bytes);  // checked at load time
    push(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

}  // namespace

void sim_data_port_start(sim_data_kind wanted, const char *path) {
    sim_timeline_register("host-data", event_host_data, check_host_data);
    int carried_kind = 0, carried_fd = -1;
    const char *carried = getenv("KORVANE_SIM_DATA");
    // Both numbers must parse: "1,5" resumes a pseudo-terminal on descriptor 5 without opening
    // anything, while a malformed value falls through to a new endpoint.
    if (carried && sscanf(carried, "%d,%d", &carried_kind, &carried_fd) == 2) {
        kind = sim_data_kind(carried_kind);
        fd = carried_fd;
    } else {
        kind = wanted;
        if (kind == sim_data_kind::pty) {
            fd = sim_pty_open("data channel", "");
        } else if (kind == sim_data_kind::file) {
            // Truncation happens only on this path; a carried descriptor skips it, so output from
            // before a reset stays in the file.
            fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
            if (fd < 0) {
                sim_fatal("cannot open the data channel's file");
            }
        }
    }
    open_now = kind == sim_data_kind::file || (kind == sim_data_kind::pty && sim_pty_held(fd));
}

void sim_data_port_watch() {
    uint8_t buffer[256];
    for (;;) {
        bool held = sim_pty_held(fd);
        // The exchange stores the new state and yields the old one in a single step, so the
        // listener hears of each change once.
        if (held != open_now.exchange(held)) {
            notify();
        }
        if (!held) {
            tcflush(fd, TCOFLUSH);  // what the program left unread is not for the next one
        }
        // With no holder the read is skipped and -1 leads to the sleep below; after a successful
        // read the loop continues without sleeping, so a burst drains quickly.
        ssize_t n = held ? read(fd, buffer, sizeof buffer) : -1;
        if (n > 0) {
            fifo.push_waiting(buffer, size_t(n));
            notify();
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

int sim_data_port_rx_read() { return fifo.pop(); }

size_t sim_data_port_write(const uint8_t *bytes, size_t length) {
    return fd >= 0 ? sim_write_some(fd, bytes, length) : length;
}

void sim_data_port_set_listener(void (*new_listener)()) { listener = new_listener; }
