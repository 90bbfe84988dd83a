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
// A logical HID device as the descriptor needs it: its report descriptor (none
// for the boot devices, which have a fixed format) and its top-level usage.
struct usb_hid_device_t {
    const uint8_t *report_descriptor;
    uint16_t report_descriptor_length;
    uint16_t usage_page;
    uint16_t usage;
};
extern const usb_hid_device_t usb_hid_device_keyboard;
extern const usb_hid_device_t usb_hid_device_mouse;
extern const usb_hid_device_t usb_hid_device_consumer_control;
void usb_hid_set_defaults();  // keyboard, mouse, consumer control; no boot device
// Refuses (false) once USB is connected or with more than 8 devices.
bool common_hal_usb_hid_enable(const usb_hid_device_t *const *devices, size_t count, uint8_t boot_device);
bool usb_hid_enabled();
uint8_t usb_hid_boot_device();
size_t usb_hid_descriptor_length();
size_t usb_hid_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *current_interface_string,
                              uint16_t report_descriptor_length, uint8_t boot_device);
size_t usb_hid_report_descriptor_length();
// The devices' report descriptors end to end, in the port heap (none when
// there are no devices or no room).
void usb_hid_build_report_descriptor();
void usb_hid_setup_devices();

// ---- MIDI -------------------------------------------------------------------------
constexpr size_t USB_MIDI_DESCRIPTOR_LENGTH = 88;
void usb_midi_set_defaults();  // on
// Refuses (false) once USB is connected.
bool common_hal_usb_midi_enable(bool enabled);
bool usb_midi_enabled();
size_t usb_midi_descriptor_length();
size_t usb_midi_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *current_interface_string);
void usb_midi_setup_ports();
