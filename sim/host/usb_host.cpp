// The simulated host computer; see the header for the design.
#include "sim/host/usb_host.h"

#include <cstring>

#include "ports/analog/chip/usbhs.h"

namespace sim {

namespace {

// Negative errno values as Linux usbmon records them. They are used only for the capture; callers
// see UsbStatus instead.
constexpr int32_t status_stall = -32;     // -EPIPE
constexpr int32_t status_cancelled = -2;  // -ENOENT: the host gave up and unlinked

// Writes the low byte first and does not grow the buffer, so b must already hold at + 4 bytes.
// 0x43425355 at offset 0 becomes 55 53 42 43.
void put_le32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
// The top byte is cast before the shift because p[3] << 24 as a signed int would overflow from
// 0x80 up. Four readable bytes are needed at p.
uint32_t get_le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint32_t get_be32(const uint8_t *p) { return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Statuses other than ok and stall, such as timeout, are recorded as cancelled, since the host
// ended the transfer itself.
int32_t pcap_status(UsbStatus s) {
    switch (s) {
    case UsbStatus::ok:
        return 0;
    case UsbStatus::stall:
        return status_stall;
    default:
        return status_cancelled;
    }
}

}  // namespace

UsbHost::UsbHost(Pump pump) : pump_(std::move(pump)) {}

// ---- Transactions --------------------------------------------------------------------

UsbHost::Handshake UsbHost::setup_packet(const uint8_t setup[8]) {
    // A SETUP gets one attempt with no retry loop, and an answer other than ACK counts as no
    // response. The pump then gives the device its turn to act on the request before the next
    // stage.
    usbhs_handshake_t h = usbhs_host_setup(address, setup);
    pump_();
    return h == USBHS_ACK ? Handshake::ack : Handshake::none;
}

// Only a NAK leads to another attempt. The pump runs after each one, so the device can free its
// buffer in between, and also after an ACK, so it can take the data. A stall or silence ends the
// loop at once; nak is returned only when all retries_ attempts are used up.
UsbHost::Handshake UsbHost::out_packet(uint8_t ep, const uint8_t *data, uint16_t length) {
    for (int attempt = 0; attempt < retries_; attempt++) {
        usbhs_handshake_t h = usbhs_host_out(address, ep & 0x0F, data, length);
        pump_();
        if (h == USBHS_ACK) return Handshake::ack;
        if (h == USBHS_STALL) return Handshake::stall;
        if (h == USBHS_NO_RESPONSE) return Handshake::none;
    }
    return Handshake::nak;
}

// Works like out_packet: the pump between attempts is what lets a device that answered NAK prepare
// its data. After the last NAK the length is zeroed, so the caller sees an empty packet.
UsbHost::Handshake UsbHost::in_packet(uint8_t ep, uint8_t *buffer, uint16_t capacity, uint16_t *length) {
    for (int attempt = 0; attempt < retries_; attempt++) {
        usbhs_handshake_t h = usbhs_host_in(address, ep & 0x0F, buffer, capacity, length);
        pump_();
        if (h == USBHS_ACK) return Handshake::ack;
        if (h == USBHS_STALL) return Handshake::stall;
        if (h == USBHS_NO_RESPONSE) return Handshake::none;
    }
    *length = 0;
    return Handshake::nak;
}

void UsbHost::bus_reset() {
    usbhs_host_bus_reset();
    // A reset device answers at address 0 again, so the host's copy must follow or the next
    // request would go to the old address. The parsed descriptors are left as they were.
    address = 0;
    pump_();
}

void UsbHost::suspend() {
    usbhs_host_suspend();
    pump_();
}

void UsbHost::resume() {
    usbhs_host_resume();
    pump_();
}

// The first endpoint with this full address, direction bit included, decides. Endpoint 0 has a
// fixed 64 bytes at high speed, and an address the configuration does not list gets 512, the
// high-speed bulk size.
uint16_t UsbHost::endpoint_max_packet(uint8_t ep_addr) const {
    if ((ep_addr & 0x0F) == 0) return 64;
    for (const InterfaceDescriptor &itf : config.interfaces) {
        for (const EndpointDescriptor &ep : itf.endpoints) {
            // Bits 0 to 10 hold the size; bits 11 and 12 count extra transactions per microframe
            // and must go. 0x1400 gives 0x400, so 1024 bytes.
            if (ep.address == ep_addr) return ep.max_packet & 0x7FF;
        }
    }
    return 512;
}

// Only labels the transfer for the capture and does not change how packets are sent. Whatever is
// not an interrupt endpoint, an unknown address included, is recorded as bulk.
UsbmonTransferType UsbHost::transfer_type(uint8_t ep_addr) const {
    for (const InterfaceDescriptor &itf : config.interfaces) {
        for (const EndpointDescriptor &ep : itf.endpoints) {
            if (ep.address == ep_addr) return ep.type() == 3 ? USBMON_INTERRUPT : USBMON_BULK;
        }
    }
    return USBMON_BULK;
}

// ---- Control transfers ---------------------------------------------------------------

UsbResult UsbHost::control_raw(const uint8_t setup[8], const Bytes &out) {
    // Bit 7 of the request type gives the direction of the data stage and so chooses the path
    // below as well as the endpoint address in the capture.
    bool in = (setup[0] & 0x80) != 0;
    uint16_t length = (uint16_t)(setup[6] | (setup[7] << 8));
    // Recorded before the first packet, so requests that fail appear in the capture too. The id
    // ties this entry to its completion.
    uint64_t id = pcap_ ? pcap_->submit(USBMON_CONTROL, in ? 0x80 : 0x00, address, setup, length,
                                        in ? Bytes{} : out)
                        : 0;
    UsbResult result;
    // Every return below goes through here, so each submit gets exactly one completion. An IN
    // request reports the bytes gathered, even after a failure; an OUT request reports its full
    // length on success and 0 otherwise.
    auto finish = [&](UsbStatus status) {
        result.status = status;
        if (pcap_) {
            pcap_->complete(id, USBMON_CONTROL, in ? 0x80 : 0x00, address, pcap_status(status),
                            in ? (uint32_t)result.data.size() : (status == UsbStatus::ok ? length : 0),
                            in ? result.data : Bytes{});
        }
        return result;
    };
    // Keeps a stall apart, since it is the device's refusal. A run of NAKs and no response at all
    // both become a timeout.
    auto fail = [&](Handshake h) {
        error = h == Handshake::stall ? "control request stalled" : "control request timed out";
        return finish(h == Handshake::stall ? UsbStatus::stall : UsbStatus::timeout);
    };
    if (setup_packet(setup) != Handshake::ack) return fail(Handshake::none);
    // An IN request with length 0 takes the other branch: its loop sends nothing, and the status
    // stage is then an IN packet, as for every request without data.
    if (in && length > 0) {
        uint8_t packet[64];
        // Ends when the requested length is reached or a packet is shorter than 64 bytes. With 255
        // requested and 128 available, the device sends 64, 64 and an empty packet, and that empty
        // one ends the stage.
        while (result.data.size() < length) {
            uint16_t n = 0;
            Handshake h = in_packet(0, packet, sizeof packet, &n);
            if (h != Handshake::ack) return fail(h);
            result.data.insert(result.data.end(), packet, packet + n);
            if (n < 64) break;
        }
        // A packet is taken whole, so the data can run past the request: 18 bytes received for a
        // request of 9 are cut to 9.
        if (result.data.size() > length) result.data.resize(length);
        // The status stage runs opposite to the data: the host confirms an IN transfer with an
        // empty OUT packet.
        Handshake h = out_packet(0, nullptr, 0);
        if (h != Handshake::ack) return fail(h);
    } else {
        // Reads length bytes from out without checking its size, so a direct caller must supply
        // that many; control() pads for this reason. A length of 100 goes as 64 and 36, and an
        // exact multiple of 64 gets no empty packet after it.
        for (size_t at = 0; at < length; at += 64) {
            size_t n = length - at < 64 ? length - at : 64;
            Handshake h = out_packet(0, out.data() + at, (uint16_t)n);
            if (h != Handshake::ack) return fail(h);
        }
        // The device confirms with an IN packet whose content is ignored. A stall here is how it
        // refuses a request after taking the data, or one without data.
        uint16_t n = 0;
        uint8_t packet[64];
        Handshake h = in_packet(0, packet, sizeof packet, &n);
        if (h != Handshake::ack) return fail(h);
    }
    return finish(UsbStatus::ok);
}

UsbResult UsbHost::control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                           uint16_t length, const Bytes &out) {
    // Value, index and length go low byte first, as the setup packet requires.
    uint8_t setup[8] = {request_type,          request, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)index,
                        (uint8_t)(index >> 8), (uint8_t)length, (uint8_t)(length >> 8)};
    Bytes data = out;
    // Makes the data match the announced length, cutting it or filling with zeros, because
    // control_raw sends exactly that many bytes.
    if (!(request_type & 0x80)) data.resize(length);
    return control_raw(setup, data);
}

