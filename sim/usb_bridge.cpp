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
#include <cstring>
#include <fcntl.h>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/usbhs.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/console.h"
#include "sim/data_port.h"
#include "sim/host/usb_host.h"
#include "sim/host/usbmon_pcap.h"
#include "sim/interrupts.h"
#include "sim/timeline.h"
#include "sim/trace.h"
#include "sim/usb_functions.h"

namespace {

// The host's next transaction comes one bus interval after the last one at
// the latest. A device that stays silent (the firmware busy elsewhere) is
// polled less and less often, down to once every few milliseconds, so a long
// wait costs few turns; device activity restores the short interval.
constexpr uint64_t BUS_INTERVAL_NS = 20000;
constexpr uint64_t SLOWEST_POLL_NS = 5 * SIM_NS_PER_MS;
constexpr int QUIET_TURNS_BEFORE_BACKOFF = 64;
// NAKs a transaction survives: about two seconds of a silent device, as long
// as a computer waits for a disk before it gives up on the command.
constexpr int HOST_RETRIES = 500;

enum class turn_t { firmware, host };
enum class wake_t { never, soon };

std::mutex lock;
std::condition_variable changed;
turn_t turn = turn_t::host;  // until the host thread first yields
wake_t wanted = wake_t::never;  // what the host asked for when it yielded
uint32_t timer_id = 0;
int quiet_turns = 0;  // turns since the device last did anything
bool host_settled = false;      // enumerated and the console opened, or gave up
bool host_running = false;

sim::UsbmonPcap pcap;
sim::UsbHost *host = nullptr;

// What the computer's user asks for (timeline events, the drive folder),
// carried out by the host thread in order.
struct drive_command {
    enum kind_t { copy_in, mirror_folder, save_image, touch_1200, terminal, eject } kind;
    std::string local;  // file, folder or image path on this computer
    std::string drive;  // path on the drive (copy_in)
};
std::deque<drive_command> commands;  // under `lock`
const char *drive_folder = nullptr;

// ---- Firmware thread -------------------------------------------------------------

void resume_host();

void on_timer(void *) {
    timer_id = 0;
    ++quiet_turns;
    resume_host();
}

uint64_t poll_interval() {
    if (quiet_turns < QUIET_TURNS_BEFORE_BACKOFF) {
        return BUS_INTERVAL_NS;
    }
    int doublings = quiet_turns - QUIET_TURNS_BEFORE_BACKOFF;
    uint64_t interval = BUS_INTERVAL_NS << (doublings < 16 ? doublings : 16);
    return interval < SLOWEST_POLL_NS ? interval : SLOWEST_POLL_NS;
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
        timer_id = sim_timer_at(sim_now_ns() + poll_interval(), on_timer, nullptr);
    }
}

// The device armed an endpoint or changed its pull-up: the host may have
// something to do now.
void on_device_activity() {
    quiet_turns = 0;
    resume_host();
}

void queue_command(drive_command command) {
    {
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back(std::move(command));
    }
    resume_host();
}

// "text" (C escapes \\ and \" only) from a timeline argument list; advances.
std::string quoted_argument(const char *&text) {
    std::string out;
    while (*text == ' ') {
        ++text;
    }
    if (*text != '"') {
        return out;
    }
    for (++text; *text && *text != '"'; ++text) {
        if (*text == '\\' && text[1]) {
            ++text;
        }
        out += *text;
    }
    if (*text == '"') {
        ++text;
    }
    return out;
}

void event_host_copy(const char *arguments) {
    std::string local = quoted_argument(arguments);
    std::string drive = quoted_argument(arguments);
    queue_command({drive_command::copy_in, local, drive});
}

void event_host_touch_1200(const char *) { queue_command({drive_command::touch_1200, "", ""}); }

void event_host_eject(const char *) { queue_command({drive_command::eject, "", ""}); }

// The terminal program on the computer closes or opens the console's port.
void event_host_console_close(const char *) { sim_console_set_terminal_open(false); }
void event_host_console_open(const char *) { sim_console_set_terminal_open(true); }

// Any thread: the host follows the terminal on its next turn (the console
// interrupt's handler gives it one).
void on_terminal_change() {
    {
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back({drive_command::terminal, "", ""});
    }
    sim_irq_raise(CONSOLE_IRQn);
}

void event_host_save_drive(const char *arguments) {
    queue_command({drive_command::save_image, quoted_argument(arguments), ""});
}

constexpr uint64_t FOLDER_SCAN_NS = 1000 * SIM_NS_PER_MS;
std::filesystem::file_time_type folder_stamp = std::filesystem::file_time_type::min();

