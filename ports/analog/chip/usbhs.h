// The simulated high-speed USB device controller: the board's controller as the
// device driver sees it on one side, and as the bus sees it on the other.
//
// The model keeps, per endpoint and direction, the configuration, the halt bit
// and at most one armed transfer (buffer, length, bytes done). The bus side is
// driven by the simulated host, one transaction per call, and answers with the
// handshake a real device would give: ACK with data, NAK while no transfer is
// armed, STALL while halted, or no answer at all (wrong address, no endpoint,
// detached). Transfers complete on a short packet or a full buffer.
//
// Interrupts: every bus event and completion is recorded in the model's queue
// and raises the controller's interrupt line while its interrupt is enabled.
// On the simulated board the line is the simulator's (`usbhs_set_irq_raise`
// with a function that raises USB_IRQn), and the firmware's USB handler, run
// by the simulator at a poll point on the firmware's thread, calls the
// driver's `dcd_int_handler`. Without a simulator (unit tests) `usbhs_poll`
// is the poll point: it runs the handler given to `usbhs_set_irq_handler`. The
// handler drains the queue with `usbhs_take_event`; events it leaves (the
// stack's queue was full) raise the line again when the interrupt is next
// enabled, which the stack does each time it takes an event.
#pragma once

#include <stdint.h>

enum usbhs_handshake_t : uint8_t { USBHS_ACK, USBHS_NAK, USBHS_STALL, USBHS_NO_RESPONSE };

enum class usbhs_event_type : uint8_t { bus_reset, suspend, resume, unplugged, setup, xfer_complete };

struct usbhs_event_t {
    usbhs_event_type type;
    uint8_t ep_addr;
    uint16_t length;
    uint8_t setup[8];
};

// ---- Bus side (the simulated host) -----------------------------------------------
void usbhs_host_attach(void);  // VBUS on (the power-on state)
void usbhs_host_detach(void);  // cable pulled
void usbhs_host_bus_reset(void);
void usbhs_host_suspend(void);
void usbhs_host_resume(void);
bool usbhs_host_device_visible(void);  // attached and the pull-up is on
// True once when the device has signalled remote wake-up since the last call.
bool usbhs_host_take_remote_wakeup(void);
usbhs_handshake_t usbhs_host_setup(uint8_t address, const uint8_t setup[8]);
usbhs_handshake_t usbhs_host_out(uint8_t address, uint8_t ep_number, const uint8_t *data, uint16_t length);
usbhs_handshake_t usbhs_host_in(uint8_t address, uint8_t ep_number, uint8_t *buffer, uint16_t capacity,
                                uint16_t *length);

// ---- Interrupt line ------------------------------------------------------------------
void usbhs_set_irq_raise(void (*raise)(void));
// The simulated board's wiring: raise USB_IRQn on the simulator's interrupt
// controller (library korvane_usbhs_irq_line).
void usbhs_use_simulator_interrupt_line(void);
void usbhs_set_irq_handler(void (*handler)(void));
bool usbhs_irq_pending(void);
void usbhs_poll(void);
// Called on the device's side whenever the device gives the bus something new
// to do: the pull-up changes, an endpoint is armed, remote wake-up is signalled.
// A simulated host that sleeps while the bus is idle uses it to wake up (a real
// host controller would notice on its next poll).
void usbhs_set_device_activity_hook(void (*hook)(void));

// ---- Device side (the controller driver) -----------------------------------------
void usbhs_reset_model(void);  // power-on state, used by the driver's init
bool usbhs_take_event(usbhs_event_t *event);
void usbhs_irq_enable(bool enabled);
void usbhs_set_pullup(bool on);
void usbhs_set_address_after_status(uint8_t address);
void usbhs_signal_remote_wakeup(void);
bool usbhs_ep_open(uint8_t ep_addr, uint8_t type, uint16_t max_packet);
void usbhs_ep_close_all(void);
bool usbhs_ep_arm(uint8_t ep_addr, uint8_t *buffer, uint16_t length);
void usbhs_ep_abort(uint8_t ep_addr);
void usbhs_ep_stall(uint8_t ep_addr);
void usbhs_ep_clear_stall(uint8_t ep_addr);
uint8_t usbhs_address(void);
uint32_t usbhs_events_dropped(void);
