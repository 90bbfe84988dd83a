// Terminal state, the pseudo-terminal's master descriptor and the original
// terminal settings survive a reset through the environment of the next image
// (KORVANE_SIM_CONSOLE=<kind>,<output fd>,<input fd>,<saved termios in hex>),
// so the terminal is restored exactly once, when the simulator is left.
#include "sim/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "ports/analog/chip/cmsis.h"
#include "sim/board.h"
#include "sim/endpoint.h"
#include "sim/interrupts.h"
#include "sim/parts.h"
#include "sim/usb_bridge.h"

namespace {

sim_byte_fifo fifo;

// The board's output after its last line feed (the prompt and the echo of
// what was typed since), to draw the line again after a message of ours;
// empty and `tail_whole` false once it outgrew TAIL_LIMIT.
constexpr size_t TAIL_LIMIT = 1024;
std::string tail;
bool tail_whole = true;
std::mutex tail_lock;
std::atomic<bool> mid_line{false};  // the cursor is not at the start of a line

sim_console_kind kind = sim_console_kind::stdio;
int out_fd = 1;
int in_fd = 0;
bool have_saved_termios = false;
termios saved_termios;
void (*input_listener)() = nullptr;
std::atomic<bool> terminal_open{true};
void (*terminal_listener)() = nullptr;
constexpr useconds_t PTY_WATCH_INTERVAL_US = 20000;

// `out` needs room for 2 * length + 1 characters, the last being the terminator.
void hex_encode(const void *data, size_t length, char *out) {
    auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = "0123456789abcdef"[bytes[i] >> 4];
        out[2 * i + 1] = "0123456789abcdef"[bytes[i] & 15];
    }
    out[2 * length] = 0;
}

// Reverses hex_encode and expects its lowercase digits: "1f" gives 1 << 4 | 15 = 31. A text of the
// wrong length is refused before `data` is touched.
bool hex_decode(const char *text, void *data, size_t length) {
    auto *bytes = static_cast<uint8_t *>(data);
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    if (strlen(text) != 2 * length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
    return true;
}

bool take_over_from_previous_image() {
    const char *carried = getenv("KORVANE_SIM_CONSOLE");
    if (!carried) {
        return false;
    }
    int k, o, i;
    char hex[256] = "";
    // Two digits per byte must fit the 255 characters that sscanf may store in `hex`.
    static_assert(2 * sizeof(termios) < 255);
    // The first three fields are required; the settings may be absent, and "-" marks that none
    // were saved.
    if (sscanf(carried, "%d,%d,%d,%255s", &k, &o, &i, hex) < 3) {
        return false;
    }
    kind = sim_console_kind(k);
    out_fd = o;
    in_fd = i;
    have_saved_termios = hex[0] && hex[0] != '-' && hex_decode(hex, &saved_termios, sizeof saved_termios);
    return true;
}

void open_pty() { out_fd = in_fd = sim_pty_open("console", " (leave with Ctrl-C here)"); }

// A pseudo-terminal's master reports a hang-up while no program holds the
// other end.
bool pty_has_terminal() { return sim_pty_held(in_fd); }

void handle_escape(uint8_t key) {
    switch (key) {
    case 'q': case 'Q': case 0x11:
        sim_end(0, nullptr);
    case 'r': case 'R': case 0x12:
        sim_reset(sim_reset_kind::reset_pin);
    case 'p': case 'P': case 0x10:
        sim_reset(sim_reset_kind::power_on);
    case 's': case 'S': case 0x13:
        sim_console_message("reading the drive over USB into drive-copy.img");
        sim_usb_bridge_save_drive_later("drive-copy.img");
        break;
    case 0x1d:
        sim_console_rx_push(&key, 1);
        break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        sim_parts_toggle_later(key - '0');
        break;
    default:
        sim_console_message("Ctrl-] then: q leave, r reset, p power cycle, s save the drive, "
                            "1-9 press or release the n-th button or switch, Ctrl-] send Ctrl-]");
        break;
    }
}

// False for text that leaves the cursor where it was: nothing, or only
// terminal titles (ESC ] ... ESC \ or BEL, as the status bar writes them).
bool moves_cursor(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\x1b]") != 0) {
            return true;
        }
        size_t end = text.find_first_of("\a\x1b", i + 2);
        if (end == std::string::npos) {
            return false;  // a title still on its way
        }
        i = text[end] == '\a' ? end : end + 1;
    }
    return false;
}

