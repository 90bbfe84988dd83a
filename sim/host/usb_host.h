// The simulated host computer: the other end of the simulated USB cable.
//
// It drives the controller model's bus side one transaction at a time and, after
// every transaction the device has to act on, calls the pump it was given (in
// tests: deliver the controller's interrupts and run the stack's task), retrying
// a NAKed transaction a bounded number of times. On top of the raw transfers it
// enumerates the device in the order a Linux host does and parses what it reads
// with its own descriptor parser, then offers class helpers: SCSI over
// bulk-only transport, CDC serial, HID reports and MIDI event packets. Every
// host-level transfer can be recorded in a usbmon capture.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/usb_descriptor_parser.h"
#include "sim/host/usbmon_pcap.h"

namespace sim {

enum class UsbStatus { ok, stall, timeout };

struct UsbResult {
    UsbStatus status = UsbStatus::ok;
    Bytes data;
    bool ok() const { return status == UsbStatus::ok; }
};

struct ScsiResult {
    bool transport_ok = false;   // a valid CSW with the right tag was received
    uint8_t status = 0xFF;       // CSW status: 0 passed, 1 failed, 2 phase error
    uint32_t residue = 0;
    bool data_stalled = false;   // the data stage ended in a stall
    Bytes data;                  // data received in the data stage
};

class UsbHost {
public:
    using Pump = std::function<void()>;
    explicit UsbHost(Pump pump);

    void record_to(UsbmonPcap *pcap) { pcap_ = pcap; }
    // How many times a NAKed transaction is tried (with a pump before each)
    // before it counts as a timeout; 32 unless set.
    void set_retries(int retries) { retries_ = retries; }

    // ---- Bus and raw transfers ----------------------------------------------------
    void bus_reset();
    void suspend();
    void resume();
    UsbResult control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                      const Bytes &out = {});
    // Sends `data` as packets of the endpoint's size (a zero-length packet too
    // when `zero_length_end` and the data fills its last packet). Stops at the
    // first NAK that outlasts the retries, reporting a timeout and how much went.
    UsbResult transfer_out(uint8_t ep_addr, const Bytes &data, bool zero_length_end = false,
                           size_t *sent = nullptr);
    // Reads packets until a short one or `max_length` bytes.
    UsbResult transfer_in(uint8_t ep_addr, uint32_t max_length);
    bool clear_halt(uint8_t ep_addr);
    // One IN transaction, not retried (a host polling an endpoint): the data
    // on ACK, a timeout on NAK, a stall. Recorded only when data came.
    UsbResult poll_in(uint8_t ep_addr);
    // One OUT packet, not retried: ok on ACK (recorded), a timeout on NAK.
    UsbResult try_out(uint8_t ep_addr, const Bytes &packet);
    uint16_t endpoint_max_packet(uint8_t ep_addr) const;

    // ---- Enumeration --------------------------------------------------------------
    // Reset, device descriptor (64) at address 0, reset, SET_ADDRESS, device (18),
    // configuration (9, then in full), strings 0 and the device's three, and
    // SET_CONFIGURATION with the first configuration. Fills the fields below.
    bool enumerate(uint8_t address = 5);
    // What the host's class drivers do when they bind after configuration: the
    // mass-storage driver asks for the LUN count, the HID driver sets the idle
    // rate and reads the report descriptor (kept in hid_report_descriptor).
    bool start_functions();
    UsbResult get_descriptor(uint8_t type, uint8_t index, uint16_t length, uint16_t language = 0);
    std::string read_string(uint8_t index);  // empty when it stalls or is bad
    const InterfaceDescriptor *find_interface(uint8_t interface_class, uint8_t subclass, int occurrence = 0) const;

    uint8_t address = 0;
    std::string error;  // why the last failed operation failed
    Bytes raw_device;
    Bytes raw_config;
    DeviceDescriptor device;
    ConfigDescriptor config;
    std::vector<uint16_t> languages;
    std::map<uint8_t, std::string> strings;
    Bytes hid_report_descriptor;