// The type sits in the high byte of the value and the index in the low one: string 2 is 0x0302.
// The language matters only for strings.
UsbResult UsbHost::get_descriptor(uint8_t type, uint8_t index, uint16_t length, uint16_t language) {
    return control(0x80, 6, (uint16_t)(type << 8 | index), language, length);
}

// CLEAR_FEATURE for ENDPOINT_HALT. The index carries the full address with its direction bit,
// since the IN and OUT halves of one number halt separately.
bool UsbHost::clear_halt(uint8_t ep_addr) { return control(0x02, 1, 0, ep_addr, 0).ok(); }

// Makes a single attempt, unlike transfer_in. A timeout status here therefore also covers a plain
// NAK, meaning no data right now, and error is left untouched.
UsbResult UsbHost::poll_in(uint8_t ep_addr) {
    UsbResult result;
    uint16_t mps = endpoint_max_packet(ep_addr);
    result.data.resize(mps);
    uint16_t n = 0;
    usbhs_handshake_t h = usbhs_host_in(address, ep_addr & 0x0F, result.data.data(), mps, &n);
    if (h == USBHS_ACK || h == USBHS_STALL) pump_();  // a NAK leaves the device nothing to do
    // The buffer was sized for a full packet and is cut to what arrived, or emptied when nothing
    // was acknowledged.
    result.data.resize(h == USBHS_ACK ? n : 0);
    if (h != USBHS_ACK) {
        result.status = h == USBHS_STALL ? UsbStatus::stall : UsbStatus::timeout;
        return result;
    }
    // Both entries are written only after success, so polling an idle endpoint does not fill the
    // capture.
    if (pcap_) {
        UsbmonTransferType type = transfer_type(ep_addr);
        uint64_t id = pcap_->submit(type, ep_addr, address, nullptr, mps, {});
        pcap_->complete(id, type, ep_addr, address, 0, n, result.data);
    }
    return result;
}

