// The stack's core: the event queue, the device state, control transfers with
// the standard requests, and the binding of class drivers to the configuration.
//
// Events enter the 16-entry queue from the controller's interrupt handler and
// leave it in `tud_task_ext`, in order; everything else here runs from the task.
// Because the queue keeps order, a completion queued before a reset or a new
// setup packet is always handled before it, so a class driver never sees a
// completion for a transfer it has since aborted.
//
// Control transfers run one at a time on endpoint 0 through the stages
// idle → (data in | data out) → status → idle. A new setup packet abandons
// whatever stage was in progress, as the controller does on the bus. Every
// reply is clamped to the host's wLength and ends with a zero-length packet when
// it is shorter than asked for and a whole number of packets.
#include <string.h>

#include "lib/usb/dcd.h"
#include "lib/usb/usb_device.h"
#include "lib/usb/usbd_class.h"

namespace {

enum class event_type : uint8_t { bus_reset, unplugged, suspend, resume, setup, xfer };

// One queued event. `setup` is filled only for setup events, `ep_addr` and `length` only for
// completed transfers; the rest stay zero.
struct event_t {
    event_type type;
    uint8_t ep_addr;
    uint8_t setup[8];
    uint32_t length;
};

// A ring where `read` is the oldest entry and `count` the number held, so all 16 slots are usable.
// `dropped` counts events refused because it was full.
struct event_queue_t {
    event_t entries[TUD_EVENT_QUEUE_SIZE];
    uint8_t read;
    uint8_t count;
    uint32_t dropped;
};

// data_in is followed by status_out and data_out by status_in, since the status runs against the
// data. A request without data goes straight to status_in.
enum class control_stage : uint8_t { idle, data_in, data_out, status_in, status_out };

// State of the one control transfer in progress. `request` is kept after the setup event because
// the reply is clamped to it and the data stage hands it to the driver again. `buffer` serves both
// for received data and for short replies built on the spot.
struct control_t {
    usb_setup_t request;
    control_stage stage;
    bool answered;        // a reply, receive or status was started for this setup
    bool zlp_pending;     // a zero-length packet must end the data stage
    const usbd_class_driver_t *data_driver;  // gets the OUT data stage
    uint16_t out_length;
    alignas(4) uint8_t buffer[TUD_CONTROL_BUFFER_SIZE];
};

// One direction of one endpoint. `busy` spans from handing a transfer to the controller until its
// completion is processed or it is aborted. `driver` is null on endpoint 0, which the control code
// handles itself.
struct endpoint_t {
    const usbd_class_driver_t *driver;
    uint16_t max_packet;
    bool open;
    bool busy;
    bool stalled;
};

// Everything known about the bus and the host's choices. `interface_driver` is indexed by
// interface number, and the second index of `endpoints` is 0 for OUT and 1 for IN.
struct device_t {
    bool inited;
    uint8_t rhport;
    bool connected;
    bool suspended;
    bool remote_wakeup_enabled;
    uint8_t address;
    uint8_t configuration;  // 0: not configured
    bool mounted;
    const usbd_class_driver_t *interface_driver[TUD_MAX_INTERFACES];
    endpoint_t endpoints[TUD_MAX_ENDPOINTS][2];
};

// Order matters: configure offers each function to the drivers in this sequence and the first to
// claim it keeps it.
const usbd_class_driver_t *const class_drivers[] = {
    &usbd_cdc_driver, &usbd_msc_driver, &usbd_hid_driver, &usbd_midi_driver};

event_queue_t queue;
control_t control;
device_t device;

// Address 0x81 maps to endpoints[1][1] and 0x01 to endpoints[1][0]. The mask limits the number to
// 15, so the null result can only arise if TUD_MAX_ENDPOINTS is lowered below 16.
endpoint_t *endpoint(uint8_t ep_addr) {
    uint8_t number = ep_addr & 0x0F;
    if (number >= TUD_MAX_ENDPOINTS) return nullptr;
    return &device.endpoints[number][(ep_addr & USB_DIR_IN) ? 1 : 0];
}

// ---- Event queue (interrupt side) --------------------------------------------

void queue_push(const event_t &event) {
    // Emptying the queue also guarantees a slot, so a reset or unplug cannot be lost to a full
    // queue.
    if (event.type == event_type::bus_reset || event.type == event_type::unplugged) {
        // Nothing queued before a reset still matters.
        queue.read = 0;
        queue.count = 0;
    }
    // When full, the newest event is the one discarded and the older ones keep their order. The
    // controller driver can ask usbd_event_queue_has_room beforehand.
    if (queue.count == TUD_EVENT_QUEUE_SIZE) {
        queue.dropped++;
        return;
    }
    // With read 14 and count 3 the slot is (14 + 3) % 16 = 1.
    queue.entries[(queue.read + queue.count) % TUD_EVENT_QUEUE_SIZE] = event;
    queue.count++;
}

bool queue_pop(event_t *event) {
    // The interrupt handler changes `read` and `count` too, so it is held off while an entry is
    // copied out. The copy lets the event be processed with interrupts on again, even if its slot
    // is reused.
    dcd_int_disable(device.rhport);
    bool have = queue.count > 0;
    if (have) {
        *event = queue.entries[queue.read];
        queue.read = (uint8_t)((queue.read + 1) % TUD_EVENT_QUEUE_SIZE);
        queue.count--;
    }
    dcd_int_enable(device.rhport);
    return have;
}

// ---- Configuration -----------------------------------------------------------

void close_all_endpoints() {
    dcd_edpt_close_all(device.rhport);
    // Endpoint 0 is left alone, as control transfers must go on working without a configuration.
    for (uint8_t n = 1; n < TUD_MAX_ENDPOINTS; n++) {
        for (auto &ep : device.endpoints[n]) ep = endpoint_t{};
    }
    for (auto &d : device.interface_driver) d = nullptr;
}

// Returns to the addressed but unconfigured state. Drivers are reset while their endpoints and
// bindings still exist, and the firmware is told last, so tud_mounted already answers false inside
// tud_umount_cb.
void unconfigure() {
    bool was_mounted = device.mounted;
    for (const usbd_class_driver_t *driver : class_drivers) driver->reset();
    close_all_endpoints();
    device.configuration = 0;
    device.mounted = false;
    if (was_mounted) tud_umount_cb();
}

// Skips from an unclaimed function to the next interface or association.
const uint8_t *skip_function(const uint8_t *p, const uint8_t *end) {
    // Only alternate setting 0 starts a new function, so further settings of an unclaimed
    // interface are passed over with it. After an unclaimed association this stops at its first
    // interface, which is then offered to the drivers by itself.
    for (p = usbd_desc_next(p, end); p != nullptr; p = usbd_desc_next(p, end)) {
        if (p[1] == USB_DESC_INTERFACE_ASSOCIATION) break;
        if (p[1] == USB_DESC_INTERFACE && p[0] >= 9 && p[3] == 0) break;
    }
    return p;
}

// Walks the configuration descriptor and lets the drivers claim its functions. Functions nobody
// claims are skipped, and the device counts as mounted even if none was claimed.
bool configure(uint8_t value) {
    const uint8_t *config = tud_descriptor_configuration_cb(0);
    if (config == nullptr || config[0] < 9 || config[1] != USB_DESC_CONFIGURATION) return false;
    if (config[5] != value) return false;
    // The total length field bounds the walk; it covers the interface and endpoint descriptors
    // that follow the 9-byte header.
    const uint8_t *end = config + usb_get_le16(config + 2);
    const uint8_t *p = usbd_desc_next(config, end);
    while (p != nullptr) {
        if (p[1] != USB_DESC_INTERFACE_ASSOCIATION && p[1] != USB_DESC_INTERFACE) {
            p = usbd_desc_next(p, end);
            continue;
        }
        uint16_t consumed = 0;
        for (const usbd_class_driver_t *driver : class_drivers) {
            // A driver sees all the remaining bytes, not just its function, and answers how many
            // it used; 0 means the function is not its own.
            consumed = driver->open(p, (uint16_t)(end - p));
            if (consumed > 0) break;
        }
        // In a 32-byte configuration, a driver that claims the 23 bytes after the header brings p
        // exactly to `end`, and null stops the loop.
        p = consumed > 0 ? (p + consumed < end ? p + consumed : nullptr) : skip_function(p, end);
    }
    device.configuration = value;
    device.mounted = true;
    return true;
}

// ---- Control transfers -------------------------------------------------------

void control_stall() {
    dcd_edpt_stall(device.rhport, 0x00);
    dcd_edpt_stall(device.rhport, 0x80);
    control.stage = control_stage::idle;
}

// Starts one stage on endpoint 0. No copy is made here, so `data` has to stay valid until the
// stage completes; locally built replies therefore live in control.buffer.
bool control_xfer(uint8_t ep_addr, const void *data, uint16_t length) {
    device.endpoints[0][ep_addr ? 1 : 0].busy = true;
    return dcd_edpt_xfer(device.rhport, ep_addr, (uint8_t *)data, length);
}

bool std_get_descriptor(const usb_setup_t &request) {
    uint8_t type = (uint8_t)(request.wValue >> 8);
    uint8_t index = (uint8_t)request.wValue;
    switch (type) {
    case USB_DESC_DEVICE: {
        const uint8_t *desc = tud_descriptor_device_cb();
        // A device descriptor is 18 bytes long; usbd_control_reply shortens it when the host asks
        // for just the first 8.
        return desc != nullptr && usbd_control_reply(desc, 18);
    }
    case USB_DESC_CONFIGURATION: {
        // Only the configurations the device descriptor admits to.
        const uint8_t *device_desc = tud_descriptor_device_cb();
        // Byte 17 is the number of configurations, so with a value of 1 only index 0 gets through.
        if (device_desc == nullptr || index >= device_desc[17]) return false;
        const uint8_t *desc = tud_descriptor_configuration_cb(index);
        // The length offered is that of the whole set. A host reading 9 bytes first gets the
        // header and learns from it how much to request next.
        return desc != nullptr && usbd_control_reply(desc, usb_get_le16(desc + 2));
    }
    case USB_DESC_STRING: {
        const uint16_t *desc = tud_descriptor_string_cb(index, request.wIndex);
        if (desc == nullptr) return false;
        const uint8_t *bytes = (const uint8_t *)desc;
        return bytes[0] >= 2 && usbd_control_reply(bytes, bytes[0]);
    }
    case USB_DESC_DEVICE_QUALIFIER: {
        // The same device at the other speed: class and packet size unchanged.
        const uint8_t *desc = tud_descriptor_device_cb();
        if (desc == nullptr) return false;
        uint8_t *q = control.buffer;
        q[0] = 10;
        q[1] = USB_DESC_DEVICE_QUALIFIER;
        memcpy(q + 2, desc + 2, 6);  // bcdUSB, class, subclass, protocol, packet size
        q[8] = desc[17];
        q[9] = 0;
        return usbd_control_reply(q, 10);
    }
    default:
        // No other-speed configuration (bulk packets of 512 bytes exist only at
        // high speed), no BOS (USB 2.00).
        return false;
    }
}

// Each case must either start one reply or status stage, or return false, which process_setup
// turns into a stall.
bool std_device_request(const usb_setup_t &request) {
    switch (request.bRequest) {
    case USB_REQ_GET_STATUS: {
        const uint8_t *config = tud_descriptor_configuration_cb(0);
        bool self_powered = config != nullptr && (config[7] & 0x40);
        // Bit 0 is self-powered, taken from bit 6 of the configuration's attributes, and bit 1 is
        // remote wake-up: both together give 3.
        control.buffer[0] = (uint8_t)((self_powered ? 1 : 0) | (device.remote_wakeup_enabled ? 2 : 0));
        control.buffer[1] = 0;
        return usbd_control_reply(control.buffer, 2);
    }
    case USB_REQ_CLEAR_FEATURE:
    case USB_REQ_SET_FEATURE:
        if (request.wValue != USB_FEATURE_DEVICE_REMOTE_WAKEUP) return false;
        // One line serves both requests: set stores true, clear stores false. tud_suspend_cb is
        // passed this flag and tud_remote_wakeup depends on it.
        device.remote_wakeup_enabled = request.bRequest == USB_REQ_SET_FEATURE;
        return usbd_control_status();
    case USB_REQ_SET_ADDRESS:
        // Addresses have seven bits. Address 0 is accepted and puts the device back to
        // unaddressed, after which SET_CONFIGURATION is refused.
        if (request.wValue > 127 || request.wLength != 0 || device.configuration != 0) return false;
        dcd_set_address(device.rhport, (uint8_t)request.wValue);
        device.address = (uint8_t)request.wValue;
        return usbd_control_status();
    case USB_REQ_GET_DESCRIPTOR:
        return std_get_descriptor(request);
    case USB_REQ_GET_CONFIGURATION:
        control.buffer[0] = device.configuration;
        return usbd_control_reply(control.buffer, 1);
    case USB_REQ_SET_CONFIGURATION: {
        uint8_t value = (uint8_t)request.wValue;
        // The full wValue is tested because the cast above would turn 0x0101 into a valid-looking
        // 1.
        if (device.address == 0 || request.wValue > 0xFF) return false;
        if (value != 0) {
            // An unknown value is refused with the current configuration kept.
            const uint8_t *config = tud_descriptor_configuration_cb(0);
            if (config == nullptr || config[5] != value) return false;
        }
        // Choosing the active configuration again also tears it down and rebuilds it, so the
        // firmware sees an unmount followed by a mount. Value 0 stops after the teardown.
        if (device.configuration != 0) unconfigure();
        if (value != 0 && !configure(value)) return false;
        // The status stage is started before the mount callback, so the host's acknowledgement
        // does not wait for firmware work.
        usbd_control_status();
        if (value != 0) tud_mount_cb();
        return true;
    }
    default:
        return false;
    }
}

bool interface_exists(uint8_t number) {
    return number < TUD_MAX_INTERFACES && device.interface_driver[number] != nullptr;
}

bool std_interface_request(const usb_setup_t &request) {
    uint8_t number = (uint8_t)request.wIndex;
    if (device.configuration == 0 || !interface_exists(number)) return false;
    switch (request.bRequest) {
    case USB_REQ_GET_STATUS:
        control.buffer[0] = control.buffer[1] = 0;
        return usbd_control_reply(control.buffer, 2);
    case USB_REQ_GET_INTERFACE:
        control.buffer[0] = 0;  // every interface has only alternate setting 0
        return usbd_control_reply(control.buffer, 1);
    case USB_REQ_SET_INTERFACE:
        return request.wValue == 0 && usbd_control_status();
    default:
        // Other standard requests go to the class driver, which is how class descriptors such as a
        // HID report descriptor can be fetched. data_driver stays null on this path, so an OUT
        // data stage would end in a stall.
        return device.interface_driver[number]->control_request(usbd_control_stage::setup, &request);
    }
}

bool std_endpoint_request(const usb_setup_t &request) {
    uint8_t ep_addr = (uint8_t)request.wIndex;
    endpoint_t *ep = endpoint(ep_addr);
    bool is_ep0 = (ep_addr & 0x0F) == 0;
    if (ep == nullptr || (!is_ep0 && !ep->open)) return false;
    switch (request.bRequest) {
    case USB_REQ_GET_STATUS:
        // Endpoint 0 reports no halt: its stalls refuse a single request and are not recorded in
        // the table.
        control.buffer[0] = (!is_ep0 && ep->stalled) ? 1 : 0;
        control.buffer[1] = 0;
        return usbd_control_reply(control.buffer, 2);
    case USB_REQ_CLEAR_FEATURE:
        if (request.wValue != USB_FEATURE_ENDPOINT_HALT) return false;
        if (!is_ep0) {
            // The halt must be lifted before halt_cleared runs; in the other order a driver that
            // stalls the endpoint again would have its stall wiped out.
            usbd_edpt_clear_stall(ep_addr);
            // The driver may insist on the halt (mass storage awaiting reset).
            if (ep->driver->halt_cleared) ep->driver->halt_cleared(ep_addr);
        }
        return usbd_control_status();
    case USB_REQ_SET_FEATURE:
        if (request.wValue != USB_FEATURE_ENDPOINT_HALT) return false;
        if (!is_ep0) usbd_edpt_stall(ep_addr);
        return usbd_control_status();
    default:
        return false;
    }
}

// Routes by the type and recipient bits. Class requests need a configuration and an interface or
// open endpoint with a driver; vendor requests and class requests to the device itself are
// refused.
bool dispatch_request(const usb_setup_t &request) {
    uint8_t type = request.bmRequestType & 0x60;
    uint8_t recipient = request.bmRequestType & 0x1F;
    if (type == USB_TYPE_STANDARD) {
        switch (recipient) {
        case USB_RECIP_DEVICE:
            return std_device_request(request);
        case USB_RECIP_INTERFACE:
            return std_interface_request(request);
        case USB_RECIP_ENDPOINT:
            return std_endpoint_request(request);
        default:
            return false;
        }
    }
    if (type != USB_TYPE_CLASS || device.configuration == 0) return false;
    const usbd_class_driver_t *driver = nullptr;
    if (recipient == USB_RECIP_INTERFACE) {
        uint8_t number = (uint8_t)request.wIndex;
        if (interface_exists(number)) driver = device.interface_driver[number];
    } else if (recipient == USB_RECIP_ENDPOINT) {
        endpoint_t *ep = endpoint((uint8_t)request.wIndex);
        if (ep != nullptr && ep->open) driver = ep->driver;
    }
    if (driver == nullptr) return false;
    // Remembered because the OUT data arrives as a later event, when control_complete has to find
    // the driver again.
    control.data_driver = driver;
    return driver->control_request(usbd_control_stage::setup, &request);
}

void process_setup(const uint8_t raw[8]) {
    control.request = usb_setup_parse(raw);
    control.stage = control_stage::idle;
    control.answered = false;
    control.zlp_pending = false;
    control.data_driver = nullptr;
    // A transfer the host abandoned will not be completed, so its busy marks must go with it.
    device.endpoints[0][0].busy = device.endpoints[0][1].busy = false;
    bool ok = dispatch_request(control.request);
    // A handler that claims success without starting anything is stalled too; otherwise the host
    // would wait for an answer until it timed out.
    if (!ok || !control.answered) control_stall();
}

// Moves the control transfer on by one stage. Completions in the direction opposite to the current
// data stage are ignored.
void control_complete(uint8_t ep_addr, uint32_t length) {
    bool in = (ep_addr & USB_DIR_IN) != 0;
    device.endpoints[0][in ? 1 : 0].busy = false;
    switch (control.stage) {
    case control_stage::data_in:
        if (!in) return;
        // The full packets are out and the empty one follows. Its own completion arrives here with
        // the flag cleared and falls through to the status stage.
        if (control.zlp_pending) {
            control.zlp_pending = false;
            control_xfer(0x80, nullptr, 0);
            return;
        }
        control.stage = control_stage::status_out;
        control_xfer(0x00, nullptr, 0);
        return;
    case control_stage::data_out: {
        if (in) return;
        const usbd_class_driver_t *driver = control.data_driver;
        // The driver gets its second call, with the bytes in control.buffer, only if exactly the
        // announced length arrived. Its false becomes a stall, so the host learns that the data
        // was rejected.
        if (length != control.out_length || driver == nullptr ||
            !driver->control_request(usbd_control_stage::data, &control.request)) {
            control_stall();
            return;
        }
        control.stage = control_stage::status_in;
        control_xfer(0x80, nullptr, 0);
        return;
    }
    case control_stage::status_in:
    case control_stage::status_out:
        control.stage = control_stage::idle;
        return;
    case control_stage::idle:
        return;
    }
}

// ---- Bus events --------------------------------------------------------------

void reset_device_state(bool connected) {
    if (device.configuration != 0 || device.mounted) {
        unconfigure();
    } else {
        // Drivers are reset even when nothing was configured, so they start each connection from
        // the same state; no unmount is reported as none was mounted.
        for (const usbd_class_driver_t *driver : class_drivers) driver->reset();
        close_all_endpoints();
    }
    device.connected = connected;
    // Suspension ends here without tud_resume_cb, so firmware that sleeps in tud_suspend_cb cannot
    // count on a resume call after a reset or detach.
    device.suspended = false;
    device.remote_wakeup_enabled = false;
    device.address = 0;
    control.stage = control_stage::idle;
    // Endpoint 0 is set up by hand: it has no descriptor and no driver, and close_all_endpoints
    // does not touch its entry.
    device.endpoints[0][0] = endpoint_t{nullptr, TUD_ENDPOINT0_SIZE, true, false, false};
    device.endpoints[0][1] = endpoint_t{nullptr, TUD_ENDPOINT0_SIZE, true, false, false};
}

void process_event(const event_t &event) {
    switch (event.type) {
    case event_type::bus_reset:
        reset_device_state(true);
        break;
    case event_type::unplugged:
        reset_device_state(false);
        break;
    case event_type::suspend:
        // Idle before the first bus reset is not reported, and repeated suspend events give one
        // callback.
        if (device.connected && !device.suspended) {
            device.suspended = true;
            tud_suspend_cb(device.remote_wakeup_enabled);
        }
        break;
    case event_type::resume:
        if (device.suspended) {
            device.suspended = false;
            tud_resume_cb();
        }
        break;
    case event_type::setup:
        // A setup packet proves the bus is active, whether or not a resume event was seen.
        device.suspended = false;
        process_setup(event.setup);
        break;
    case event_type::xfer: {
        if ((event.ep_addr & 0x0F) == 0) {
            control_complete(event.ep_addr, event.length);
            break;
        }
        endpoint_t *ep = endpoint(event.ep_addr);
        if (ep == nullptr || !ep->open || !ep->busy) break;  // aborted since
        // Cleared before the callback so that the driver can start its next transfer from inside
        // xfer_complete; usbd_edpt_xfer refuses a busy endpoint.
        ep->busy = false;
        ep->driver->xfer_complete(event.ep_addr, event.length);
        break;
    }
    }
}

}  // namespace

