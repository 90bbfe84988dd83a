// The USB functions as the descriptor builder and the run loop see them: which
// functions boot.py chose, and each one's block of the configuration
// descriptor.
//
// Every add_descriptor routine copies its constant template into `buffer`,
// fills in the interface numbers, endpoint addresses and string indices from
// `counts` and `current_interface_string`, advances them, and returns the bytes
// written (always its descriptor_length). The Python modules (usb_cdc, usb_hid,
// usb_midi, storage) choose the functions through the setters here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/shared/usb/usb.h"

// ---- CDC serial channels --------------------------------------------------------
constexpr size_t USB_CDC_DESCRIPTOR_LENGTH = 66;
void usb_cdc_set_defaults();  // console on, data off
// Refuses (false) once USB is connected.
bool common_hal_usb_cdc_enable(bool console, bool data);
bool usb_cdc_console_enabled();
bool usb_cdc_data_enabled();
size_t usb_cdc_descriptor_length();
size_t usb_cdc_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *current_interface_string,
                              bool console);

// ---- Mass storage ----------------------------------------------------------------
constexpr size_t USB_MSC_DESCRIPTOR_LENGTH = 23;
void storage_usb_set_defaults();  // drive on
bool storage_usb_enabled();
// Refuses (false) once USB is connected.
bool common_hal_storage_usb_enable(bool enabled);
size_t usb_msc_descriptor_length();
size_t usb_msc_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *current_interface_string);

// ---- HID ---------------------------------------------------------------------------
constexpr size_t USB_HID_DESCRIPTOR_LENGTH = 32;
constexpr size_t USB_HID_MAX_DEVICES = 8;
constexpr size_t USB_HID_MAX_REPORT_IDS = 6;
// The report descriptor's length travels in a 16-bit field of the HID descriptor.
constexpr size_t USB_HID_MAX_REPORT_DESCRIPTOR_LENGTH = 0xFFFF;
constexpr size_t USB_INTERFACE_NAME_MAX_LENGTH = 126;

// A logical HID device: its report descriptor (none for the boot devices,
// whose reports have a fixed format), its top-level usage and, per report ID,
// the lengths of its input and output reports (without the ID byte). Devices
// of the active set also have, per report ID, a buffer with the last input
// report sent and one with the last output report the host wrote (flagged as
// updated until it is read); both live in the port heap, because the host may
// write an output report at any time, between runs too.
struct usb_hid_device_t {
    const uint8_t *report_descriptor;
    uint8_t *in_report_buffers[USB_HID_MAX_REPORT_IDS];
    uint8_t *out_report_buffers[USB_HID_MAX_REPORT_IDS];
    uint8_t out_report_buffers_updated[USB_HID_MAX_REPORT_IDS];
    uint16_t report_descriptor_length;
    uint8_t report_ids[USB_HID_MAX_REPORT_IDS];
    uint8_t in_report_lengths[USB_HID_MAX_REPORT_IDS];
    uint8_t out_report_lengths[USB_HID_MAX_REPORT_IDS];
    uint16_t usage_page;
    uint16_t usage;
    uint8_t num_report_ids;
};
extern const usb_hid_device_t usb_hid_device_keyboard;
extern const usb_hid_device_t usb_hid_device_mouse;
extern const usb_hid_device_t usb_hid_device_consumer_control;
extern const usb_hid_device_t usb_hid_device_boot_keyboard;
extern const usb_hid_device_t usb_hid_device_boot_mouse;

// Before boot.py: keyboard, mouse, consumer control; no boot device, no boot
// protocol requested, nothing published.
void usb_hid_set_defaults();
enum class usb_hid_enable_result : uint8_t { ok, too_late, invalid, no_memory };
// Chooses the devices (copied by value; their report descriptors are copied
// into the port heap, because the objects they come from die with boot.py's
// heap before the combined descriptor is built). too_late once USB has
// started; invalid for more than 8 devices, a boot device above 2 or
// descriptors longer than 65535 bytes together.
usb_hid_enable_result common_hal_usb_hid_enable(const usb_hid_device_t *const *devices, size_t count,
                                                uint8_t boot_device);
bool usb_hid_enabled();
uint8_t usb_hid_boot_device();
// The boot device's number once the host has asked for the boot protocol, else 0.
uint8_t common_hal_usb_hid_get_boot_device();
// A name of 1..126 bytes for the HID interface; false when the port heap has
// no room for it.
bool common_hal_usb_hid_set_interface_name(const uint8_t *name, size_t length);
size_t usb_hid_descriptor_length();
size_t usb_hid_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *current_interface_string,
                              uint16_t report_descriptor_length, uint8_t boot_device);
size_t usb_hid_report_descriptor_length();
// The devices' report descriptors end to end, in the port heap (none when
// there are no devices or no room).
void usb_hid_build_report_descriptor();
// At every run's start: the active set becomes the boot device when the host
// asked for the boot protocol, else the enabled devices; their report
// buffers are made where missing and their updated flags cleared.
void usb_hid_setup_devices();
// The devices usb_hid.devices shows (the enabled ones after enable, the
// active set after a set-up), or null for None.
usb_hid_device_t *usb_hid_published_devices(size_t *count);
// Keeps the report as the ID's last input report and hands it to the stack.
// False when the stack refused it (not ready, or longer than a packet).
bool usb_hid_send_report(usb_hid_device_t *device, size_t index, const uint8_t *report, size_t length);

// ---- MIDI -------------------------------------------------------------------------
constexpr size_t USB_MIDI_DESCRIPTOR_LENGTH = 88;
void usb_midi_set_defaults();  // on, no ports published
// Refuses (false) once USB has started.
bool common_hal_usb_midi_enable(bool enabled);
bool usb_midi_enabled();
enum class usb_midi_name : uint8_t { streaming_interface, audio_control_interface, in_jack, out_jack };
// A name of 1..126 bytes; false when the port heap has no room for it.
bool common_hal_usb_midi_set_name(usb_midi_name which, const uint8_t *name, size_t length);
size_t usb_midi_descriptor_length();
size_t usb_midi_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *current_interface_string);
// At every run's start: the ports exist (usb_midi.ports) when MIDI is enabled.
void usb_midi_setup_ports();
bool usb_midi_ports_published();