// Sends one packet in one attempt and does not split it, so the caller must keep it within the
// endpoint's packet size. As in poll_in, a NAK comes back as a timeout and leaves no trace in the
// capture.
UsbResult UsbHost::try_out(uint8_t ep_addr, const Bytes &packet) {
    UsbResult result;
    usbhs_handshake_t h = usbhs_host_out(address, ep_addr & 0x0F, packet.data(), (uint16_t)packet.size());
    if (h == USBHS_ACK || h == USBHS_STALL) pump_();
    if (h != USBHS_ACK) {
        result.status = h == USBHS_STALL ? UsbStatus::stall : UsbStatus::timeout;
        return result;
    }
    if (pcap_) {
        UsbmonTransferType type = transfer_type(ep_addr);
        uint64_t id = pcap_->submit(type, ep_addr, address, nullptr, (uint32_t)packet.size(), packet);
        pcap_->complete(id, type, ep_addr, address, 0, (uint32_t)packet.size(), {});
    }
    return result;
}

// ---- Data transfers ------------------------------------------------------------------

UsbResult UsbHost::transfer_out(uint8_t ep_addr, const Bytes &data, bool zero_length_end, size_t *sent) {
    UsbmonTransferType type = transfer_type(ep_addr);
    uint64_t id = pcap_ ? pcap_->submit(type, ep_addr, address, nullptr, (uint32_t)data.size(), data) : 0;
    uint16_t mps = endpoint_max_packet(ep_addr);
    size_t at = 0;
    UsbResult result;
    // An empty transfer still needs one packet. Otherwise an empty one is added only on request
    // and when the data ends on a packet boundary: with 512-byte packets, 1024 bytes go as 512,
    // 512 and 0, while 1000 go as 512 and 488.
    bool need_zlp = data.empty() || (zero_length_end && data.size() % mps == 0);
    while (at < data.size() || need_zlp) {
        size_t n = data.size() - at < mps ? data.size() - at : mps;
        Handshake h = out_packet(ep_addr, data.data() + at, (uint16_t)n);
        if (h != Handshake::ack) {
            result.status = h == Handshake::stall ? UsbStatus::stall : UsbStatus::timeout;
            error = h == Handshake::stall ? "OUT endpoint stalled" : "OUT endpoint did not take the data";
            break;
        }
        // Advances only after an ACK, so after a failure the count holds just the bytes the device
        // took.
        at += n;
        // The flag stays set after a full last packet when an ending was requested, which gives
        // the loop one more round with n = 0; that round clears it.
        if (n == 0 || (at == data.size() && !(zero_length_end && n == mps))) need_zlp = false;
    }
    if (sent) *sent = at;
    if (pcap_) pcap_->complete(id, type, ep_addr, address, pcap_status(result.status), (uint32_t)at, {});
    return result;
}