// ---- Events from the controller driver ----------------------------------------

bool usbd_event_queue_has_room(void) { return queue.count < TUD_EVENT_QUEUE_SIZE; }

void usbd_event_bus_reset(uint8_t, tud_speed_t) { queue_push(event_t{event_type::bus_reset, 0, {}, 0}); }
void usbd_event_suspend(uint8_t) { queue_push(event_t{event_type::suspend, 0, {}, 0}); }
void usbd_event_resume(uint8_t) { queue_push(event_t{event_type::resume, 0, {}, 0}); }
void usbd_event_unplugged(uint8_t) { queue_push(event_t{event_type::unplugged, 0, {}, 0}); }

// The packet is copied into the event, so the controller driver may reuse its buffer on return.
void usbd_event_setup_received(uint8_t, const uint8_t setup[8]) {
    event_t event{event_type::setup, 0, {}, 0};
    memcpy(event.setup, setup, 8);
    queue_push(event);
}

void usbd_event_xfer_complete(uint8_t, uint8_t ep_addr, uint32_t length) {
    queue_push(event_t{event_type::xfer, ep_addr, {}, length});
}

// ---- Services for class drivers --------------------------------------------------

const uint8_t *usbd_desc_next(const uint8_t *desc, const uint8_t *end) {
    // Two bytes are needed to read length and type. A length below 2 is refused because a zero
    // would keep the walk on the same spot for ever.
    if (desc == nullptr || desc + 2 > end || desc[0] < 2) return nullptr;
    const uint8_t *next = desc + desc[0];
    // The next descriptor must lie wholly before `end`, so callers may read as many bytes as its
    // length says. Null means both a normal end and a malformed list.
    if (next + 2 > end || next[0] < 2 || next + next[0] > end) return nullptr;
    return next;
}

