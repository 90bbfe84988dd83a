// busio.I2C on the MAX32690's I2C controllers.
//
// The pins select the controller: the pair must be one of the entries of
// i2c_maps (searched first) or i2c_maps_extra, every pin on the entry's port,
// in either order. A controller serves one bus at a time, through either of
// its pin pairs. The controller's clock-stretch timeout is the bus's
// `timeout` (at least 1 µs), so a device that holds the clock ends a probe
// or a transfer with an error instead of hanging the board; the probe's own
// waits are bounded in time as well.
#include "shared-bindings/busio/I2C.h"

#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/peripherals/max32690/pin_maps.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

uint32_t i2c_active = 0;  // bit n: instance n serves a bus
constexpr uint32_t ALL_FLAGS = 0xFFFFFF;
constexpr uint32_t ANSWERED = MXC_F_I2C_INTFL0_ADDR_ACK | MXC_I2C_ERROR_FLAGS;
// Beyond the clock-stretch timeout, what a probe may wait for the
// controller before it gives up on it.
constexpr uint64_t PROBE_MARGIN_MS = 10;

int transaction(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out, size_t out_length, uint8_t *in,
                size_t in_length) {
    mxc_i2c_req_t request = {self->i2c_regs, address, out, unsigned(out_length), in, unsigned(in_length), 0, nullptr};
    return MXC_I2C_MasterTransaction(&request) == E_NO_ERROR ? 0 : -GK_EIO;
}

// Waits until `done()`; false when the deadline came first.
template <typename Done>
bool wait_until(uint64_t deadline_ms, Done done) {
    while (!done()) {
        if (supervisor_ticks_ms64() >= deadline_ms) {
            return false;
        }
    }
    return true;
}

}  // namespace

void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout) {
    const mcu_pin_obj_t *pins[] = {sda, scl};
    const mxc_gpio_cfg_t *map = i2c_maps;
    int id = pin_map_find(i2c_maps, NUM_I2C, pins, 2);
    if (id < 0) {
        map = i2c_maps_extra;
        id = pin_map_find(i2c_maps_extra, NUM_I2C, pins, 2);
    }
    if (id < 0) {
        raise_ValueError_invalid_pins();
    }
    if (i2c_active & (1u << id)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), GK_QSTR_I2C);
    }
    self->i2c_id = uint8_t(id);
    self->i2c_regs = MXC_I2C_GET_I2C(unsigned(id));
    self->scl = scl;
    self->sda = sda;
    self->frequency = frequency;
    self->timeout = timeout;
    self->has_lock = false;
    common_hal_mcu_pin_claim(scl);
    common_hal_mcu_pin_claim(sda);
    MXC_GPIO_Config(&map[id]);
    MXC_I2C_ClearFlags(self->i2c_regs, ALL_FLAGS, ALL_FLAGS);
    MXC_I2C_Shutdown(self->i2c_regs);
    MXC_I2C_Init(self->i2c_regs, 1, 0);
    MXC_I2C_SetFrequency(self->i2c_regs, frequency);
    MXC_I2C_SetTimeout(self->i2c_regs, timeout ? timeout : 1);
    i2c_active |= 1u << id;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return;
    }
    MXC_I2C_Shutdown(self->i2c_regs);
    common_hal_mcu_pin_release(self->scl);
    common_hal_mcu_pin_release(self->sda);
    self->scl = nullptr;
    self->sda = nullptr;
    i2c_active &= ~(1u << self->i2c_id);
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) { return self->sda == nullptr; }

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    mxc_i2c_regs_t *i2c = self->i2c_regs;
    if (!(i2c->ctrl & MXC_F_I2C_CTRL_MST_MODE)) {
        return false;
    }
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, ALL_FLAGS, ALL_FLAGS);
    i2c->fifo = uint8_t(address << 1);
    uint64_t deadline = supervisor_ticks_ms64() + self->timeout / 1000 + PROBE_MARGIN_MS;
    MXC_I2C_Start(i2c);
    wait_until(deadline, [i2c] { return (i2c->intfl0 & ANSWERED) != 0; });
    bool acknowledged = (i2c->intfl0 & MXC_F_I2C_INTFL0_ADDR_ACK) != 0;
    MXC_I2C_Stop(i2c);
    if (!wait_until(deadline, [i2c] { return !(i2c->status & MXC_F_I2C_STATUS_BUSY); })) {
        // The controller is stuck in the transfer: start it afresh.
        MXC_I2C_Shutdown(i2c);
        MXC_I2C_Init(i2c, 1, 0);
        MXC_I2C_SetFrequency(i2c, self->frequency);
        MXC_I2C_SetTimeout(i2c, self->timeout ? self->timeout : 1);
    }
    MXC_I2C_ClearFlags(i2c, ALL_FLAGS, ALL_FLAGS);
    return acknowledged;
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (self->i2c_regs->status & MXC_F_I2C_STATUS_BUSY) {
        return false;
    }
    self->has_lock = true;
    return true;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) { return self->has_lock; }
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) { self->has_lock = false; }

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length) {
    return transaction(self, address, data, length, nullptr, 0);
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length) {
    return transaction(self, address, nullptr, 0, data, length);
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out_data,
                                    size_t out_length, uint8_t *in_data, size_t in_length) {
    return transaction(self, address, out_data, out_length, in_data, in_length);
}
