// USB bring-up: the composite device's descriptors, built once per power cycle
// from the functions boot.py chose, the start of the device stack, and the
// background task that runs it.
//
// The stack runs in two halves: the controller's interrupt (usb_irq_handler)
// only moves events into the stack's queue and schedules usb_background as a
// background callback; usb_background, on the main thread, processes them and
// flushes the console's transmit FIFO. Descriptors live in the port heap and
// stay valid until power-off or reset, because the stack hands them to the host
// at any time after the start.
#pragma once

#include <cstddef>
#include <cstdint>

struct usb_identification_t {
    uint16_t vid;
    uint16_t pid;
    char manufacturer_name[128];
    char product_name[128];
};

// Interface and endpoint numbering while the configuration is built. Each
// function's add_descriptor routine takes its numbers from here and advances
// them.
struct descriptor_counts_t {
    uint8_t current_interface;
    uint8_t current_endpoint;
    uint8_t num_in_endpoints;
    uint8_t num_out_endpoints;
};

constexpr uint16_t USB_DEFAULT_VID = 0x0456;
constexpr uint16_t USB_DEFAULT_PID = 0x003D;
constexpr char USB_DEFAULT_MANUFACTURER[] = "Analog Devices, Inc.";
constexpr char USB_DEFAULT_PRODUCT[] = "MAX32690 EvKit";
// String descriptor indices 0..16; 0 is the language table.
constexpr uint8_t USB_MAX_STRING_INDEX = 16;
// Endpoint numbers 1..12 exist besides the control endpoint.
constexpr uint8_t USB_MAX_ENDPOINT = 12;

// Set by supervisor.set_usb_identification in boot.py (port heap); null means
// the defaults.
extern usb_identification_t *custom_usb_identification;

// Before boot.py: every function back to its default choice.
void usb_set_defaults();
// After boot.py, with an interpreter alive: the function objects that need it.
void usb_setup_with_vm();
// Once per power cycle: build the descriptors, start the controller and the
// stack. When the descriptors cannot be built (no room in the port heap) USB
// stays off.
void usb_init();
bool usb_started();
void usb_background();
void usb_background_schedule();
// The controller's interrupt: hands it to the stack's controller driver and
// schedules usb_background.
void usb_irq_handler(int instance);
// Configured by a host and not suspended.
bool usb_connected();
void usb_disconnect();

// Descriptor builder. Returns false, leaving USB off, when an allocation
// fails; an impossible configuration resets into safe mode.
bool usb_build_descriptors(const usb_identification_t *identification);
// Records `text` (a NUL-terminated string that outlives the build) for string
// index `index`; an index above 16 resets into safe mode.
void usb_add_interface_string(uint8_t index, const char *text);
// The next free string index; functions take theirs from here and advance it.
extern uint8_t current_interface_string;

// What the descriptor callbacks hand out (null before the build).
const uint8_t *usb_device_descriptor();
const uint8_t *usb_configuration_descriptor();
const uint16_t *usb_string_descriptor(uint8_t index);

// The board's side (ports/analog/supervisor/usb.cpp): clocks and reset of the
// controller and its interrupt vector; and what the port does once the stack
// runs.
void init_usb_hardware();
void post_usb_init();
