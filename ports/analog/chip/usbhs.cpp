// The simulated USB controller model; see usbhs.h for the design.
#include "ports/analog/chip/usbhs.h"

#include <string.h>

namespace {

// Plays a USB device controller in memory, with one model object shared by both sides. The device
// side opens and arms endpoints; the host side's setup, out and in calls move bytes through the
// armed buffers and post events to a ring queue, which the driver empties with usbhs_take_event.
// Endpoints other than 0 must be opened before they are armed, and a bus reset or detach closes
// them again.
constexpr uint8_t endpoint_count = 16;
constexpr uint16_t event_capacity = 64;
constexpr uint16_t ep0_size = 64;

struct endpoint_t {
    bool open;
    bool stalled;
    bool armed;
    uint8_t type;
    uint16_t max_packet;
    // Borrowed from the device side, so it must stay valid until the transfer completes or is
    // cancelled.
    uint8_t *buffer;
    uint16_t length;
    uint16_t done;
};

struct model_t {
    bool vbus;
    bool pullup;
    bool irq_enabled;
    bool suspended;
    bool remote_wakeup;
    uint8_t address;
    bool address_pending;
    uint8_t pending_address;
    // The second index is the direction: 0 for OUT, 1 for IN, so address 0x81 is endpoints[1][1].
    endpoint_t endpoints[endpoint_count][2];
    usbhs_event_t events[event_capacity];
    uint16_t event_read;
    uint16_t event_count;
    uint32_t events_dropped;
    void (*irq_handler)(void);
    void (*irq_raise)(void);
    void (*activity_hook)(void);
};

model_t model = {.vbus = true};

endpoint_t *ep_of(uint8_t ep_addr) {
    uint8_t number = ep_addr & 0x0F;
    return number < endpoint_count ? &model.endpoints[number][(ep_addr & 0x80) ? 1 : 0] : nullptr;
}

void device_activity() {
    if (model.activity_hook) model.activity_hook();
}

// When the queue is full the new event is dropped and counted; those already queued keep their
// order.
void post(const usbhs_event_t &event) {
    if (model.event_count == event_capacity) {
        model.events_dropped++;
        return;
    }
    // The write position follows from the read position and the count: reading at 62 with 3 queued
    // writes to slot 65 % 64 = 1.
    model.events[(model.event_read + model.event_count) % event_capacity] = event;
    model.event_count++;
    if (model.irq_enabled && model.irq_raise) model.irq_raise();
}

void reset_endpoints() {
    for (uint8_t n = 0; n < endpoint_count; n++) {
        for (endpoint_t &ep : model.endpoints[n]) ep = endpoint_t{};
    }
    // Endpoint 0 is reopened here because usbhs_ep_open refuses it, and control transfers must
    // work straight after a reset.
    for (endpoint_t &ep : model.endpoints[0]) {
        ep.open = true;
        ep.type = 0;
        ep.max_packet = ep0_size;
    }
}

bool responds(uint8_t address) { return model.vbus && model.pullup && address == model.address; }

void complete(uint8_t ep_addr, endpoint_t &ep) {
    // Disarmed before posting, so a handler that runs from the raise can arm the endpoint again;
    // usbhs_ep_arm refuses one that is still armed.
    ep.armed = false;
    post(usbhs_event_t{usbhs_event_type::xfer_complete, ep_addr, ep.done, {}});
}

}  // namespace

// ---- Bus side ------------------------------------------------------------------

void usbhs_host_attach(void) { model.vbus = true; }

void usbhs_host_detach(void) {
    if (!model.vbus) return;
    model.vbus = false;
    model.address = 0;
    model.address_pending = false;
    // Armed transfers vanish without an xfer_complete; the unplugged event is the only notice the
    // driver gets.
    reset_endpoints();
    post(usbhs_event_t{usbhs_event_type::unplugged, 0, 0, {}});
}

void usbhs_host_bus_reset(void) {
    if (!model.vbus || !model.pullup) return;
    model.address = 0;
    model.address_pending = false;
    model.suspended = false;
    reset_endpoints();
    post(usbhs_event_t{usbhs_event_type::bus_reset, 0, 0, {}});
}

void usbhs_host_suspend(void) {
    if (!model.vbus || !model.pullup || model.suspended) return;
    model.suspended = true;
    post(usbhs_event_t{usbhs_event_type::suspend, 0, 0, {}});
}

