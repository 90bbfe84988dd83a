// busio.SPI on the MAX32690's SPI controllers.
//
// The three pins select the controller (spi_maps, every pin on the entry's
// port, in any order). The controller starts at 1 MHz; `configure` sets the
// rate, mode and character size and records them only when the controller
// takes all three. Transfers deassert the controller's own target select
// after each call; devices are usually selected by a pin of their own.
#include "shared-bindings/busio/SPI.h"

#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/peripherals/max32690/pin_maps.h"
#include "py/objexcept.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// One bit per controller, set at the end of construct and cleared in deinit. Instance 2, for
// example, owns bit 0x4. It keeps a second bus object from reinitialising a controller that
// another still uses.
uint32_t spi_active = 0;  // bit n: instance n serves a bus
constexpr uint32_t INITIAL_HZ = 1000000;
constexpr uint8_t DUMMY = 0xFF;

// Shared by write, read and transfer: a null `out` or `in` turns that direction off by giving it a
// length of zero. A 4-byte write asks for 4 bytes out and 0 in; a 4-byte read asks for 0 out and 4
// in, with `dummy` as the byte to send meanwhile. The call blocks until the library is finished
// and returns false on any library error.
bool transaction(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t length, uint8_t dummy) {
    // An empty transfer succeeds without touching the controller or its target select.
    if (length == 0) {
        return true;
    }
    mxc_spi_req_t request = {self->spi_regs, 0, 1, out, in, out ? uint32_t(length) : 0, in ? uint32_t(length) : 0,
                             0, 0, nullptr, dummy};
    return MXC_SPI_MasterTransaction(&request) == E_NO_ERROR;
}

}  // namespace

// Every check that can raise comes before the object's fields, the pin claims and the `spi_active`
// bit are written, so a failed construction leaves no pin claimed and no controller marked as
// used.
void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *sck, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso) {
    if (!mosi && !miso) {
        gk_raise_ValueError(GK_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    if (!mosi || !miso) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("SPI needs MOSI, MISO, and SCK"));
    }
    const mcu_pin_obj_t *pins[] = {mosi, miso, sck};
    // The result is both the index into `spi_maps` and the controller number; a negative one means
    // no entry matches. The code below relies on the raise not returning, since `id` is then used
    // as a shift count.
    int id = pin_map_find(spi_maps, NUM_SPI, pins, 3);
    if (id < 0) {
        raise_ValueError_invalid_pins();
    }
    // Must come before MXC_SPI_Init, which would otherwise reset a controller in the middle of
    // another bus's work.
    if (spi_active & (1u << id)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), GK_QSTR_SPI);
    }
    mxc_spi_regs_t *spi = MXC_SPI_GET_SPI(unsigned(id));
    if (MXC_SPI_Init(spi, 1, 0, 1, 1, INITIAL_HZ) != E_NO_ERROR) {
        gk_raise_RuntimeError_varg(GK_ERROR_TEXT("%q init failed"), GK_QSTR_SPI);
    }
    MXC_GPIO_Config(&spi_maps[id]);
    // Only the bus's own pads: another pad of the port may belong to
    // something else, on another supply.
    MXC_GPIO_SetVSSEL(gpio_ports[sck->port], MXC_GPIO_VSSEL_VDDIOH, mosi->mask | sck->mask | miso->mask);
    // deinit needs this number to clear the right bit of `spi_active`.
    self->spi_id = uint8_t(id);
    self->spi_regs = spi;
    self->sck = sck;
    self->mosi = mosi;
    self->miso = miso;
    self->nss = nullptr;
    // Zero means not configured yet, although the controller already runs at INITIAL_HZ.
    self->baudrate = 0;
    self->prescaler = 0;
    self->polarity = 0;
    self->phase = 0;
    self->bits = 8;
    self->has_lock = false;
    common_hal_mcu_pin_claim(sck);
    common_hal_mcu_pin_claim(mosi);
    common_hal_mcu_pin_claim(miso);
    spi_active |= 1u << id;
}

// May be called repeatedly: the null `sck` left by the first call makes later ones return at once.
void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {
    if (common_hal_busio_spi_deinited(self)) {
        return;
    }
    // The controller stops before its pins are released, so it no longer drives them when another
    // object can claim them.
    MXC_SPI_Shutdown(self->spi_regs);
    common_hal_mcu_pin_release(self->mosi);
    common_hal_mcu_pin_release(self->miso);
    common_hal_mcu_pin_release(self->sck);
    common_hal_mcu_pin_release(self->nss);
    self->mosi = self->miso = self->sck = self->nss = nullptr;
    spi_active &= ~(1u << self->spi_id);
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) { return self->sck == nullptr; }

// Applies rate, character size and mode in that order, raising at the first one refused.
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    mxc_spi_regs_t *spi = self->spi_regs;
    if (MXC_SPI_SetFrequency(spi, baudrate) != E_NO_ERROR) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q out of range"), GK_QSTR_baudrate);
    }
    switch (MXC_SPI_SetDataSize(spi, bits)) {
    case E_NO_ERROR: break;
    case E_BAD_PARAM: gk_raise_ValueError_varg(GK_ERROR_TEXT("%q out of range"), GK_QSTR_bits);
    case E_BAD_STATE: gk_raise_RuntimeError(GK_ERROR_TEXT("Invalid state"));
    default: break;
    }
    // Phase is bit 0 of the mode number and polarity bit 1: polarity 1 with phase 0 gives mode 2,
    // and both at 1 give mode 3.
    if (MXC_SPI_SetMode(spi, mxc_spi_mode_t(phase | (polarity << 1))) != E_NO_ERROR) {
        gk_raise_ValueError(GK_ERROR_TEXT("Failed to set SPI Clock Mode"));
    }
    // Reached only when nothing above raised, so a refused call leaves the previously recorded
    // settings in place.
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->bits = bits;
    return true;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    self->has_lock = true;
    return true;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) { return self->has_lock; }
void common_hal_busio_spi_unlock(busio_spi_obj_t *self) { self->has_lock = false; }

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t length) {
    return transaction(self, data, nullptr, length, DUMMY);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t length, uint8_t write_value) {
    return transaction(self, nullptr, data, length, write_value);
}

// Full duplex: both buffers must hold `length` bytes, as the one length is used for each
// direction.
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out_data, uint8_t *in_data,
                                   size_t length) {
    return transaction(self, out_data, in_data, length, DUMMY);
}

// The rate asked for in configure, not one read back from the controller's clock divider.
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) { return self->baudrate; }
