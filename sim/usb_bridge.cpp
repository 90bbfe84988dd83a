// The simulated computer on the USB cable; see usb_bridge.h for the design.
//
// Hand-over: `turn` says who runs. The firmware thread gives the host a turn
// (resume_host) and blocks until the host hands it back (host_yield); the host
// thread blocks in host_yield until its next turn. Everything the host thread
// reads or writes besides the controller model and the console endpoint is
// only touched during its turn or under the same lock.
#include "sim/usb_bridge.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "ports/analog/chip/usbhs.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/console.h"
#include "sim/host/usb_host.h"
#include "sim/host/usbmon_pcap.h"
#include "sim/trace.h"

namespace {

// The host's next transaction comes one bus interval after the last one at
// the latest.
constexpr uint64_t BUS_INTERVAL_NS = 20000;

enum class turn_t { firmware, host };
enum class wake_t { never, soon };

std::mutex lock;
std::condition_variable changed;
turn_t turn = turn_t::host;  // until the host thread first yields
wake_t wanted = wake_t::never;  // what the host asked for when it yielded
uint32_t timer_id = 0;
bool host_settled = false;      // enumerated and the console opened, or gave up
bool host_running = false;

sim::UsbmonPcap pcap;
sim::UsbHost *host = nullptr;

// ---- Firmware thread -------------------------------------------------------------

void resume_host();

void on_timer(void *) {
    timer_id = 0;
    resume_host();
}

void resume_host() {
    if (!host_running) {
        return;
    }
    if (timer_id) {
        sim_timer_cancel(timer_id);
        timer_id = 0;
    }
    std::unique_lock<std::mutex> guard(lock);
    turn = turn_t::host;
    changed.notify_all();
    changed.wait(guard, [] { return turn == turn_t::firmware; });
    if (wanted == wake_t::soon) {
        timer_id = sim_timer_at(sim_now_ns() + BUS_INTERVAL_NS, on_timer, nullptr);
    }
}

// The device armed an endpoint or changed its pull-up: the host may have
// something to do now.
void on_device_activity() { resume_host(); }

// Console input arrived (console interrupt line, firmware thread).
void on_console_input() { resume_host(); }

// ---- Host thread -----------------------------------------------------------------

void host_yield(wake_t wake) {
    std::unique_lock<std::mutex> guard(lock);
    wanted = wake;
    turn = turn_t::firmware;
    changed.notify_all();
    changed.wait(guard, [] { return turn == turn_t::host; });
}

void host_pump() { host_yield(wake_t::soon); }

void record(sim::UsbmonTransferType type, uint8_t ep, const uint8_t *data, uint16_t length, bool in) {
    if (!pcap.is_open()) {
        return;
    }
    sim::Bytes bytes(data, data + length);
    uint64_t id = pcap.submit(type, ep, host->address, nullptr, in ? 512 : length, in ? sim::Bytes{} : bytes);
    pcap.complete(id, type, ep, host->address, 0, length, in ? bytes : sim::Bytes{});
}

struct console_port {
    uint8_t in = 0;   // bulk IN endpoint of the console's data interface
    uint8_t out = 0;
    uint8_t pending[512];
    uint16_t pending_length = 0;
};

// Brings a freshly attached device up; false when it cannot be used.
bool bring_up(console_port &port) {
    if (!host->enumerate()) {
        fprintf(stderr, "[sim] USB: enumeration failed: %s\r\n", host->error.c_str());
        return false;
    }
    host->start_functions();
    char detail[64];
    snprintf(detail, sizeof detail, "%04x:%04x interfaces %u", host->device.vendor_id, host->device.product_id,
             unsigned(host->config.interface_count));
    sim_trace("usb-enumerated", detail);
    port = console_port{};
    const sim::InterfaceDescriptor *data = host->find_interface(0x0A, 0);
    if (data == nullptr) {
        return true;  // no serial console: the board is silent
    }
    for (const sim::EndpointDescriptor &ep : data->endpoints) {
        (ep.is_in() ? port.in : port.out) = ep.address;
    }
    if (!host->cdc_open(0)) {
        fprintf(stderr, "[sim] USB: cannot open the console port: %s\r\n", host->error.c_str());
        port = console_port{};
        return true;
    }
    sim_trace("usb-console", "open");
    return true;
}

// One round of console traffic; true when anything moved.
bool carry_console(console_port &port) {
    bool moved = false;
    if (port.in) {
        uint8_t packet[512];
        uint16_t length = 0;
        if (usbhs_host_in(host->address, port.in & 0x0F, packet, sizeof packet, &length) == USBHS_ACK) {
            record(sim::USBMON_BULK, port.in, packet, length, true);
            sim_console_write(reinterpret_cast<const char *>(packet), length);
            moved = true;
        }
    }
    if (port.out) {
        while (port.pending_length < sizeof port.pending) {
            int byte = sim_console_rx_read();
            if (byte < 0) {
                break;
            }
            port.pending[port.pending_length++] = uint8_t(byte);
        }
        if (port.pending_length > 0 &&
            usbhs_host_out(host->address, port.out, port.pending, port.pending_length) == USBHS_ACK) {
            record(sim::USBMON_BULK, port.out, port.pending, port.pending_length, false);
            port.pending_length = 0;
            moved = true;
        }
    }
    return moved;
}

void settle() {
    std::lock_guard<std::mutex> guard(lock);
    host_settled = true;
}

void host_main() {
    host_yield(wake_t::never);  // the first turn comes from the firmware
    console_port port;
    bool up = false;
    for (;;) {
        if (!usbhs_host_device_visible()) {
            up = false;
            host_yield(wake_t::never);
            continue;
        }
        if (!up) {
            up = bring_up(port);
            settle();
            if (!up) {
                host_yield(wake_t::never);  // until the device detaches and comes back
                while (usbhs_host_device_visible()) {
                    host_yield(wake_t::never);
                }
            }
            continue;
        }
        host_yield(carry_console(port) ? wake_t::soon : wake_t::never);
    }
}

}  // namespace

void sim_usb_bridge_start(const char *pcap_path) {
    // The capture covers the first image only: a reset would reopen it.
    if (pcap_path && getenv("KORVANE_SIM_RESET") == nullptr && !pcap.open(pcap_path)) {
        sim_fatal("cannot open the USB capture file");
    }
    static sim::UsbHost the_host(host_pump);
    host = &the_host;
    if (pcap.is_open()) {
        host->record_to(&pcap);
    }
    usbhs_set_device_activity_hook(on_device_activity);
    sim_console_set_input_listener(on_console_input);
    host_running = true;
    std::thread(host_main).detach();
    // Wait until the host thread sits in its first yield.
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return turn == turn_t::firmware; });
}

bool sim_usb_bridge_settled() {
    std::lock_guard<std::mutex> guard(lock);
    return host_settled || !host_running;
}
