// Fuzz target: what a host may send to the USB device, played through the
// simulated host into the stack with the test device behind it.
//
// The input is a program of host operations, each an opcode byte followed by its
// operands: raw setup packets with their data stages, command block wrappers
// with whatever data stage their fields claim, raw bulk packets, resets. After
// the program the device must still enumerate and answer a SCSI command, and no
// callback may ever have been asked for a block past the end of the disk.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/usb/usb_device.h"
#include "tests/unit/lib/usb/usb_test_device.h"

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return (uint16_t)(byte() | (byte() << 8)); }
    sim::Bytes bytes(size_t n) {
        size_t take = n < size - at ? n : size - at;
        sim::Bytes b(data + at, data + at + take);
        at += take;
        b.resize(n, 0);
        return b;
    }
};

void check(bool ok) {
    if (!ok) abort();
}

void run_control(sim::UsbHost &host, Reader &in) {
    uint8_t type = in.byte(), request = in.byte();
    uint16_t value = in.u16(), index = in.u16(), length = in.u16();
    if (!(type & 0x80)) length = (uint16_t)(length % 600);  // OUT data comes from the input
    host.control(type, request, value, index, length, (type & 0x80) ? sim::Bytes{} : in.bytes(length));
}

void run_cbw(sim::UsbHost &host, Reader &in) {
    uint8_t flags = in.byte();
    sim::Bytes cbw = in.bytes(31);
    if (flags & 1) memcpy(cbw.data(), "USBC", 4);
    if (flags & 2) cbw[14] = (uint8_t)(cbw[14] % 16 + 1), cbw[13] = 0;
    uint32_t length = (uint32_t)(cbw[8] | (cbw[9] << 8)) % 20000;  // bounded data stage
    cbw[8] = (uint8_t)length, cbw[9] = (uint8_t)(length >> 8), cbw[10] = cbw[11] = 0;
    if (flags & 4) cbw.resize(flags >> 3);  // a wrapper of the wrong size
    if (!host.transfer_out(0x05, cbw).ok()) return;
    if (length > 0 && cbw.size() >= 13) {
        if (cbw[12] & 0x80) {
            if (host.transfer_in(0x84, length).status == sim::UsbStatus::stall) host.clear_halt(0x84);
        } else if (host.transfer_out(0x05, in.bytes(length)).status == sim::UsbStatus::stall) {
            host.clear_halt(0x05);
        }
    }
    if (host.transfer_in(0x84, 13).status == sim::UsbStatus::stall) {
        host.clear_halt(0x84);
        host.transfer_in(0x84, 13);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    usbtest::start_device();
    sim::UsbHost host(usbtest::pump);
    check(host.enumerate());
    Reader in{data, size};
    for (int steps = 0; !in.empty() && steps < 64; steps++) {
        switch (in.byte() % 9) {
        case 0:
            run_control(host, in);
            break;
        case 1:
            run_cbw(host, in);
            break;
        case 2:
            host.transfer_out((uint8_t)(in.byte() & 0x0F), in.bytes(in.byte()));
            break;
        case 3:
            host.transfer_in((uint8_t)(0x80 | (in.byte() & 0x0F)), in.u16() % 4096);
            break;
        case 4:
            host.bus_reset();
            host.enumerate();
            break;
        case 5:
            host.msc_reset_recovery();
            break;
        case 6: {
            sim::Bytes bytes = in.bytes(in.byte());
            tud_midi_n_stream_write(0, 0, bytes.data(), (uint32_t)bytes.size());
            tud_cdc_n_write(0, bytes.data(), (uint32_t)bytes.size());
            tud_cdc_n_write_flush(0);
            break;
        }
        case 7: {
            uint8_t buffer[256];
            tud_midi_n_stream_read(0, 0, buffer, in.byte());
            tud_cdc_n_read(0, buffer, in.byte());
            break;
        }
        case 8:
            host.suspend();
            host.resume();
            break;
        }
    }
    check(usbtest::state.max_lba_seen <= usbtest::disk_blocks);
    host.bus_reset();
    check(host.enumerate());
    host.msc_reset_recovery();
    sim::ScsiResult ready = host.test_unit_ready();
    check(ready.transport_ok && ready.status == 0);
    host.bus_reset();
    return 0;
}