// An interface number can have one owner; a duplicate in the descriptors is refused. The binding
// lasts until close_all_endpoints.
bool usbd_bind_interface(uint8_t interface_number, const usbd_class_driver_t *driver) {
    if (interface_number >= TUD_MAX_INTERFACES || device.interface_driver[interface_number]) {
        return false;
    }
    device.interface_driver[interface_number] = driver;
    return true;
}

bool usbd_open_endpoint(const uint8_t *desc, const usbd_class_driver_t *driver) {
    if (desc[0] < 7 || desc[1] != USB_DESC_ENDPOINT) return false;
    uint8_t ep_addr = desc[2];
    endpoint_t *ep = endpoint(ep_addr);
    if (ep == nullptr || (ep_addr & 0x0F) == 0 || ep->open) return false;
    // The low 11 bits are the packet size: 0x0040 gives 64. Higher bits carry other information
    // for high-speed periodic endpoints.
    uint16_t max_packet = usb_get_le16(desc + 4) & 0x7FF;
    // The table entry is written only after the controller accepts, so a failed open leaves the
    // endpoint closed.
    if (!dcd_edpt_open(device.rhport, ep_addr, desc[3] & 3, max_packet)) return false;
    *ep = endpoint_t{driver, max_packet, true, false, false};
    return true;
}