// Ends at max_length, at a short packet or at a failure. Data received before a failure stays in
// the result, so callers can use it despite a timeout status. Unlike transfer_out, this sets no
// error text.
UsbResult UsbHost::transfer_in(uint8_t ep_addr, uint32_t max_length) {
    UsbmonTransferType type = transfer_type(ep_addr);
    uint64_t id = pcap_ ? pcap_->submit(type, ep_addr, address, nullptr, max_length, {}) : 0;
    uint16_t mps = endpoint_max_packet(ep_addr);
    UsbResult result;
    Bytes packet(mps);
    while (result.data.size() < max_length) {
        uint16_t n = 0;
        Handshake h = in_packet(ep_addr, packet.data(), mps, &n);
        if (h != Handshake::ack) {
            result.status = h == Handshake::stall ? UsbStatus::stall : UsbStatus::timeout;
            break;
        }
        // Bytes of the last packet beyond max_length are dropped, not kept for the next call.
        size_t take = n < max_length - result.data.size() ? n : max_length - result.data.size();
        result.data.insert(result.data.end(), packet.begin(), packet.begin() + take);
        if (n < mps) break;
    }
    if (pcap_) {
        pcap_->complete(id, type, ep_addr, address, pcap_status(result.status), (uint32_t)result.data.size(),
                        result.data);
    }
    return result;
}

// ---- Enumeration ---------------------------------------------------------------------

bool UsbHost::enumerate(uint8_t new_address) {
    bus_reset();
    // At address 0 this only proves that the device answers. Eight bytes are enough, and the
    // content is not parsed; the full descriptor is read again after addressing.
    UsbResult first = get_descriptor(1, 0, 64);
    if (!first.ok() || first.data.size() < 8) {
        error = "no device descriptor at address 0";
        return false;
    }
    bus_reset();
    if (!control(0x00, 5, new_address, 0, 0).ok()) return false;
    // Changed only after the request has finished, because its status stage still runs at address
    // 0. The pump then gives the device a turn before it is spoken to at the new address.
    address = new_address;
    pump_();
    UsbResult dev = get_descriptor(1, 0, 18);
    if (!dev.ok() || !parse_device_descriptor(dev.data, &device, &error)) return false;
    raw_device = dev.data;
    // The nine-byte header is read first because its bytes 2 and 3 give the length of the whole
    // configuration, which the second request needs.
    UsbResult head = get_descriptor(2, 0, 9);
    if (!head.ok() || head.data.size() != 9) {
        error = "short configuration header";
        return false;
    }
    uint16_t total = (uint16_t)(head.data[2] | (head.data[3] << 8));
    UsbResult full = get_descriptor(2, 0, total);
    if (!full.ok() || !parse_config_descriptor(full.data, &config, &error)) return false;
    raw_config = full.data;
    // String descriptor 0 must come before the others: read_string asks in the first language
    // listed here.
    UsbResult langs = get_descriptor(3, 0, 255);
    if (!langs.ok() || !parse_language_ids(langs.data, &languages, &error)) return false;
    // Drops what an earlier enumeration left. The report descriptor is filled again only by
    // start_functions.
    strings.clear();
    hid_report_descriptor.clear();
    // Index 0 means the device has no such string. A string that cannot be read is stored empty
    // and does not fail the enumeration.
    for (uint8_t index : {device.product_index, device.manufacturer_index, device.serial_index}) {
        if (index != 0) strings[index] = read_string(index);
    }
    // Selects the configuration by the value from its descriptor, not by its position. The data
    // endpoints work only from here on, so this comes last.
    if (!control(0x00, 9, config.value, 0, 0).ok()) return false;
    return true;
}

