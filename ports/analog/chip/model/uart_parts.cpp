// The part kinds that wire the UARTs' lines (uart_model.h):
//
//   uart-loopback NAME bus=uartN        TX to RX (and RTS to CTS) of one UART
//   uart-wire     NAME bus=uartN to=uartM   TX of each to RX of the other,
//                                       RTS of each to CTS of the other
//   uart-pty      NAME bus=uartN [link=PATH]   a pseudo-terminal of the host:
//                 what the UART sends a program on the host (picocom, a
//                 script) reads from it, and what that program writes
//                 arrives on the UART's RX line, one frame at a time at the
//                 UART's own rate and format. Its name is printed on stderr
//                 ("[sim] uart0 on /dev/pts/5"); link=PATH also makes PATH a
//                 symbolic link to it. Real time only (--real-time).
//
// The pseudo-terminal outlives a reset of the board: its descriptor stays
// open across the exec and is the part's saved state. A helper thread reads
// it into a FIFO (4 KiB; sim/endpoint.h) and hands the bytes to the firmware
// thread (sim_parts_poll_later); while no program holds the terminal what
// the UART sends is lost, as on an unplugged cable. The host's bytes are traced in bursts, "uart uart0 host
// 68 69 0a".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ports/analog/chip/model/uart_model.h"
#include "sim/clock.h"
#include "sim/endpoint.h"
#include "sim/parts.h"
#include "sim/text.h"
#include "sim/trace.h"

void chip_uart_parts_register();

chip_uart_link::~chip_uart_link() = default;

namespace {

const char *const UARTS[] = {"uart0", "uart1", "uart2", "uart3", nullptr};
static_assert(sizeof UARTS / sizeof *UARTS == CHIP_UART_COUNT + 1);
constexpr useconds_t WATCH_INTERVAL_US = 10000;
constexpr unsigned TRACE_BYTES = 16;

int take_uart(sim_part_spec &spec, const char *key) {
    if (!spec.has(key)) {
        spec.fail(std::string(key) + "= is required");
        return -1;
    }
    return spec.take_choice(key, UARTS, -1);
}

void connect(sim_part_spec &spec, unsigned uart, chip_uart_link *link) {
    if (spec.ok() && !chip_uart_connect(uart, link)) {
        spec.fail(std::string(UARTS[uart]) + " is wired to something else already");
    }
}

// TX to RX of the same UART.
class loopback_part : public sim_part, public chip_uart_link {
public:
    explicit loopback_part(sim_part_spec &spec) : sim_part(spec.name, "uart-loopback") {
        int uart = take_uart(spec, "bus");
        if (spec.ok()) {
            connect(spec, unsigned(uart), this);
        }
    }
    void frame(unsigned uart, uint8_t byte, const chip_uart_format &format) override {
        chip_uart_receive(uart, byte, format);
    }
    bool clear_to_send(unsigned uart) override { return chip_uart_ready_to_receive(uart); }
    void rts_changed(unsigned uart) override { chip_uart_cts_changed(uart); }
};

// Two UARTs crossed over.
class wire_part : public sim_part, public chip_uart_link {
public:
    explicit wire_part(sim_part_spec &spec) : sim_part(spec.name, "uart-wire") {
        int a = take_uart(spec, "bus");
        int b = take_uart(spec, "to");
        if (spec.ok() && a == b) {
            spec.fail("to= must name another UART (uart-loopback wires one to itself)");
        }
        if (spec.ok()) {
            ends_[0] = unsigned(a);
            ends_[1] = unsigned(b);
            connect(spec, ends_[0], this);
            connect(spec, ends_[1], this);
        }
    }
    void frame(unsigned uart, uint8_t byte, const chip_uart_format &format) override {
        chip_uart_receive(other(uart), byte, format);
    }
    bool clear_to_send(unsigned uart) override { return chip_uart_ready_to_receive(other(uart)); }
    void rts_changed(unsigned uart) override { chip_uart_cts_changed(other(uart)); }

private:
    unsigned other(unsigned uart) const { return uart == ends_[0] ? ends_[1] : ends_[0]; }
    unsigned ends_[2] = {0, 0};
};

class pty_part : public sim_part, public chip_uart_link {
public:
    explicit pty_part(sim_part_spec &spec) : sim_part(spec.name, "uart-pty") {
        int uart = take_uart(spec, "bus");
        link_ = spec.take_text("link", "");
        if (spec.ok() && sim_clock_mode() == sim_time_mode::virtual_time) {
            spec.fail("a pseudo-terminal needs --real-time (its program on the host keeps its own time)");
        }
        if (spec.ok()) {
            uart_ = unsigned(uart);
            connect(spec, uart_, this);
        }
    }

