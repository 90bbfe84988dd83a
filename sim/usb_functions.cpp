// The computer's HID and MIDI drivers and its power state; see the header.
//
// Timeline events run on the firmware thread: they only queue a command
// (under `lock`) and give the host a turn. Everything else runs on the host
// thread during the bridge's turns: commands are carried out in order,
// input endpoints are polled once per turn, and output waits in a queue that
// moves one packet per turn, so a device that holds the host off (NAK) never
// stops the console or the drive. While the computer sleeps it runs nothing
// but its wake-up watch: a suspended bus carries no traffic.
#include "sim/usb_functions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>

#include "ports/analog/chip/usbhs.h"
#include "sim/host/hid_reports.h"
#include "sim/host/midi_packets.h"
#include "sim/timeline.h"
#include "sim/trace.h"
#include "sim/usb_bridge.h"

namespace {

using sim::Bytes;

// The kind decides which of the other fields count. Each parser below starts by assigning a fresh
// command, so fields it does not set hold their defaults.
struct command {
    enum kind_t { keyboard_leds, set_report, get_report, protocol, suspend, resume, midi } kind;
    uint8_t type = 0;       // report type; the protocol (0 boot, 1 report)
    uint8_t report_id = 0;
    uint8_t leds = 0;
    uint16_t length = 0;    // GET_REPORT length
    bool control = false;   // LEDs by SET_REPORT
    Bytes data;             // report bytes, MIDI bytes
};

// Guards the command queue alone; the HID and MIDI state below is used without it, on the host
// thread.
std::mutex lock;
std::deque<command> commands;  // under `lock`

sim::UsbHost *host = nullptr;

struct hid_function {
    bool present = false;
    uint8_t in = 0, out = 0;
    uint8_t boot_device = 0;  // the interface's boot protocol number, 0 for none
    sim::HidReports reports;
    // Filled only when the interface has an interrupt OUT endpoint, so poll_hid can send without
    // checking the address again.
    std::deque<Bytes> output;  // reports waiting for the interrupt OUT endpoint
};
hid_function hid;

struct midi_function {
    bool present = false;
    uint8_t in = 0, out = 0;
    sim::MidiPacketEncoder encoder;
    sim::MidiPacketDecoder decoder;
    Bytes output;  // event packets waiting for the bulk OUT endpoint
};
midi_function midi;

// Kept as a pointer, not a copy: the string has to stay valid until the attach that sends the
// file.
const char *midi_in_path = nullptr;
bool midi_in_sent = false;
int midi_out_fd = -1;

// ---- Arguments ------------------------------------------------------------------------

// Hex bytes separated by spaces ("90 3c 64"); false on anything else.
bool parse_hex_bytes(const char *text, Bytes *out) {
    out->clear();
    for (;;) {
        while (*text == ' ' || *text == '\t') ++text;
        // Reaching the end is the success exit, also for blank text, which gives an empty list.
        // parse_midi refuses that itself, while a SET_REPORT may carry no bytes.
        if (!*text) return true;
        char *end;
        unsigned long value = strtoul(text, &end, 16);
        // With "90 3c" the first pass reads 0x90 and stops at the space. "903c" is refused for its
        // length, and "-1", which strtoul wraps to a huge value, by the range test.
        if (end == text || end - text > 2 || value > 0xFF || (*end && *end != ' ' && *end != '\t')) return false;
        out->push_back(uint8_t(value));
        text = end;
    }
}

// The next space-separated word; advances.
std::string word(const char *&text) {
    while (*text == ' ' || *text == '\t') ++text;
    const char *start = text;
    while (*text && *text != ' ' && *text != '\t') ++text;
    // Empty once nothing is left, which the parsers use both to spot a missing argument and to
    // make sure no extra one follows.
    return std::string(start, text);
}

bool parse_number(const std::string &text, unsigned long limit, unsigned long *value) {
    // strtoul turns an empty string into 0 with nothing left over, so a missing argument would
    // otherwise pass as a valid zero.
    if (text.empty()) return false;
    char *end;
    // strtoul sets errno on overflow but does not clear it on success, so a stale value would
    // reject good input.
    errno = 0;
    *value = strtoul(text.c_str(), &end, 0);
    // Base 0 lets the prefix choose: "10" is ten, "0x10" sixteen and "010" eight. The whole word
    // must be consumed, so "12x" fails.
    return *end == 0 && errno == 0 && *value <= limit;
}

// Report type names as the HID class numbers them.
bool report_type(const std::string &name, bool input_allowed, uint8_t *type) {
    // The flag tells the two directions apart: GET_REPORT takes input or feature, SET_REPORT
    // output or feature. The numbers also index the names in carry_out.
    if (name == "input" && input_allowed) {
        *type = 1;
    } else if (name == "output" && !input_allowed) {
        *type = 2;
    } else if (name == "feature") {
        *type = 3;
    } else {
        return false;
    }
    return true;
}

bool parse_keyboard_leds(const char *arguments, command *c) {
    unsigned long bits;
    if (!parse_number(word(arguments), 0xFF, &bits)) return false;
    std::string how = word(arguments);
    *c = {command::keyboard_leds};
    c->leds = uint8_t(bits);
    c->control = how == "control";
    // "5" sets LEDs 0x05 through the interrupt endpoint, "5 control" does the same by SET_REPORT;
    // a different second word or a third one is refused.
    return (how.empty() || how == "control") && word(arguments).empty();
}

bool parse_set_report(const char *arguments, command *c) {
    *c = {command::set_report};
    unsigned long id;
    if (!report_type(word(arguments), false, &c->type) || !parse_number(word(arguments), 0xFF, &id)) {
        return false;
    }
    c->report_id = uint8_t(id);
    // The rest of the line is data, in hex without needing a prefix, unlike the ID: "feature 10
    // 10" is report ID ten with the single byte 0x10.
    return parse_hex_bytes(arguments, &c->data);
}

bool parse_get_report(const char *arguments, command *c) {
    *c = {command::get_report};
    unsigned long id, length;
    if (!report_type(word(arguments), true, &c->type) || !parse_number(word(arguments), 0xFF, &id) ||
        !parse_number(word(arguments), 0xFFFF, &length) || !word(arguments).empty()) {
        return false;
    }
    c->report_id = uint8_t(id);
    c->length = uint16_t(length);
    return true;
}

bool parse_protocol(const char *arguments, command *c) {
    *c = {command::protocol};
    std::string name = word(arguments);
    c->type = name == "boot" ? 0 : 1;
    return (name == "boot" || name == "report") && word(arguments).empty();
}

bool parse_midi(const char *arguments, command *c) {
    *c = {command::midi};
    return parse_hex_bytes(arguments, &c->data) && !c->data.empty();
}

bool read_file(const std::string &path, Bytes *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// ---- Firmware thread: timeline events ----------------------------------------------

void queue(command c) {
    {
        // The lock is released before the host gets its turn: the host needs it in take() while
        // this thread waits, so holding it across the call would leave both stuck.
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back(std::move(c));
    }
    sim_usb_bridge_wake_host();
}

template <bool (*parse)(const char *, command *)>
void event(const char *arguments) {
    command c{};
    parse(arguments, &c);  // checked when the timeline loaded
    queue(c);
}

template <bool (*parse)(const char *, command *)>
std::string check(const char *arguments) {
    command c{};
    return parse(arguments, &c) ? "" : "malformed arguments";
}

void event_suspend(const char *) { queue({command::suspend}); }
void event_resume(const char *) { queue({command::resume}); }

void event_midi_file(const char *arguments) {
    std::string path;
    command c{command::midi};
    // The file is read when the event fires, not when the timeline loads, so its contents at that
    // moment count. A failed read is traced and nothing is queued.
    if (sim_timeline_unquote(arguments, path) && read_file(path, &c.data)) {
        queue(c);
    } else {
        sim_trace("usb-host-failed", ("host-midi-file " + path).c_str());
    }
}

std::string check_midi_file(const char *arguments) {
    std::string path;
    return sim_timeline_unquote(arguments, path) ? "" : "host-midi-file needs a quoted path";
}

// ---- Host thread -----------------------------------------------------------------------

std::string hex(const Bytes &bytes, size_t limit = 256) {
    std::string out;
    char text[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        snprintf(text, sizeof text, i ? " %02x" : "%02x", bytes[i]);
        out += text;
    }
    if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

void trace(const char *event, const std::string &detail) { sim_trace(event, detail.c_str()); }

bool take(command *c) {
    std::lock_guard<std::mutex> guard(lock);
    if (commands.empty()) return false;
    *c = std::move(commands.front());
    commands.pop_front();
    return true;
}

// The held commands go back to the front in their old order: if A, resume and B were queued during
// the sleep, A was held and B still waits, so A runs before B.
void put_back(std::deque<command> &held) {
    std::lock_guard<std::mutex> guard(lock);
    commands.insert(commands.begin(), held.begin(), held.end());
}

// In USB descriptors type 2 is bulk and 3 is interrupt. The first match wins; 0 can stand for none
// because address 0 is the control endpoint.
uint8_t endpoint_of(const sim::InterfaceDescriptor *itf, bool in, uint8_t type) {
    for (const sim::EndpointDescriptor &ep : itf->endpoints) {
        if (ep.is_in() == in && ep.type() == type) return ep.address;
    }
    return 0;
}

void send_midi(const Bytes &bytes) {
    if (!midi.present) {
        trace("usb-host-failed", "midi: the board has no MIDI function");
        return;
    }
    // Appended behind whatever still waits, so the byte order holds. The "sent" line is traced
    // here, before poll_midi has moved these packets.
    Bytes packets = midi.encoder.encode(bytes);
    midi.output.insert(midi.output.end(), packets.begin(), packets.end());
    trace("midi", "sent " + hex(bytes));
}

void keyboard_leds(const command &c) {
    uint8_t id;
    Bytes report;
    if (!hid.present || !hid.reports.keyboard_leds_report(c.leds, &id, &report)) {
        trace("usb-host-failed", "host-keyboard-leds: the board has no keyboard with LEDs");
        return;
    }
    char detail[32];
    snprintf(detail, sizeof detail, "keyboard-leds %02x %s", c.leds, c.control ? "control" : "interrupt");
    trace("hid", detail);
    // Without an interrupt OUT endpoint the LEDs go by SET_REPORT whatever the command asked for.
    // The 2 below is the output report type.
    if (c.control || hid.out == 0) {
        if (!host->hid_set_report(2, id, report)) trace("usb-host-failed", "host-keyboard-leds: SET_REPORT stalled");
    } else {
        hid.output.push_back(report);
    }
}

// Sleeps until the device wakes the computer or the computer's user does;
// commands other than the wake-up wait for it.
void sleep_until_woken() {
    // Bit 5 of the configuration attributes says that the device can wake the host. The request
    // has to go out before the suspend, since a sleeping bus carries none.
    if (host->config.attributes & 0x20) {
        host->control(0x00, 3, 1, 0, 0);  // SET_FEATURE(DEVICE_REMOTE_WAKEUP)
    }
    host->suspend();
    sim_trace("usb-suspended", nullptr);
    std::deque<command> held;
    const char *why = nullptr;
    // The loop also ends when the device disappears; `why` is then still null and the bus is not
    // resumed.
    while (!why && usbhs_host_device_visible()) {
        command c;
        if (usbhs_host_take_remote_wakeup()) {
            why = "remote-wakeup";
        } else if (take(&c)) {
            if (c.kind == command::resume) {
                why = "host";
            } else {
                held.push_back(std::move(c));
            }
        } else {
            // No time limit here: the device doing something or a newly queued command ends the
            // wait.
            sim_usb_bridge_host_wait(false);
        }
    }
    put_back(held);
    if (why) {
        host->resume();
        sim_trace("usb-resumed", why);
    }
}

void carry_out(const command &c) {
    const char *types[] = {"", "input", "output", "feature"};
    switch (c.kind) {
    case command::keyboard_leds:
        keyboard_leds(c);
        break;
    case command::set_report: {
        bool ok = hid.present && host->hid_set_report(c.type, c.report_id, c.data);
        trace("hid", std::string("set-report ") + types[c.type] + " id=" + std::to_string(c.report_id) + " bytes=" +
                         hex(c.data) + (ok ? "" : " stalled"));
        break;
    }
    case command::get_report: {
        sim::UsbResult r = hid.present ? host->hid_get_report(c.type, c.report_id, c.length)
                                       : sim::UsbResult{sim::UsbStatus::stall, {}};
        trace("hid", std::string("get-report ") + types[c.type] + " id=" + std::to_string(c.report_id) +
                         (r.ok() ? " bytes=" + hex(r.data) : std::string(" stalled")));
        break;
    }
    case command::protocol: {
        bool ok = hid.present && host->hid_set_protocol(c.type);
        // The decoder follows only when the device accepted the switch, or input reports would be
        // read with the wrong layout. Boot passes the interface's protocol number, report passes
        // 0.
        if (ok) hid.reports.set_boot_protocol(c.type == 0 ? hid.boot_device : 0);
        trace("hid", std::string("protocol ") + (c.type == 0 ? "boot" : "report") + (ok ? "" : " stalled"));
        break;
    }
    case command::suspend:
        sleep_until_woken();
        break;
    case command::resume:
        break;  // not asleep
    case command::midi:
        send_midi(c.data);
        break;
    }
}

bool poll_hid() {
    if (!hid.present) return false;
    bool moved = false;
    sim::UsbResult r = host->poll_in(hid.in);
    if (r.ok()) {
        trace("hid", hid.reports.describe_input(r.data));
        moved = true;
    }
    if (!hid.output.empty()) {
        sim::UsbResult w = host->try_out(hid.out, hid.output.front());
        // A timeout means the device is holding the host off, so the report stays for the next
        // turn. Other results, a stall included, remove it, so a refused report cannot block those
        // behind it.
        if (w.status != sim::UsbStatus::timeout) {
            hid.output.pop_front();
            moved = true;
        }
    }
    return moved;
}

// What a computer names the MIDI ports after: the streaming interface's
// string and those of the embedded jacks (IN: what the computer sends to,
// OUT: what it receives from).
void trace_midi_names(const sim::InterfaceDescriptor &itf) {
    uint8_t in_jack = 0, out_jack = 0;
    for (const Bytes &d : itf.class_specific) {
        // An embedded MIDI IN jack descriptor (class-specific 0x24, subtype 0x02, jack type 0x01)
        // has its string index in byte 5.
        if (d.size() >= 6 && d[1] == 0x24 && d[2] == 0x02 && d[3] == 0x01) in_jack = d[5];
        // An OUT jack's string index follows its input pins, two bytes each: with d[5] = 1 it is
        // d[8], so 9 bytes are needed. The test for 7 bytes comes first so that d[5] exists.
        if (d.size() >= 7 && d[1] == 0x24 && d[2] == 0x03 && d[3] == 0x01 && d.size() >= 7u + 2 * d[5]) {
            out_jack = d[6 + 2 * d[5]];
        }
    }
    // Index 0 means the descriptor has no string, so nothing is requested and the name is shown
    // empty.
    auto name = [](uint8_t index) { return sim::quoted(index ? host->read_string(index) : std::string()); };
    trace("midi", "interface " + name(itf.string_index) + " ports " + name(in_jack) + " " + name(out_jack));
}

void write_midi_out(const Bytes &stream) {
    for (size_t done = 0; midi_out_fd >= 0 && done < stream.size();) {
        // write() may take only part of the data, so the loop goes on from `done`. An error ends
        // it and drops the rest of this chunk.
        ssize_t n = write(midi_out_fd, stream.data() + done, stream.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

bool poll_midi() {
    if (!midi.present) return false;
    bool moved = false;
    sim::UsbResult r = host->poll_in(midi.in);
    if (r.ok() && !r.data.empty()) {
        Bytes stream;
        for (const Bytes &message : midi.decoder.decode(r.data, &stream)) trace("midi", "received " + hex(message));
        write_midi_out(stream);
        moved = true;
    }
    if (!midi.output.empty()) {
        uint16_t room = host->endpoint_max_packet(midi.out);
        // At most one packet goes out per turn: 100 waiting bytes on a 64-byte endpoint leave as
        // 64, then 36.
        size_t length = midi.output.size() < room ? midi.output.size() : room;
        Bytes packet(midi.output.begin(), midi.output.begin() + long(length));
        sim::UsbResult w = host->try_out(midi.out, packet);
        if (w.status != sim::UsbStatus::timeout) {
            midi.output.erase(midi.output.begin(), midi.output.begin() + long(length));
            moved = true;
        }
    }
    return moved;
}

}  // namespace

void sim_usb_functions_register_events() {
    sim_timeline_register("host-keyboard-leds", event<parse_keyboard_leds>, check<parse_keyboard_leds>);
    sim_timeline_register("host-hid-report", event<parse_set_report>, check<parse_set_report>);
    sim_timeline_register("host-hid-get-report", event<parse_get_report>, check<parse_get_report>);
    sim_timeline_register("host-hid-protocol", event<parse_protocol>, check<parse_protocol>);
    sim_timeline_register("host-suspend", event_suspend);
    sim_timeline_register("host-resume", event_resume);
    sim_timeline_register("host-midi", event<parse_midi>, check<parse_midi>);
    sim_timeline_register("host-midi-file", event_midi_file, check_midi_file);
}

void sim_usb_functions_set_midi_files(const char *in_path, const char *out_path) {
    midi_in_path = in_path;
    // Sent once per power-on, like the capture: not again after a reset.
    midi_in_sent = getenv("KORVANE_SIM_RESET") != nullptr;
    if (out_path) {
        // After a reset O_TRUNC is left out, which keeps the earlier output. The variable only has
        // to exist; its value is not looked at.
        int flags = O_WRONLY | O_CREAT | O_APPEND | (getenv("KORVANE_SIM_RESET") ? 0 : O_TRUNC);
        midi_out_fd = open(out_path, flags, 0644);
        if (midi_out_fd < 0) {
            fprintf(stderr, "korvane-sim: cannot open the MIDI output file %s\n", out_path);
            exit(2);
        }
    }
}

void sim_usb_functions_attach(sim::UsbHost *the_host) {
    host = the_host;
    hid = hid_function{};
    midi = midi_function{};
    const sim::InterfaceDescriptor *itf = host->find_interface(3, 0);
    itf = itf ? itf : host->find_interface(3, 1);
    if (itf) {
        hid.present = true;
        hid.in = endpoint_of(itf, true, 3);
        hid.out = endpoint_of(itf, false, 3);
        hid.boot_device = itf->interface_subclass == 1 ? itf->interface_protocol : 0;
        std::string error;
        if (!hid.reports.load(host->hid_report_descriptor, &error)) {
            trace("hid", "report-descriptor-unreadable " + error);
        }
        // poll_hid reads the interrupt IN endpoint every turn, so an interface without one counts
        // as absent.
        hid.present = hid.in != 0;
    }
    // Audio class, MIDI streaming subclass. Both bulk endpoints are required below because
    // poll_midi uses the two.
    itf = host->find_interface(1, 3);
    if (itf) {
        midi.in = endpoint_of(itf, true, 2);
        midi.out = endpoint_of(itf, false, 2);
        midi.present = midi.in != 0 && midi.out != 0;
        trace_midi_names(*itf);
    }
    if (midi.present && midi_in_path && !midi_in_sent) {
        // Set before reading, so a file that cannot be opened is reported once and not tried again
        // at the next enumeration.
        midi_in_sent = true;
        Bytes bytes;
        if (read_file(midi_in_path, &bytes)) {
            send_midi(bytes);
        } else {
            trace("usb-host-failed", std::string("--midi-in ") + midi_in_path);
        }
    }
}

bool sim_usb_functions_turn() {
    if (host == nullptr) return false;
    bool moved = false;
    command c;
    // Commands are drained before polling, so output they queue can start in the same turn. A
    // suspend stays inside carry_out until the sleep ends, so neither poll runs meanwhile.
    while (take(&c)) {
        carry_out(c);
        moved = true;
    }
    // The poll stands left of the || so that it runs even when a command has already moved
    // something.
    moved = poll_hid() || moved;
    return poll_midi() || moved;
}