// Called with tail_lock held, in the same hold as the write it notes, so a
// message never redraws a line older than what the terminal shows.
void note_output(const char *text, size_t length) {
    const void *found = memrchr(text, '\n', length);
    if (found) {
        size_t after = length - size_t(static_cast<const char *>(found) - text) - 1;
        tail.assign(text + length - after, after);
        tail_whole = true;
    } else {
        tail.append(text, length);
    }
    if (tail.size() > TAIL_LIMIT) {
        tail.clear();
        tail_whole = false;
    }
    mid_line = !tail_whole || moves_cursor(tail);
}

}  // namespace

void sim_console_start(sim_console_kind wanted, bool read_input) {
    // A power cycle keeps the endpoint too: the cable stays plugged in.
    if (!take_over_from_previous_image()) {
        kind = wanted;
        if (kind == sim_console_kind::pty) {
            open_pty();
        } else if (read_input && isatty(in_fd) && tcgetattr(in_fd, &saved_termios) == 0) {
            have_saved_termios = true;
            sim_make_raw(in_fd);
        }
    }
    // Only the input reader watches a pseudo-terminal's other end.
    terminal_open = kind == sim_console_kind::stdio || !read_input || pty_has_terminal();
}

void sim_console_carry(char *out, size_t size) {
    // Sized for the full encoding with its terminator; "-" stands when nothing was saved.
    char hex[2 * sizeof(termios) + 1] = "-";
    if (have_saved_termios) {
        hex_encode(&saved_termios, sizeof saved_termios, hex);
    }
    // Field order and separators must match the sscanf in take_over_from_previous_image.
    snprintf(out, size, "KORVANE_SIM_CONSOLE=%d,%d,%d,%s", int(kind), out_fd, in_fd, hex);
}

void sim_console_restore() {
    if (have_saved_termios) {
        tcsetattr(in_fd, TCSANOW, &saved_termios);
    }
}

void sim_console_read_input() {
    bool escape = false;
    uint8_t buffer[256];
    for (;;) {
        if (kind == sim_console_kind::pty) {
            bool attached = pty_has_terminal();
            if (attached != terminal_open) {
                sim_console_set_terminal_open(attached);
            }
            if (!attached) {
                // What the terminal program left unread is not for the next one.
                sim_console_discard_output();
                usleep(PTY_WATCH_INTERVAL_US);
                continue;
            }
        }
        ssize_t n = read(in_fd, buffer, sizeof buffer);
        if (n < 0 && kind == sim_console_kind::pty && errno == EIO) {
            continue;  // the terminal program closed it
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                usleep(10000);  // the pty master is non-blocking
            }
            continue;
        }
        if (n <= 0) {
            return;  // end of input: the board runs on without it
        }
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t byte = buffer[i];
            if (escape) {
                escape = false;
                handle_escape(byte);
            } else if (byte == 0x1d && kind == sim_console_kind::stdio) {
                escape = true;
            } else {
                fifo.push_waiting(&byte, 1);
                sim_irq_raise(CONSOLE_IRQn);
            }
        }
    }
}

size_t sim_console_rx_available() { return fifo.count(); }

int sim_console_rx_read() { return fifo.pop(); }

void sim_console_rx_push(const uint8_t *bytes, size_t length) {
    fifo.push(bytes, length);
    sim_irq_raise(CONSOLE_IRQn);
}

size_t sim_console_write(const char *text, size_t length) {
    std::lock_guard<std::mutex> guard(tail_lock);
    size_t taken = sim_write_some(out_fd, text, length);
    note_output(text, taken);
    return taken;
}

void sim_console_discard_output() {
    if (kind == sim_console_kind::pty) {
        tcflush(out_fd, TCOFLUSH);
    }
}

void sim_console_message(const char *text) {
    std::string line = sim_console_mid_line() ? "\r\n[sim] " : "[sim] ";
    line += text;
    line += "\r\n";
    ssize_t unused = write(2, line.data(), line.size());
    if (kind == sim_console_kind::stdio && isatty(out_fd)) {
        std::lock_guard<std::mutex> guard(tail_lock);
        if (tail_whole) {
            unused = write(out_fd, tail.data(), tail.size());
        }
    }
    (void)unused;
}

bool sim_console_mid_line() { return kind == sim_console_kind::stdio && mid_line; }

// There is a single slot: a new listener replaces the previous one, and null removes it.
void sim_console_set_input_listener(void (*listener)()) { input_listener = listener; }

bool sim_console_terminal_open() { return terminal_open; }

void sim_console_set_terminal_open(bool open) {
    if (terminal_open.exchange(open) != open && terminal_listener) {
        terminal_listener();
    }
}

void sim_console_set_terminal_listener(void (*listener)()) { terminal_listener = listener; }

void sim_console_input_interrupt() {
    if (input_listener) {
        input_listener();
    }
}
