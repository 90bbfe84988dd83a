// The interface between the stack's core and its class drivers.
//
// Each class driver is a constant record of operations. At SET_CONFIGURATION the
// core walks the configuration descriptor and offers each function (an interface
// association or a lone interface) to the drivers in turn; the driver that takes
// it binds its interfaces and opens its endpoints with the `usbd_*` services
// below and returns how many descriptor bytes it consumed. From then on the core
// routes requests addressed to those interfaces, and completions on those
// endpoints, to that driver.
//
// Control requests reach a driver twice: at the setup stage (where it answers
// with `usbd_control_reply`, `usbd_control_receive` or `usbd_control_status`, or
// returns false to stall) and, for requests with an OUT data stage, once more
// when the data has arrived (returning false stalls the status stage).
#pragma once

#include <stdint.h>

#include "lib/usb/usb_protocol.h"

enum class usbd_control_stage : uint8_t { setup, data };

struct usbd_class_driver_t {
    void (*init)(void);
    // Bus reset, detach or unconfigure: drop all transfers and per-host state.
    void (*reset)(void);
    // Offered a function starting at `desc` (`length` bytes left in the
    // configuration); returns the bytes it claims, or 0 when not its class.
    uint16_t (*open)(const uint8_t *desc, uint16_t length);
    bool (*control_request)(usbd_control_stage stage, const usb_setup_t *request);
    void (*xfer_complete)(uint8_t ep_addr, uint32_t length);
    // The host cleared a halt on one of the driver's endpoints.
    void (*halt_cleared)(uint8_t ep_addr);
};

extern const usbd_class_driver_t usbd_cdc_driver;
extern const usbd_class_driver_t usbd_msc_driver;
extern const usbd_class_driver_t usbd_hid_driver;
extern const usbd_class_driver_t usbd_midi_driver;

// Core services for class drivers.
bool usbd_bind_interface(uint8_t interface_number, const usbd_class_driver_t *driver);
// Opens the endpoint described by a 7-byte (or longer) endpoint descriptor.
bool usbd_open_endpoint(const uint8_t *endpoint_descriptor, const usbd_class_driver_t *driver);
bool usbd_edpt_xfer(uint8_t ep_addr, uint8_t *buffer, uint16_t length);
bool usbd_edpt_busy(uint8_t ep_addr);
void usbd_edpt_abort(uint8_t ep_addr);
void usbd_edpt_stall(uint8_t ep_addr);
void usbd_edpt_clear_stall(uint8_t ep_addr);
bool usbd_edpt_stalled(uint8_t ep_addr);
uint16_t usbd_edpt_max_packet(uint8_t ep_addr);

// Control answers, valid during a driver's setup stage. The reply is clamped to
// the host's wLength; `data` must stay valid until the transfer ends.
bool usbd_control_reply(const void *data, uint16_t length);
bool usbd_control_receive(uint16_t length);  // into usbd_control_buffer()
bool usbd_control_status(void);
uint8_t *usbd_control_buffer(void);  // TUD_CONTROL_BUFFER_SIZE bytes

// Walks descriptors: the next descriptor after `desc`, or null past `end`.
const uint8_t *usbd_desc_next(const uint8_t *desc, const uint8_t *end);