// Starts one transfer; each endpoint direction carries one at a time. The buffer is handed on
// without a copy here, and the end is reported through the driver's xfer_complete.
bool usbd_edpt_xfer(uint8_t ep_addr, uint8_t *buffer, uint16_t length) {
    endpoint_t *ep = endpoint(ep_addr);
    if (ep == nullptr || !ep->open || ep->busy) return false;
    ep->busy = true;
    if (!dcd_edpt_xfer(device.rhport, ep_addr, buffer, length)) {
        // No completion will follow a refused transfer, so the mark is undone or the endpoint
        // would stay busy.
        ep->busy = false;
        return false;
    }
    return true;
}

bool usbd_edpt_busy(uint8_t ep_addr) {
    endpoint_t *ep = endpoint(ep_addr);
    // An endpoint that is not open counts as busy, so a driver can use this alone to decide
    // whether it may send.
    return ep == nullptr || !ep->open || ep->busy;
}

void usbd_edpt_abort(uint8_t ep_addr) {
    endpoint_t *ep = endpoint(ep_addr);
    if (ep == nullptr || !ep->open) return;
    dcd_edpt_abort(device.rhport, ep_addr);
    // An aborted transfer is not expected to complete, so the endpoint is released here for the
    // next one.
    ep->busy = false;
}