    std::string save() const override { return fd_ >= 0 ? "fd" + std::to_string(fd_) : ""; }
    void restore(const std::string &state) override {
        if (state.compare(0, 2, "fd") == 0 && fcntl(atoi(state.c_str() + 2), F_GETFD) >= 0) {
            fd_ = atoi(state.c_str() + 2);
        }
    }

    void start() override {
        if (fd_ < 0) {
            std::string note = " (" + name() + ")";
            fd_ = sim_pty_open(UARTS[uart_], note.c_str());
            if (!link_.empty()) {
                unlink(link_.c_str());
                if (symlink(ptsname(fd_), link_.c_str()) != 0) {
                    fprintf(stderr, "[sim] %s: cannot make the link %s\n", name().c_str(), link_.c_str());
                }
            }
        }
        sim_parts_state_changed();
        std::thread(&pty_part::read_host, this).detach();
    }

    // The firmware thread: the host's bytes start on their way.
    void poll() override { schedule(); }

    void frame(unsigned, uint8_t byte, const chip_uart_format &) override {
        if (sim_pty_held(fd_)) {
            sim_write_all(fd_, &byte, 1);
        }
    }
    void rts_changed(unsigned) override { schedule(); }

private:
    // The helper thread: collects what the host writes.
    void read_host() {
        uint8_t buffer[256];
        for (;;) {
            // What a program wrote just before it let go is still there.
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                host_.push(buffer, size_t(n));
                sim_parts_poll_later();
            } else {
                usleep(WATCH_INTERVAL_US);
            }
        }
    }

    void schedule() {
        if (timer_ == 0 && host_.count() > 0) {
            timer_ = sim_timer_at(sim_now_ns(), deliver, this);
        }
    }

    // The next of the host's bytes arrives when the last frame is over.
    static void deliver(void *context) {
        auto *self = static_cast<pty_part *>(context);
        self->timer_ = 0;
        if (!chip_uart_running(self->uart_)) {
            while (self->host_.pop() >= 0) {
            }  // nobody listens on the line
            return;
        }
        if (!chip_uart_ready_to_receive(self->uart_)) {
            self->flush_trace();
            return;  // until its RTS comes back
        }
        auto byte = uint8_t(self->host_.pop());
        bool more = self->host_.count() > 0;
        chip_uart_format format = chip_uart_format_of(self->uart_);
        chip_uart_receive(self->uart_, byte, format);
        self->traced_[self->traced_count_++] = byte;
        if (self->traced_count_ == TRACE_BYTES || !more) {
            self->flush_trace();
        }
        if (more) {
            self->timer_ = sim_timer_at(sim_now_ns() + format.frame_ns(), deliver, self);
        }
    }

    void flush_trace() {
        if (traced_count_ == 0) {
            return;
        }
        char detail[16 + 3 * TRACE_BYTES];
        char *end = detail + sizeof detail - 1;
        char *p = sim_put_text(sim_put_text(detail, end, UARTS[uart_]), end, " host");
        for (unsigned k = 0; k < traced_count_; ++k) {
            p = sim_put_text(p, end, traced_[k] < 16 ? " 0" : " ");
            p = sim_put_hex(p, end, traced_[k]);
        }
        *p = 0;
        traced_count_ = 0;
        sim_trace("uart", detail);
    }

    unsigned uart_ = 0;
    std::string link_;
    int fd_ = -1;
    sim_byte_fifo host_;  // what the host wrote, not yet on the line
    uint32_t timer_ = 0;
    uint8_t traced_[TRACE_BYTES];
    unsigned traced_count_ = 0;
};

template <typename Part>
std::unique_ptr<sim_part> make(sim_part_spec &spec) {
    return std::make_unique<Part>(spec);
}

}  // namespace

void chip_uart_parts_register() {
    sim_part_kind_register("uart-loopback", make<loopback_part>);
    sim_part_kind_register("uart-wire", make<wire_part>);
    sim_part_kind_register("uart-pty", make<pty_part>);
}