// Newest modification time in the drive folder (real time only).
std::filesystem::file_time_type newest_in_folder() {
    auto newest = std::filesystem::file_time_type::min();
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(drive_folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        auto stamp = it->last_write_time(error);
        if (!error && stamp > newest) {
            newest = stamp;
        }
    }
    return newest;
}

void scan_folder(void *) {
    auto newest = newest_in_folder();
    if (newest != folder_stamp) {
        folder_stamp = newest;
        queue_command({drive_command::mirror_folder, drive_folder, ""});
    }
    sim_timer_at(sim_now_ns() + FOLDER_SCAN_NS, scan_folder, nullptr);
}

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

// One of the board's serial channels as the computer holds it: which CDC
// function it is (the host counts them in configuration order), its bulk
// endpoints, whether the computer has it open (DTR raised) and the bytes
// waiting to go out. The console and the data channel are told apart by the
// names of their data interfaces, as the computer's driver would show them.
struct serial_port {
    const char *name;       // the data interface's string
    const char *trace;      // the trace event of its opening and closing
    bool (*wanted)();       // whether the program at this end holds it open
    int channel = -1;       // -1: the device has no such channel
    bool opened = false;
    uint8_t in = 0;
    uint8_t out = 0;
    uint8_t pending[512];
    uint16_t pending_length = 0;
};

serial_port console_port = {"Korvane CDC data", "usb-console", sim_console_terminal_open};
serial_port data_port = {"Korvane CDC2 data", "usb-data", sim_data_port_open};

// Opens the port while its program holds it (line coding, then DTR and RTS,
// as a terminal program does) and closes it (DTR and RTS dropped) when the
// program lets it go.
void follow_terminal(serial_port &port) {
    bool open = port.wanted();
    if (port.channel < 0 || open == port.opened) {
        return;
    }
    bool ok = open ? host->cdc_open(port.channel) : host->cdc_set_control_line_state(port.channel, false, false);
    if (!ok) {
        fprintf(stderr, "[sim] USB: cannot %s the port %s: %s\r\n", open ? "open" : "close", port.name,
                host->error.c_str());
        return;
    }
    port.opened = open;
    sim_trace(port.trace, open ? "open" : "closed");
}

// Finds the port's CDC function among the device's.
void find_port(serial_port &port) {
    port.channel = -1;
    port.opened = false;
    port.in = port.out = 0;
    port.pending_length = 0;
    for (int channel = 0;; ++channel) {
        const sim::InterfaceDescriptor *data = host->find_interface(0x0A, 0, channel);
        if (data == nullptr) {
            return;
        }
        if (host->read_string(data->string_index) != port.name) {
            continue;
        }
        port.channel = channel;
        for (const sim::EndpointDescriptor &ep : data->endpoints) {
            (ep.is_in() ? port.in : port.out) = ep.address;
        }
        return;
    }
}

// A device's text for a trace line: printable ASCII as it is (but \ and "),
// every other byte as \xHH, so the line stays one line.
std::string trace_text(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += char(c);
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// Brings a freshly attached device up; false when it cannot be used.
bool bring_up() {
    if (!host->enumerate()) {
        fprintf(stderr, "[sim] USB: enumeration failed: %s\r\n", host->error.c_str());
        return false;
    }
    host->start_functions();
    // VID:PID, interface count, then the maker's and the product's names.
    char detail[1100];
    snprintf(detail, sizeof detail, "%04x:%04x interfaces %u \"%s\" \"%s\"", host->device.vendor_id,
             host->device.product_id, unsigned(host->config.interface_count),
             trace_text(host->strings[host->device.manufacturer_index]).c_str(),
             trace_text(host->strings[host->device.product_index]).c_str());
    sim_trace("usb-enumerated", detail);
    find_port(console_port);
    find_port(data_port);
    follow_terminal(console_port);
    follow_terminal(data_port);
    return true;
}

// What a computer's disk driver does when the drive appears: it waits for
// the medium, reads its size and asks whether it is write-protected (which
// takes the drive for the host, see the board's mass-storage side).
void attach_drive() {
    if (host->find_interface(8, 6) == nullptr) {
        return;
    }
    bool write_protected = false;
    uint32_t blocks = 0, block_size = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        sim::ScsiResult r = host->test_unit_ready();
        if (r.transport_ok && r.status == 0) {
            break;
        }
        host->request_sense();
    }
    if (host->read_capacity(&blocks, &block_size) && host->mode_sense_write_protected(&write_protected)) {
        sim_trace("usb-drive-attached", write_protected ? "read-only" : "writable");
    }
}