// Needs the configuration parsed by enumerate. A function that is absent is skipped without
// failing; one that is present must answer its first class request, apart from the idle request.
bool UsbHost::start_functions() {
    if (find_interface(8, 6) != nullptr && msc_get_max_lun() < 0) return false;
    const InterfaceDescriptor *hid = find_interface(3, 0);
    if (hid == nullptr) hid = find_interface(3, 1);
    if (hid != nullptr) {
        control(0x21, 0x0A, 0, hid->number, 0);  // SET_IDLE may be refused; hosts go on
        UsbResult report = hid_get_report_descriptor();
        if (!report.ok()) return false;
        hid_report_descriptor = report.data;
    }
    return true;
}

std::string UsbHost::read_string(uint8_t index) {
    // Falls back to US English when the device listed no language.
    uint16_t language = languages.empty() ? 0x0409 : languages[0];
    UsbResult r = get_descriptor(3, index, 255, language);
    std::string text;
    if (!r.ok() || !parse_string_descriptor(r.data, &text, &error)) return "";
    return text;
}

// The counter drops only on a match, as it is tested last: occurrence 1 skips the first match and
// returns the second. The pointer leads into config, so do not keep it across another enumeration.
const InterfaceDescriptor *UsbHost::find_interface(uint8_t interface_class, uint8_t subclass, int occurrence) const {
    for (const InterfaceDescriptor &itf : config.interfaces) {
        if (itf.interface_class == interface_class && itf.interface_subclass == subclass && occurrence-- == 0) {
            return &itf;
        }
    }
    return nullptr;
}

// Accepts null so that a lookup can be passed straight in. 0 means not found and cannot be
// mistaken for a data endpoint, as that number belongs to control transfers. Type 2 is bulk and 3
// is interrupt.
uint8_t UsbHost::interface_endpoint(const InterfaceDescriptor *itf, bool in, uint8_t type) const {
    if (itf == nullptr) return 0;
    for (const EndpointDescriptor &ep : itf->endpoints) {
        if (ep.is_in() == in && ep.type() == type) return ep.address;
    }
    return 0;
}

// ---- Mass storage ----------------------------------------------------------------------

ScsiResult UsbHost::finish_scsi(uint32_t tag, ScsiResult result) {
    const InterfaceDescriptor *itf = find_interface(8, 6);
    uint8_t ep_in = interface_endpoint(itf, true, 2);
    UsbResult csw = transfer_in(ep_in, 13);
    // A stall in place of the status wrapper is allowed once: the halt is cleared and the wrapper
    // read again. A second failure falls through to the check below.
    if (csw.status == UsbStatus::stall) {
        clear_halt(ep_in);
        csw = transfer_in(ep_in, 13);
    }
    // The size is tested before the fields are read. The tag must repeat the command's, which
    // exposes a status left over from an earlier command.
    if (!csw.ok() || csw.data.size() != 13 || get_le32(csw.data.data()) != 0x53425355 ||
        get_le32(csw.data.data() + 4) != tag) {
        error = "no valid CSW";
        result.transport_ok = false;
        return result;
    }
    result.transport_ok = true;
    result.residue = get_le32(csw.data.data() + 8);
    result.status = csw.data[12];
    return result;
}

