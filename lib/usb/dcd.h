// The device-controller driver interface: what the stack needs from a USB device
// controller, and the events the controller's interrupt handler reports back.
//
// A controller driver implements the `dcd_*` operations for one kind of
// controller (the board's high-speed block, or the simulated one); the build
// links exactly one. Transfers are one buffer per endpoint and direction: the
// driver owns the buffer from `dcd_edpt_xfer` until it reports the transfer
// complete (or the transfer is aborted). An OUT transfer completes on a short
// packet or when the buffer is full; an IN transfer of zero bytes sends a
// zero-length packet. The driver reports events only from `dcd_int_handler`,
// through the `usbd_event_*` functions, which queue them for `tud_task_ext`.
#pragma once

#include <stdint.h>

#include "lib/usb/usb_device.h"

void dcd_init(uint8_t rhport);
void dcd_int_enable(uint8_t rhport);
void dcd_int_disable(uint8_t rhport);
void dcd_connect(uint8_t rhport);     // pull-up on: visible to the host
void dcd_disconnect(uint8_t rhport);  // pull-up off
// Takes effect after the status stage of the SET_ADDRESS request now in progress.
void dcd_set_address(uint8_t rhport, uint8_t address);
void dcd_remote_wakeup(uint8_t rhport);
bool dcd_edpt_open(uint8_t rhport, uint8_t ep_addr, uint8_t type, uint16_t max_packet);
void dcd_edpt_close_all(uint8_t rhport);  // every endpoint but 0
bool dcd_edpt_xfer(uint8_t rhport, uint8_t ep_addr, uint8_t *buffer, uint16_t length);
void dcd_edpt_abort(uint8_t rhport, uint8_t ep_addr);
void dcd_edpt_stall(uint8_t rhport, uint8_t ep_addr);
// Clears the halt and resets the data toggle.
void dcd_edpt_clear_stall(uint8_t rhport, uint8_t ep_addr);

// Called by the driver from its interrupt handler. A driver that can hold
// events in its hardware stops taking them while the queue has no room (they
// are taken at the next interrupt, which the task's re-enabling raises).
bool usbd_event_queue_has_room(void);
void usbd_event_bus_reset(uint8_t rhport, tud_speed_t speed);
void usbd_event_suspend(uint8_t rhport);
void usbd_event_resume(uint8_t rhport);
void usbd_event_unplugged(uint8_t rhport);
void usbd_event_setup_received(uint8_t rhport, const uint8_t setup[8]);
void usbd_event_xfer_complete(uint8_t rhport, uint8_t ep_addr, uint32_t length);