void usbd_edpt_stall(uint8_t ep_addr) {
    endpoint_t *ep = endpoint(ep_addr);
    if (ep == nullptr || !ep->open) return;
    dcd_edpt_stall(device.rhport, ep_addr);
    // The flag is what GET_STATUS and usbd_edpt_stalled report; the controller is not asked.
    ep->stalled = true;
}

void usbd_edpt_clear_stall(uint8_t ep_addr) {
    endpoint_t *ep = endpoint(ep_addr);
    if (ep == nullptr || !ep->open) return;
    dcd_edpt_clear_stall(device.rhport, ep_addr);
    ep->stalled = false;
}

bool usbd_edpt_stalled(uint8_t ep_addr) {
    endpoint_t *ep = endpoint(ep_addr);
    return ep != nullptr && ep->open && ep->stalled;
}

uint16_t usbd_edpt_max_packet(uint8_t ep_addr) {
    endpoint_t *ep = endpoint(ep_addr);
    // Zero means closed, so a caller must test the result before dividing by it.
    return ep != nullptr && ep->open ? ep->max_packet : 0;
}

// Drivers build replies here and find received OUT data here. It is shared by all of them, so its
// contents hold only for the current request.
uint8_t *usbd_control_buffer(void) { return control.buffer; }

// Starts the data stage of an IN request. Only the first answer to a setup packet counts; a second
// one, or a reply to an OUT request, is refused.
bool usbd_control_reply(const void *data, uint16_t length) {
    const usb_setup_t &request = control.request;
    if (!(request.bmRequestType & USB_DIR_IN) || control.answered) return false;
    if (request.wLength == 0) return usbd_control_status();
    uint16_t n = length < request.wLength ? length : request.wLength;
    control.answered = true;
    control.stage = control_stage::data_in;
    // 128 bytes for a wLength of 255 fill two packets exactly, so an empty one must mark the end.
    // With a wLength of 128 the host knows it is done, and 18 bytes end with a short packet
    // anyway.
    control.zlp_pending = n < request.wLength && n > 0 && n % TUD_ENDPOINT0_SIZE == 0;
    return control_xfer(0x80, data, n);
}