// Runs one command in three steps: command wrapper out, optional data, status wrapper in. Judge a
// result by transport_ok first; status and residue are set only when a valid status wrapper
// arrived.
ScsiResult UsbHost::scsi(const Bytes &cdb, bool in, uint32_t length, const Bytes &out, uint8_t lun) {
    const InterfaceDescriptor *itf = find_interface(8, 6);
    uint8_t ep_in = interface_endpoint(itf, true, 2);
    uint8_t ep_out = interface_endpoint(itf, false, 2);
    ScsiResult result;
    uint32_t tag = next_tag_++;
    // The wrapper always has 31 bytes: signature at 0, tag at 4, data length at 8, direction at
    // 12, unit at 13, command length at 14 and the command from 15. Zeros fill a command shorter
    // than 16 bytes.
    Bytes cbw(31, 0);
    put_le32(cbw, 0, 0x43425355);
    put_le32(cbw, 4, tag);
    put_le32(cbw, 8, length);
    cbw[12] = in ? 0x80 : 0x00;
    cbw[13] = lun;
    cbw[14] = (uint8_t)cdb.size();
    std::memcpy(cbw.data() + 15, cdb.data(), cdb.size() < 16 ? cdb.size() : 16);
    if (!transfer_out(ep_out, cbw).ok()) return result;
    if (length > 0) {
        if (in) {
            UsbResult r = transfer_in(ep_in, length);
            result.data = r.data;
            // A stalled data stage does not end the command. The device may cut the data short
            // this way, and the status must still be fetched once the halt is cleared; any other
            // failure gives up without it.
            if (r.status == UsbStatus::stall) {
                result.data_stalled = true;
                clear_halt(ep_in);
            } else if (!r.ok()) {
                return result;
            }
        } else {
            Bytes data = out;
            // The bytes sent must equal the length announced in the wrapper, so shorter data is
            // filled with zeros and longer data cut.
            data.resize(length);
            UsbResult r = transfer_out(ep_out, data);
            if (r.status == UsbStatus::stall) {
                result.data_stalled = true;
                clear_halt(ep_out);
            } else if (!r.ok()) {
                return result;
            }
        }
    }
    return finish_scsi(tag, result);
}

// Sends the wrapper unchanged, so malformed ones can be tried, and goes straight to the status
// without a data stage. The tag expected back is taken from bytes 4 to 7, or is 0 when the wrapper
// is too short to hold one.
ScsiResult UsbHost::scsi_raw_cbw(const Bytes &cbw) {
    const InterfaceDescriptor *itf = find_interface(8, 6);
    ScsiResult result;
    if (!transfer_out(interface_endpoint(itf, false, 2), cbw).ok()) return result;
    uint32_t tag = cbw.size() >= 8 ? get_le32(cbw.data() + 4) : 0;
    return finish_scsi(tag, result);
}

bool UsbHost::msc_reset_recovery() {
    const InterfaceDescriptor *itf = find_interface(8, 6);
    if (itf == nullptr || !control(0x21, 0xFF, 0, itf->number, 0).ok()) return false;
    // Both halts are cleared after the class reset, IN first; a failure on the first leaves the
    // second undone.
    return clear_halt(interface_endpoint(itf, true, 2)) && clear_halt(interface_endpoint(itf, false, 2));
}

// Returns the highest unit number, not a count: 0 means one unit. -1 stands for no interface, a
// failed request or a reply of the wrong size.
int UsbHost::msc_get_max_lun() {
    const InterfaceDescriptor *itf = find_interface(8, 6);
    if (itf == nullptr) return -1;
    UsbResult r = control(0xA1, 0xFE, 0, itf->number, 1);
    return r.ok() && r.data.size() == 1 ? r.data[0] : -1;
}

// The allocation length inside the command and the transfer length must agree, here 36 in both.
ScsiResult UsbHost::inquiry() { return scsi({0x12, 0, 0, 0, 36, 0}, true, 36); }
ScsiResult UsbHost::test_unit_ready() { return scsi({0x00, 0, 0, 0, 0, 0}, false, 0); }
ScsiResult UsbHost::request_sense() { return scsi({0x03, 0, 0, 0, 18, 0}, true, 18); }

