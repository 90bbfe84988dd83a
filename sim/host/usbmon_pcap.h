// A capture file of the simulated bus in the format of the Linux USB monitor
// (pcap link type 220: a 64-byte little-endian event header, then the data), so
// that packet analysers dissect it like a capture from a real host.
//
// Each host-level transfer is one request block with two events: 'S' when the
// host submits it (the setup packet and any OUT data) and 'C' when it completes
// (the status and any IN data). Timestamps are virtual, a fixed start plus
// 100 microseconds per event, so that captures are reproducible.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

enum UsbmonTransferType : uint8_t { USBMON_ISO = 0, USBMON_INTERRUPT = 1, USBMON_CONTROL = 2, USBMON_BULK = 3 };

class UsbmonPcap {
public:
    UsbmonPcap() = default;
    ~UsbmonPcap();
    UsbmonPcap(const UsbmonPcap &) = delete;
    UsbmonPcap &operator=(const UsbmonPcap &) = delete;

    bool open(const std::string &path);
    void close();
    bool is_open() const { return file_ != nullptr; }

    // Records a submission; returns the request's identifier for its completion.
    uint64_t submit(UsbmonTransferType type, uint8_t endpoint, uint8_t device, const uint8_t *setup,
                    uint32_t length, const std::vector<uint8_t> &out_data);
    // status: 0, or a negative errno (-32 for a stall).
    void complete(uint64_t id, UsbmonTransferType type, uint8_t endpoint, uint8_t device, int32_t status,
                  uint32_t actual_length, const std::vector<uint8_t> &in_data);

private:
    void write_event(uint64_t id, char event, UsbmonTransferType type, uint8_t endpoint, uint8_t device,
                     const uint8_t *setup, int32_t status, uint32_t length, const std::vector<uint8_t> &data,
                     char no_data_flag);

    FILE *file_ = nullptr;
    uint64_t next_id_ = 1;
    uint64_t events_ = 0;
};

}  // namespace sim