void usbhs_host_resume(void) {
    if (!model.suspended) return;
    model.suspended = false;
    post(usbhs_event_t{usbhs_event_type::resume, 0, 0, {}});
}

bool usbhs_host_device_visible(void) { return model.vbus && model.pullup; }

bool usbhs_host_take_remote_wakeup(void) {
    bool signalled = model.remote_wakeup;
    model.remote_wakeup = false;
    return signalled;
}

usbhs_handshake_t usbhs_host_setup(uint8_t address, const uint8_t setup[8]) {
    if (!responds(address)) return USBHS_NO_RESPONSE;
    // A setup packet always lands and cancels whatever endpoint 0 was doing.
    for (endpoint_t &ep : model.endpoints[0]) {
        ep.armed = false;
        ep.stalled = false;
    }
    // An address whose status stage never came belongs to the cancelled request and must not take
    // effect later.
    model.address_pending = false;
    model.suspended = false;
    usbhs_event_t event{usbhs_event_type::setup, 0, 8, {}};
    memcpy(event.setup, setup, 8);
    post(event);
    return USBHS_ACK;
}

usbhs_handshake_t usbhs_host_out(uint8_t address, uint8_t ep_number, const uint8_t *data, uint16_t length) {
    endpoint_t *ep = ep_of(ep_number & 0x0F);
    if (!responds(address) || ep == nullptr || !ep->open || length > ep->max_packet) return USBHS_NO_RESPONSE;
    if (ep->stalled) return USBHS_STALL;
    if (!ep->armed) return USBHS_NAK;
    uint16_t room = (uint16_t)(ep->length - ep->done);
    uint16_t n = length < room ? length : room;  // an overlong packet loses its tail
    if (n > 0) memcpy(ep->buffer + ep->done, data, n);
    ep->done = (uint16_t)(ep->done + n);
    // With 64-byte packets and 100 bytes armed, a 64-byte packet leaves the transfer armed and a
    // following 36-byte one completes it. An empty packet counts as short and completes it too.
    if (length < ep->max_packet || ep->done == ep->length) complete(ep_number & 0x0F, *ep);
    return USBHS_ACK;
}

usbhs_handshake_t usbhs_host_in(uint8_t address, uint8_t ep_number, uint8_t *buffer, uint16_t capacity,
                                uint16_t *length) {
    uint8_t ep_addr = (uint8_t)(0x80 | (ep_number & 0x0F));
    endpoint_t *ep = ep_of(ep_addr);
    *length = 0;
    if (!responds(address) || ep == nullptr || !ep->open) return USBHS_NO_RESPONSE;
    if (ep->stalled) return USBHS_STALL;
    if (!ep->armed) return USBHS_NAK;
    uint16_t left = (uint16_t)(ep->length - ep->done);
    uint16_t n = left < ep->max_packet ? left : ep->max_packet;
    // A packet cut here is shorter than max_packet, so it also ends the transfer, with done below
    // length.
    if (n > capacity) n = capacity;  // babble, from the host's point of view
    if (n > 0) memcpy(buffer, ep->buffer + ep->done, n);
    ep->done = (uint16_t)(ep->done + n);
    *length = n;
    // An exact multiple of max_packet ends on its last full packet; a closing zero-length packet
    // must be armed as a transfer of its own.
    if (n < ep->max_packet || ep->done == ep->length) {
        complete(ep_addr, *ep);
        // The address changes only after this packet was answered at the old one. Going from 0 to
        // 5, the empty IN is still sent to address 0, and later transactions must use 5.
        if ((ep_addr & 0x0F) == 0 && n == 0 && model.address_pending) {
            model.address = model.pending_address;  // the SET_ADDRESS status stage
            model.address_pending = false;
        }
    }
    return USBHS_ACK;
}

// ---- Interrupt line ------------------------------------------------------------

void usbhs_set_irq_raise(void (*raise)(void)) { model.irq_raise = raise; }
void usbhs_set_irq_handler(void (*handler)(void)) { model.irq_handler = handler; }
void usbhs_set_device_activity_hook(void (*hook)(void)) { model.activity_hook = hook; }

bool usbhs_irq_pending(void) { return model.event_count > 0; }