// The device reports the address of its last block, big-endian, so one is added for the count:
// 0x00003FFF means 16384 blocks.
bool UsbHost::read_capacity(uint32_t *block_count, uint32_t *block_size) {
    ScsiResult r = scsi({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 8);
    if (!r.transport_ok || r.status != 0 || r.data.size() != 8) return false;
    *block_count = get_be32(r.data.data()) + 1;
    *block_size = get_be32(r.data.data() + 4);
    return true;
}

// Asks for all mode pages with room for 192 bytes; a shorter reply is fine as long as the 4-byte
// header is there. Bit 7 of header byte 2 is the write protection.
bool UsbHost::mode_sense_write_protected(bool *write_protected) {
    ScsiResult r = scsi({0x1A, 0, 0x3F, 0, 192, 0}, true, 192);
    if (!r.transport_ok || r.status != 0 || r.data.size() < 4) return false;
    *write_protected = (r.data[2] & 0x80) != 0;
    return true;
}

ScsiResult UsbHost::start_stop(bool start, bool load_eject) {
    // Bit 0 is start and bit 1 load/eject, so start false with load_eject true gives 2, an eject.
    return scsi({0x1B, 0, 0, 0, (uint8_t)((load_eject ? 2 : 0) | (start ? 1 : 0)), 0}, false, 0);
}

ScsiResult UsbHost::read_blocks(uint32_t lba, uint16_t count, uint32_t block_size) {
    // Address and count are big-endian in the command, unlike the little-endian wrapper around it.
    Bytes cdb = {0x28, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
                 0,    (uint8_t)(count >> 8), (uint8_t)count, 0};
    return scsi(cdb, true, count * block_size);
}

ScsiResult UsbHost::write_blocks(uint32_t lba, const Bytes &data, uint32_t block_size) {
    // The data must be a whole number of blocks and block_size not 0: the count is rounded down,
    // while the wrapper announces the full size.
    uint16_t count = (uint16_t)(data.size() / block_size);
    Bytes cdb = {0x2A, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
                 0,    (uint8_t)(count >> 8), (uint8_t)count, 0};
    return scsi(cdb, false, (uint32_t)data.size(), data);
}

// ---- CDC -----------------------------------------------------------------------------

const InterfaceDescriptor *UsbHost::cdc_control_interface(int channel) const { return find_interface(2, 2, channel); }
// Control and data interfaces are paired by order alone: channel 1 is the second of each kind in
// the configuration.
const InterfaceDescriptor *UsbHost::cdc_data_interface(int channel) const { return find_interface(0x0A, 0, channel); }

// Sets 8 data bits, no parity and one stop bit (coded as 0) before raising DTR and RTS, so the
// format is in place when the device sees the port open.
bool UsbHost::cdc_open(int channel, uint32_t rate) {
    return cdc_set_line_coding(channel, rate, 0, 0, 8) && cdc_set_control_line_state(channel, true, true);
}

bool UsbHost::cdc_set_line_coding(int channel, uint32_t rate, uint8_t stop_bits, uint8_t parity, uint8_t data_bits) {
    const InterfaceDescriptor *itf = cdc_control_interface(channel);
    if (itf == nullptr) return false;
    // The rate goes low byte first: 115200 is 0x0001C200, sent as 00 C2 01 00.
    Bytes coding = {(uint8_t)rate, (uint8_t)(rate >> 8), (uint8_t)(rate >> 16), (uint8_t)(rate >> 24),
                    stop_bits, parity, data_bits};
    return control(0x21, 0x20, 0, itf->number, 7, coding).ok();
}

UsbResult UsbHost::cdc_get_line_coding(int channel) {
    const InterfaceDescriptor *itf = cdc_control_interface(channel);
    if (itf == nullptr) return UsbResult{UsbStatus::stall, {}};
    return control(0xA1, 0x21, 0, itf->number, 7);
}

bool UsbHost::cdc_set_control_line_state(int channel, bool dtr, bool rts) {
    const InterfaceDescriptor *itf = cdc_control_interface(channel);
    return itf != nullptr && control(0x21, 0x22, (uint16_t)((dtr ? 1 : 0) | (rts ? 2 : 0)), itf->number, 0).ok();
}

bool UsbHost::cdc_send_break(int channel, uint16_t duration_ms) {
    const InterfaceDescriptor *itf = cdc_control_interface(channel);
    return itf != nullptr && control(0x21, 0x23, duration_ms, itf->number, 0).ok();
}

// The transfer status is dropped, so a failure shows only as a count below data.size(). No empty
// packet follows data that ends on a packet boundary.
size_t UsbHost::cdc_write(int channel, const Bytes &data) {
    size_t sent = 0;
    transfer_out(interface_endpoint(cdc_data_interface(channel), false, 2), data, false, &sent);
    return sent;
}

// A short packet ends one transfer but not this loop, so several bursts are joined. Unless
// max_length is reached, the read ends when the device has nothing more and the transfer times
// out; that is the normal end, not an error.
Bytes UsbHost::cdc_read(int channel, size_t max_length) {
    uint8_t ep = interface_endpoint(cdc_data_interface(channel), true, 2);
    Bytes all;
    while (all.size() < max_length) {
        UsbResult r = transfer_in(ep, (uint32_t)(max_length - all.size()));
        all.insert(all.end(), r.data.begin(), r.data.end());
        if (!r.ok()) break;
    }
    return all;
}

// ---- HID -----------------------------------------------------------------------------

UsbResult UsbHost::hid_get_report_descriptor() {
    const InterfaceDescriptor *itf = find_interface(3, 0);
    if (itf == nullptr) itf = find_interface(3, 1);
    if (itf == nullptr) return UsbResult{UsbStatus::stall, {}};
    // A standard request to the interface: 0x22 in the high byte is the report descriptor type,
    // and the length comes from the HID descriptor parsed earlier.
    return control(0x81, 6, 0x2200, itf->number, itf->hid_report_length);
}

namespace {
// Prefers an interface without boot support (subclass 0) over a boot one (subclass 1); null when
// there is neither.
const InterfaceDescriptor *hid_interface(const UsbHost &host) {
    const InterfaceDescriptor *itf = host.find_interface(3, 0);
    return itf ? itf : host.find_interface(3, 1);
}
}  // namespace

// The duration counts in steps of 4 ms and takes the high byte: 125 for report 0 is 0x7D00, half a
// second. 0 means report only on change.
bool UsbHost::hid_set_idle(uint8_t duration, uint8_t report_id) {
    const InterfaceDescriptor *itf = hid_interface(*this);
    return itf && control(0x21, 0x0A, (uint16_t)(duration << 8 | report_id), itf->number, 0).ok();
}

UsbResult UsbHost::hid_get_idle(uint8_t report_id) {
    const InterfaceDescriptor *itf = hid_interface(*this);
    return itf ? control(0xA1, 0x02, report_id, itf->number, 1) : UsbResult{UsbStatus::stall, {}};
}

// 0 selects the boot protocol, 1 the report protocol.
bool UsbHost::hid_set_protocol(uint8_t protocol) {
    const InterfaceDescriptor *itf = hid_interface(*this);
    return itf && control(0x21, 0x0B, protocol, itf->number, 0).ok();
}

UsbResult UsbHost::hid_get_protocol() {
    const InterfaceDescriptor *itf = hid_interface(*this);
    return itf ? control(0xA1, 0x03, 0, itf->number, 1) : UsbResult{UsbStatus::stall, {}};
}

// Type 1 is input, 2 output and 3 feature, in the high byte: feature report 2 is 0x0302.
UsbResult UsbHost::hid_get_report(uint8_t type, uint8_t report_id, uint16_t length) {
    const InterfaceDescriptor *itf = hid_interface(*this);
    return itf ? control(0xA1, 0x01, (uint16_t)(type << 8 | report_id), itf->number, length)
               : UsbResult{UsbStatus::stall, {}};
}

bool UsbHost::hid_set_report(uint8_t type, uint8_t report_id, const Bytes &data) {
    const InterfaceDescriptor *itf = hid_interface(*this);
    return itf && control(0x21, 0x09, (uint16_t)(type << 8 | report_id), itf->number, (uint16_t)data.size(), data)
                      .ok();
}

UsbResult UsbHost::hid_read_input() {
    uint8_t ep = interface_endpoint(hid_interface(*this), true, 3);
    // Asking for exactly one packet's size makes each call read at most one packet.
    return transfer_in(ep, endpoint_max_packet(ep));
}

// Goes through the interrupt OUT endpoint; hid_set_report is the way over the control endpoint.
bool UsbHost::hid_write_output(const Bytes &data) {
    return transfer_out(interface_endpoint(hid_interface(*this), false, 3), data).ok();
}

// ---- MIDI ----------------------------------------------------------------------------

bool UsbHost::midi_send(const Bytes &packets) {
    return transfer_out(interface_endpoint(find_interface(1, 3), false, 2), packets).ok();
}

Bytes UsbHost::midi_receive() {
    uint8_t ep = interface_endpoint(find_interface(1, 3), true, 2);
    Bytes all;
    for (;;) {
        // Each round takes up to 512 bytes. The data is added before the status is checked, so
        // what arrived ahead of a timeout is kept; a failure or an empty transfer ends the loop.
        UsbResult r = transfer_in(ep, 512);
        all.insert(all.end(), r.data.begin(), r.data.end());
        if (!r.ok() || r.data.empty()) break;
    }
    return all;
}

}  // namespace sim