// One round of a port's traffic between the board and the program at its
// end; true when anything moved.
bool carry(serial_port &port, int (*take)(), void (*give)(const uint8_t *, size_t)) {
    bool moved = false;
    if (!port.opened) {
        return false;  // a closed port is not read, and nothing is typed into it
    }
    if (port.in) {
        uint8_t packet[512];
        uint16_t length = 0;
        if (usbhs_host_in(host->address, port.in & 0x0F, packet, sizeof packet, &length) == USBHS_ACK) {
            record(sim::USBMON_BULK, port.in, packet, length, true);
            give(packet, length);
            moved = true;
        }
    }
    if (port.out) {
        while (port.pending_length < sizeof port.pending) {
            int byte = take();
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

void console_give(const uint8_t *bytes, size_t length) {
    sim_console_write(reinterpret_cast<const char *>(bytes), length);
}

bool carry_ports() {
    bool moved = carry(console_port, sim_console_rx_read, console_give);
    return carry(data_port, sim_data_port_rx_read, sim_data_port_write) || moved;
}


// ---- The drive, as the computer's own FAT driver sees it ---------------------------
//
// The computer reads the whole disk over mass storage into an image, lets
// mtools change the image as its FAT driver would change the disk, and writes
// back exactly the blocks that changed, in runs, with WRITE(10). The volume
// starts at block 1 (block 0 is the partition table).

constexpr uint16_t BLOCKS_PER_COMMAND = 64;

bool drive_ready() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        sim::ScsiResult r = host->test_unit_ready();
        if (r.transport_ok && r.status == 0) {
            return true;
        }
        host->request_sense();
    }
    return false;
}

bool drive_read_image(sim::Bytes &image) {
    uint32_t blocks = 0, block_size = 0;
    if (!drive_ready() || !host->read_capacity(&blocks, &block_size) || block_size != 512) {
        return false;
    }
    image.clear();
    for (uint32_t lba = 0; lba < blocks; lba += BLOCKS_PER_COMMAND) {
        uint16_t count = uint16_t(blocks - lba < BLOCKS_PER_COMMAND ? blocks - lba : BLOCKS_PER_COMMAND);
        sim::ScsiResult r = host->read_blocks(lba, count);
        if (!r.transport_ok || r.status != 0 || r.data.size() != size_t(count) * 512) {
            return false;
        }
        image.insert(image.end(), r.data.begin(), r.data.end());
    }
    return true;
}

// Writes the blocks of `after` that differ from `before`. False when the
// device refused one (for example while the drive is read-only to the host).
bool drive_write_changes(const sim::Bytes &before, const sim::Bytes &after) {
    size_t blocks = before.size() / 512;
    auto differs = [&](size_t b) { return memcmp(&before[b * 512], &after[b * 512], 512) != 0; };
    bool ok = true;
    for (size_t b = 0; b < blocks;) {
        if (!differs(b)) {
            ++b;
            continue;
        }
        size_t end = b;
        while (end < blocks && end - b < BLOCKS_PER_COMMAND && differs(end)) {
            ++end;
        }
        sim::Bytes run(after.begin() + long(b * 512), after.begin() + long(end * 512));
        sim::ScsiResult r = host->write_blocks(uint32_t(b), run);
        if (!r.transport_ok || r.status != 0) {
            host->request_sense();
            ok = false;
        }
        b = end;
    }
    return ok;
}

int run_tool(const std::vector<std::string> &args) {
    pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string temporary_image_path() {
    return (std::filesystem::temp_directory_path() / ("korvane-host-drive-" + std::to_string(getpid()) + ".img"))
        .string();
}

void report(const char *what, const std::string &detail, bool ok) {
    sim_trace(ok ? what : "usb-drive-failed", detail.c_str());
    if (!ok) {
        fprintf(stderr, "[sim] USB drive: %s %s failed\r\n", what, detail.c_str());
    }
}

void carry_out(const drive_command &command) {
    if (command.kind == drive_command::eject) {
        sim::ScsiResult r = host->start_stop(false, true);
        report("usb-drive-ejected", "", r.transport_ok && r.status == 0);
        return;
    }
    if (command.kind == drive_command::touch_1200) {
        // What tools that restart a board into its bootloader do: open the
        // port at 1200 baud and close it again.
        if (console_port.channel >= 0) {
            host->cdc_set_line_coding(console_port.channel, 1200, 0, 0, 8);
            host->cdc_set_control_line_state(console_port.channel, false, false);
        }
        return;
    }
    sim::Bytes before;
    if (!drive_read_image(before)) {
        report("usb-drive", "read", false);
        return;
    }
    if (command.kind == drive_command::save_image) {
        std::ofstream out(command.local, std::ios::binary);
        out.write(reinterpret_cast<const char *>(before.data()), std::streamsize(before.size()));
        report("usb-drive-saved", command.local, bool(out));
        return;
    }
    std::string image = temporary_image_path();
    {
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char *>(before.data()), std::streamsize(before.size()));
    }
    std::string target = image + "@@512";
    int status;
    if (command.kind == drive_command::copy_in) {
        status = run_tool({"mcopy", "-o", "-i", target, command.local, "::" + command.drive});
    } else {
        status = 0;
        for (const auto &entry : std::filesystem::directory_iterator(command.local)) {
            if (entry.path().filename().string()[0] == '.') {
                continue;
            }
            int one = run_tool({"mcopy", "-s", "-o", "-D", "o", "-i", target, entry.path().string(), "::/"});
            status = one != 0 ? one : status;
        }
    }
    sim::Bytes after(before.size());
    {
        std::ifstream in(image, std::ios::binary);
        in.read(reinterpret_cast<char *>(after.data()), std::streamsize(after.size()));
    }
    std::filesystem::remove(image);
    bool ok = status == 0 && drive_write_changes(before, after);
    report(command.kind == drive_command::copy_in ? "usb-drive-copied" : "usb-drive-mirrored",
           command.kind == drive_command::copy_in ? command.drive : command.local, ok);
}

bool take_command(drive_command &command) {
    std::lock_guard<std::mutex> guard(lock);
    if (commands.empty()) {
        return false;
    }
    command = commands.front();
    commands.pop_front();
    return true;
}

void settle() {
    std::lock_guard<std::mutex> guard(lock);
    host_settled = true;
}

void host_main() {
    host_yield(wake_t::never);  // the first turn comes from the firmware
    bool up = false;
    for (;;) {
        if (!usbhs_host_device_visible()) {
            up = false;
            host_yield(wake_t::never);
            continue;
        }
        if (!up) {
            up = bring_up();
            if (up) {
                attach_drive();
                sim_usb_functions_attach(host);
            }
            settle();
            // A firmware waiting for the bring-up may be idle with nothing
            // to wake it: a turn on a timer lets it see the news.
            host_yield(wake_t::soon);
            if (!up) {
                host_yield(wake_t::never);  // until the device detaches and comes back
                while (usbhs_host_device_visible()) {
                    host_yield(wake_t::never);
                }
            }
            continue;
        }
        bool functions_moved = sim_usb_functions_turn();
        drive_command command;
        if (take_command(command)) {
            if (command.kind == drive_command::terminal) {
                follow_terminal(console_port);
                follow_terminal(data_port);
            } else {
                carry_out(command);
            }
            continue;
        }
        host_yield(carry_ports() || functions_moved ? wake_t::soon : wake_t::never);
    }
}

}  // namespace