void usbhs_poll(void) {
    // Bounded: a handler that leaves events behind must not hang the poll point.
    for (int round = 0; round < 4 && model.irq_enabled && model.event_count > 0 && model.irq_handler; round++) {
        model.irq_handler();
    }
}

// ---- Device side -----------------------------------------------------------------

void usbhs_reset_model(void) {
    // The callbacks and the cable state belong to the surroundings, so they outlive the reset;
    // otherwise the driver's init would cut its own interrupt line. Queued events, the drop count
    // and the interrupt enable are cleared.
    void (*handler)(void) = model.irq_handler;
    void (*raise)(void) = model.irq_raise;
    void (*activity)(void) = model.activity_hook;
    bool vbus = model.vbus;
    model = model_t{};
    model.vbus = vbus;
    model.irq_handler = handler;
    model.irq_raise = raise;
    model.activity_hook = activity;
    reset_endpoints();
}

bool usbhs_take_event(usbhs_event_t *event) {
    if (model.event_count == 0) return false;
    *event = model.events[model.event_read];
    model.event_read = (uint16_t)((model.event_read + 1) % event_capacity);
    model.event_count--;
    return true;
}

void usbhs_irq_enable(bool enabled) {
    bool was = model.irq_enabled;
    model.irq_enabled = enabled;
    // Only a change from disabled to enabled raises the line, for events that were queued while it
    // was off or left by the handler.
    if (enabled && !was && model.event_count > 0 && model.irq_raise) model.irq_raise();
}

void usbhs_set_pullup(bool on) {
    bool was = model.pullup;
    model.pullup = on;
    if (was && !on) {
        model.address = 0;
        model.address_pending = false;
        reset_endpoints();
    }
    // The hook runs after the state is updated, so a host it wakes sees the new pull-up.
    if (was != on) device_activity();
}

void usbhs_set_address_after_status(uint8_t address) {
    model.pending_address = address;
    model.address_pending = true;
}

void usbhs_signal_remote_wakeup(void) {
    // Ignored unless suspended. The flag stays set until the host takes it, and the suspend lasts
    // until the host resumes the bus.
    if (model.suspended) {
        model.remote_wakeup = true;
        device_activity();
    }
}

bool usbhs_ep_open(uint8_t ep_addr, uint8_t type, uint16_t max_packet) {
    endpoint_t *ep = ep_of(ep_addr);
    // 1024 bytes is the largest packet USB high speed allows. Opening an endpoint again discards
    // its halt and any armed transfer.
    if (ep == nullptr || (ep_addr & 0x0F) == 0 || max_packet == 0 || max_packet > 1024) return false;
    *ep = endpoint_t{true, false, false, type, max_packet, nullptr, 0, 0};
    return true;
}

void usbhs_ep_close_all(void) {
    // Starts at 1 so that endpoint 0 keeps working for control requests.
    for (uint8_t n = 1; n < endpoint_count; n++) {
        for (endpoint_t &ep : model.endpoints[n]) ep = endpoint_t{};
    }
}

bool usbhs_ep_arm(uint8_t ep_addr, uint8_t *buffer, uint16_t length) {
    endpoint_t *ep = ep_of(ep_addr);
    // A stalled endpoint may be armed: the host gets STALL until the halt is cleared, then the
    // transfer proceeds.
    if (ep == nullptr || !ep->open || ep->armed || (length > 0 && buffer == nullptr)) return false;
    ep->buffer = buffer;
    ep->length = length;
    ep->done = 0;
    ep->armed = true;
    device_activity();
    return true;
}

void usbhs_ep_abort(uint8_t ep_addr) {
    endpoint_t *ep = ep_of(ep_addr);
    // No completion event is posted, so the caller must not wait for one.
    if (ep != nullptr) ep->armed = false;
}

void usbhs_ep_stall(uint8_t ep_addr) {
    endpoint_t *ep = ep_of(ep_addr);
    if (ep != nullptr && ep->open) ep->stalled = true;
}

void usbhs_ep_clear_stall(uint8_t ep_addr) {
    endpoint_t *ep = ep_of(ep_addr);
    if (ep != nullptr) ep->stalled = false;
}

uint8_t usbhs_address(void) { return model.address; }
uint32_t usbhs_events_dropped(void) { return model.events_dropped; }
