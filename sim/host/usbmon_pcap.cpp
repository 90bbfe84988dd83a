// Writer of usbmon-format captures; see the header for the layout.
#include "sim/host/usbmon_pcap.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint32_t link_type_usbmon_mmapped = 220;
constexpr int64_t capture_epoch = 1700000000;
constexpr int32_t in_progress = -115;  // -EINPROGRESS, the status of a submission

// Shifting out the low byte first fixes the file's byte order whatever the host's: 0x0102 becomes
// 02 01. The wider helpers do the same.
void put16(std::vector<uint8_t> &b, uint16_t v) {
    for (int i = 0; i < 2; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void put64(std::vector<uint8_t> &b, uint64_t v) {
    for (int i = 0; i < 8; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

UsbmonPcap::~UsbmonPcap() { close(); }

// Closes any earlier capture, then truncates the file at the path. On failure file_ stays null, so
// later submissions and completions write nothing.
bool UsbmonPcap::open(const std::string &path) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    std::vector<uint8_t> header;
    // Written low byte first, this magic number tells readers the byte order and that timestamps
    // are in microseconds.
    put32(header, 0xA1B2C3D4);
    put16(header, 2);
    put16(header, 4);
    put32(header, 0);
    put32(header, 0);
    put32(header, 262144);
    put32(header, link_type_usbmon_mmapped);
    std::fwrite(header.data(), 1, header.size(), file_);
    // Restarting both counters gives each capture the same first identifier and timestamp.
    next_id_ = 1;
    events_ = 0;
    return true;
}

// Clearing the pointer lets the destructor follow an explicit close without closing the file
// twice.
void UsbmonPcap::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

uint64_t UsbmonPcap::submit(UsbmonTransferType type, uint8_t endpoint, uint8_t device, const uint8_t *setup,
                            uint32_t length, const std::vector<uint8_t> &out_data) {
    // The identifier advances even when nothing is being recorded.
    uint64_t id = next_id_++;
    if (file_) {
        write_event(id, 'S', type, endpoint, device, setup, in_progress, length, out_data,
                    (endpoint & 0x80) ? '<' : '>');
    }
    return id;
}

void UsbmonPcap::complete(uint64_t id, UsbmonTransferType type, uint8_t endpoint, uint8_t device, int32_t status,
                          uint32_t actual_length, const std::vector<uint8_t> &in_data) {
    if (file_) {
        write_event(id, 'C', type, endpoint, device, nullptr, status, actual_length, in_data,
                    (endpoint & 0x80) ? '<' : '>');
    }
}

// Needs an open file; both callers check. A non-null setup must point to eight readable bytes.
void UsbmonPcap::write_event(uint64_t id, char event, UsbmonTransferType type, uint8_t endpoint, uint8_t device,
                             const uint8_t *setup, int32_t status, uint32_t length,
                             const std::vector<uint8_t> &data, char no_data_flag) {
    // The first event gets time 0. Event 10000 gives 1000000 microseconds, which splits into one
    // second past the epoch and 0 microseconds.
    uint64_t micros = events_++ * 100;
    int64_t seconds = capture_epoch + (int64_t)(micros / 1000000);
    int32_t useconds = (int32_t)(micros % 1000000);
    std::vector<uint8_t> record;
    put64(record, id);
    record.push_back((uint8_t)event);
    record.push_back(type);
    record.push_back(endpoint);
    record.push_back(device);
    put16(record, 1);  // bus number
    // Zero means the setup bytes are valid, '-' that there are none.
    record.push_back(setup ? 0 : '-');
    record.push_back(data.empty() ? (uint8_t)no_data_flag : 0);
    put64(record, (uint64_t)seconds);
    put32(record, (uint32_t)useconds);
    put32(record, (uint32_t)status);
    // The transfer's length and the bytes captured differ for an IN submission: asking for 64
    // bytes records 64 here and 0 next.
    put32(record, length);
    put32(record, (uint32_t)data.size());
    uint8_t setup_bytes[8] = {};
    if (setup) std::memcpy(setup_bytes, setup, 8);
    // Written even without a setup packet, as zeros, to keep later fields at their offsets.
    record.insert(record.end(), setup_bytes, setup_bytes + 8);
    put32(record, type == USBMON_INTERRUPT ? 1 : 0);  // interval
    put32(record, 0);                                 // start frame
    put32(record, 0);                                 // transfer flags
    put32(record, 0);                                 // iso descriptors
    record.insert(record.end(), data.begin(), data.end());
    // The record is built first because its header needs the total size: 64 bytes plus data, so 31
    // data bytes give 95.
    std::vector<uint8_t> header;
    put32(header, (uint32_t)seconds);
    put32(header, (uint32_t)useconds);
    put32(header, (uint32_t)record.size());
    put32(header, (uint32_t)record.size());
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fwrite(record.data(), 1, record.size(), file_);
    std::fflush(file_);  // a simulator may leave without closing the capture
}

}  // namespace sim