void sim_usb_bridge_register_events() {
    sim_timeline_register("host-copy", event_host_copy);
    sim_timeline_register("host-save-drive", event_host_save_drive);
    sim_timeline_register("host-touch-1200", event_host_touch_1200);
    sim_timeline_register("host-eject", event_host_eject);
    sim_timeline_register("host-console-close", event_host_console_close);
    sim_timeline_register("host-console-open", event_host_console_open);
}

void sim_usb_bridge_set_drive_folder(const char *folder) { drive_folder = folder; }

void sim_usb_bridge_save_drive_later(const char *path) {
    {
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back({drive_command::save_image, path, ""});
    }
    sim_irq_raise(CONSOLE_IRQn);  // its handler gives the host a turn
}

void sim_usb_bridge_start(const char *pcap_path) {
    // The capture covers the first image only: a reset would reopen it.
    if (pcap_path && getenv("KORVANE_SIM_RESET") == nullptr && !pcap.open(pcap_path)) {
        sim_fatal("cannot open the USB capture file");
    }
    static sim::UsbHost the_host(host_pump);
    host = &the_host;
    host->set_retries(HOST_RETRIES);
    if (pcap.is_open()) {
        host->record_to(&pcap);
    }
    usbhs_set_device_activity_hook(on_device_activity);
    sim_console_set_input_listener(on_console_input);
    sim_console_set_terminal_listener(on_terminal_change);
    // Data input and the data port's opening both need the host's next turn.
    sim_data_port_set_listener(on_terminal_change);
    host_running = true;
    if (drive_folder && sim_clock_mode() == sim_time_mode::real) {
        sim_timer_at(sim_now_ns(), scan_folder, nullptr);
    }
    std::thread(host_main).detach();
    // Wait until the host thread sits in its first yield.
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return turn == turn_t::firmware; });
}

bool sim_usb_bridge_settled() {
    std::lock_guard<std::mutex> guard(lock);
    return host_settled || !host_running;
}

void sim_usb_bridge_wake_host() { resume_host(); }

void sim_usb_bridge_host_wait(bool soon) { host_yield(soon ? wake_t::soon : wake_t::never); }
