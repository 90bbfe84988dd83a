// Controller driver for the simulated USB controller: maps the stack's `dcd_*`
// operations onto the model and, in the interrupt handler, turns the model's
// events into stack events. It runs in interrupt context: it only moves events.
#include "lib/usb/dcd.h"
#include "ports/analog/chip/usbhs.h"

// Gives the USB stack its hardware access: calls pass straight through to the one model in
// usbhs.cpp, so the port number selects nothing. Events travel the other way, through
// dcd_int_handler, which copies them oldest first from the model's queue to the stack's. dcd_init
// leaves the interrupt disabled, so the model does not raise the line until dcd_int_enable is
// called.
void dcd_init(uint8_t) { usbhs_reset_model(); }
void dcd_int_enable(uint8_t) { usbhs_irq_enable(true); }
void dcd_int_disable(uint8_t) { usbhs_irq_enable(false); }
void dcd_connect(uint8_t) { usbhs_set_pullup(true); }
void dcd_disconnect(uint8_t) { usbhs_set_pullup(false); }
void dcd_set_address(uint8_t, uint8_t address) { usbhs_set_address_after_status(address); }
void dcd_remote_wakeup(uint8_t) { usbhs_signal_remote_wakeup(); }
bool dcd_edpt_open(uint8_t, uint8_t ep_addr, uint8_t type, uint16_t max_packet) {
    return usbhs_ep_open(ep_addr, type, max_packet);
}
void dcd_edpt_close_all(uint8_t) { usbhs_ep_close_all(); }
bool dcd_edpt_xfer(uint8_t, uint8_t ep_addr, uint8_t *buffer, uint16_t length) {
    return usbhs_ep_arm(ep_addr, buffer, length);
}
void dcd_edpt_abort(uint8_t, uint8_t ep_addr) { usbhs_ep_abort(ep_addr); }
void dcd_edpt_stall(uint8_t, uint8_t ep_addr) { usbhs_ep_stall(ep_addr); }
void dcd_edpt_clear_stall(uint8_t, uint8_t ep_addr) { usbhs_ep_clear_stall(ep_addr); }

void dcd_int_handler(uint8_t rhport) {
    usbhs_event_t event;
    // Room is checked first because usbhs_take_event removes the event it returns: with the order
    // swapped, an event taken while the stack's queue is full would be lost.
    while (usbd_event_queue_has_room() && usbhs_take_event(&event)) {
        switch (event.type) {
        case usbhs_event_type::bus_reset:
            usbd_event_bus_reset(rhport, TUD_SPEED_HIGH);
            break;
        case usbhs_event_type::suspend:
            usbd_event_suspend(rhport);
            break;
        case usbhs_event_type::resume:
            usbd_event_resume(rhport);
            break;
        case usbhs_event_type::unplugged:
            usbd_event_unplugged(rhport);
            break;
        case usbhs_event_type::setup:
            usbd_event_setup_received(rhport, event.setup);
            break;
        case usbhs_event_type::xfer_complete:
            // The length is the count of bytes moved, which a short packet can leave below the
            // armed length.
            usbd_event_xfer_complete(rhport, event.ep_addr, event.length);
            break;
        }
    }
}