    // ---- Mass storage ---------------------------------------------------------------
    // One SCSI command: CBW, data stage of `length` bytes in direction `in`, CSW.
    ScsiResult scsi(const Bytes &cdb, bool in, uint32_t length, const Bytes &out = {}, uint8_t lun = 0);
    // Sends these exact bytes as the CBW, then reads the CSW (for malformed ones).
    ScsiResult scsi_raw_cbw(const Bytes &cbw);
    // Bulk-only reset, then clearing both halts.
    bool msc_reset_recovery();
    int msc_get_max_lun();
    ScsiResult inquiry();
    ScsiResult test_unit_ready();
    ScsiResult request_sense();  // data: 18 bytes of fixed-format sense
    bool read_capacity(uint32_t *block_count, uint32_t *block_size);
    // MODE SENSE(6) of all pages: the medium's write-protect bit.
    bool mode_sense_write_protected(bool *write_protected);
    // START STOP UNIT; with load_eject and !start, the eject a computer sends.
    ScsiResult start_stop(bool start, bool load_eject);
    ScsiResult read_blocks(uint32_t lba, uint16_t count, uint32_t block_size = 512);
    ScsiResult write_blocks(uint32_t lba, const Bytes &data, uint32_t block_size = 512);

    // ---- CDC serial (channel n = the n-th CDC function) ------------------------------
    // A terminal program opening the port: line coding, then DTR and RTS.
    bool cdc_open(int channel, uint32_t rate = 115200);
    bool cdc_set_line_coding(int channel, uint32_t rate, uint8_t stop_bits, uint8_t parity, uint8_t data_bits);
    UsbResult cdc_get_line_coding(int channel);
    bool cdc_set_control_line_state(int channel, bool dtr, bool rts);
    bool cdc_send_break(int channel, uint16_t duration_ms);
    size_t cdc_write(int channel, const Bytes &data);  // bytes the device took before it NAKed
    Bytes cdc_read(int channel, size_t max_length = 1 << 20);  // everything until the device NAKs

    // ---- HID ----------------------------------------------------------------------------
    UsbResult hid_get_report_descriptor();
    bool hid_set_idle(uint8_t duration, uint8_t report_id);
    UsbResult hid_get_idle(uint8_t report_id);
    bool hid_set_protocol(uint8_t protocol);
    UsbResult hid_get_protocol();
    UsbResult hid_get_report(uint8_t type, uint8_t report_id, uint16_t length);
    bool hid_set_report(uint8_t type, uint8_t report_id, const Bytes &data);
    UsbResult hid_read_input();  // one interrupt IN packet, or a timeout when none is waiting
    bool hid_write_output(const Bytes &data);

    // ---- MIDI ----------------------------------------------------------------------------
    bool midi_send(const Bytes &packets);
    Bytes midi_receive();  // event packets until the device NAKs

private:
    enum class Handshake { ack, nak, stall, none };
    Handshake setup_packet(const uint8_t setup[8]);
    Handshake out_packet(uint8_t ep, const uint8_t *data, uint16_t length);
    Handshake in_packet(uint8_t ep, uint8_t *buffer, uint16_t capacity, uint16_t *length);
    UsbResult control_raw(const uint8_t setup[8], const Bytes &out);
    UsbmonTransferType transfer_type(uint8_t ep_addr) const;
    uint8_t interface_endpoint(const InterfaceDescriptor *itf, bool in, uint8_t type) const;
    ScsiResult finish_scsi(uint32_t tag, ScsiResult result);
    const InterfaceDescriptor *cdc_data_interface(int channel) const;
    const InterfaceDescriptor *cdc_control_interface(int channel) const;

    Pump pump_;
    UsbmonPcap *pcap_ = nullptr;
    uint32_t next_tag_ = 1;
    int retries_ = 32;
};

}  // namespace sim