// Accepts the data stage of an OUT request into control.buffer. The length must equal wLength and
// be at most 256; otherwise nothing is started and the caller can refuse the request.
bool usbd_control_receive(uint16_t length) {
    const usb_setup_t &request = control.request;
    if ((request.bmRequestType & USB_DIR_IN) || control.answered) return false;
    if (length != request.wLength || length > TUD_CONTROL_BUFFER_SIZE) return false;
    if (length == 0) return usbd_control_status();
    control.answered = true;
    control.stage = control_stage::data_out;
    control.out_length = length;
    return control_xfer(0x00, control.buffer, length);
}

// With no data stage the status stage is IN whatever the request's direction.
bool usbd_control_status(void) {
    if (control.answered) return false;
    control.answered = true;
    control.stage = control_stage::status_in;
    return control_xfer(0x80, nullptr, 0);
}

// ---- Operations ------------------------------------------------------------------

bool tud_rhport_init(uint8_t rhport, tud_speed_t) {
    // A repeated call succeeds without touching a running connection, whatever port it names.
    if (device.inited) return true;
    device = device_t{};
    queue = event_queue_t{};
    control = control_t{};
    device.rhport = rhport;
    // Drivers are initialised before reset_device_state, which calls their reset functions.
    for (const usbd_class_driver_t *driver : class_drivers) driver->init();
    reset_device_state(false);
    dcd_init(rhport);
    // Interrupts are on before the device shows itself on the bus, so the host's first reset is
    // caught.
    dcd_int_enable(rhport);
    dcd_connect(rhport);
    device.inited = true;
    return true;
}

bool tusb_inited(void) { return device.inited; }

// Drains the queue, including events that arrive while earlier ones are being processed. Before
// start-up it returns at once.
void tud_task_ext(uint32_t, bool) {
    if (!device.inited) return;
    event_t event;
    while (queue_pop(&event)) process_event(event);
}

bool tud_connected(void) { return device.connected; }
bool tud_mounted(void) { return device.mounted && device.configuration != 0; }
bool tud_suspended(void) { return device.suspended; }

// Acts at once rather than through the queue: the device leaves the bus first, and tud_umount_cb
// runs inside this call if it was mounted.
bool tud_disconnect(void) {
    if (!device.inited) return false;
    dcd_disconnect(device.rhport);
    reset_device_state(false);
    return true;
}

// Success means only that the attach was requested; tud_connected stays false until a bus reset is
// processed.
bool tud_connect(void) {
    if (!device.inited) return false;
    dcd_connect(device.rhport);
    return true;
}

// Needs both a suspended bus and the host's permission. `suspended` is left set here and is
// cleared when a later event shows the bus awake.
bool tud_remote_wakeup(void) {
    if (!device.suspended || !device.remote_wakeup_enabled) return false;
    dcd_remote_wakeup(device.rhport);
    return true;
}
