// SPI in software. The clock idles at `polarity`; with phase 0 each bit is
// put on MOSI half a period before the clock's leading edge, on which both
// sides sample; with phase 1 the bit goes out at the leading edge and is
// sampled at the trailing one. One loop serves the three transfers: a write
// reads nothing, a read sends `write_value` in every byte.
//
// Every line operation is checked: a transfer with a line that failed
// reports failure rather than bytes that were never clocked.
#include "shared-bindings/bitbangio/SPI.h"

#include "py/nlr.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/bitbangio/lines.h"

namespace {

bool set_line(gk_obj_t line, bool high) { return digitalinout_protocol_set_value(line, high) == DIGITALINOUT_OK; }

void wait_half(const bitbangio_spi_obj_t *self) { common_hal_mcu_delay_us(self->delay_half); }

// Sends `length` bytes (from `out`, or `fill` in every byte) and, when `in`
// is given, keeps what MISO reads at the sampling edges.
bool exchange(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t fill, uint8_t *in, size_t length) {
    bool active = !self->polarity;
    if (in && self->has_mosi && !set_line(self->mosi, false)) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        uint8_t sending = out ? out[i] : fill;
        unsigned received = 0;
        for (int bit = 7; bit >= 0; --bit) {
            if (self->has_mosi && !set_line(self->mosi, (sending >> bit) & 1)) {
                return false;
            }
            if (!self->phase) {
                wait_half(self);
            }
            if (!set_line(self->clock, active)) {
                return false;
            }
            if (self->phase) {
                wait_half(self);
            }
            bool level = false;
            if (in && digitalinout_protocol_get_value(self->miso, &level) != DIGITALINOUT_OK) {
                return false;
            }
            if (!self->phase) {
                wait_half(self);
            }
            if (!set_line(self->clock, !active)) {
                return false;
            }
            if (self->phase) {
                wait_half(self);
            }
            received = (received << 1) | (level ? 1 : 0);
        }
        if (in) {
            in[i] = uint8_t(received);
        }
    }
    return true;
}

struct construction_guard {
    nlr_jump_callback_node_t callback;
    bitbangio_spi_obj_t *self;
};

void release_lines(bitbangio_spi_obj_t *self) {
    shared_module_bitbangio_release_line(self->miso, self->own_miso);
    shared_module_bitbangio_release_line(self->mosi, self->own_mosi);
    shared_module_bitbangio_release_line(self->clock, self->own_clock);
    self->clock = GK_OBJ_NULL;
    self->mosi = self->miso = gk_const_none;
    self->has_mosi = self->has_miso = false;
}

void release_on_raise(void *context) { release_lines(static_cast<construction_guard *>(context)->self); }

}  // namespace

void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, gk_obj_t clock, gk_obj_t mosi,
                                           gk_obj_t miso) {
    self->clock = GK_OBJ_NULL;
    self->mosi = self->miso = gk_const_none;
    self->own_clock = self->own_mosi = self->own_miso = false;
    self->has_mosi = self->has_miso = false;
    self->delay_half = 5;
    self->polarity = self->phase = false;
    self->locked = false;
    construction_guard guard;
    guard.self = self;
    nlr_push_jump_callback(&guard.callback, release_on_raise);
    self->clock = shared_module_bitbangio_take_line(self, clock, GK_QSTR_clock, false, &self->own_clock);
    self->mosi = shared_module_bitbangio_take_line(self, mosi, GK_QSTR_mosi, true, &self->own_mosi);
    self->has_mosi = self->mosi != gk_const_none;
    self->miso = shared_module_bitbangio_take_line(self, miso, GK_QSTR_miso, true, &self->own_miso);
    self->has_miso = self->miso != gk_const_none;
    digitalinout_protocol_switch_to_output(self->clock, false, DRIVE_MODE_PUSH_PULL);
    if (self->has_mosi) {
        digitalinout_protocol_switch_to_output(self->mosi, false, DRIVE_MODE_PUSH_PULL);
    }
    nlr_pop_jump_callback(false);
}

void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self) {
    if (self->clock != GK_OBJ_NULL) {
        release_lines(self);
    }
}

bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self) {
    return self->clock == GK_OBJ_NULL || digitalinout_protocol_deinited(self->clock);
}

void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate, bool polarity,
                                           bool phase) {
    self->delay_half = baudrate == 0 || baudrate > 500000 ? 1 : (500000 + baudrate - 1) / baudrate;
    self->phase = phase;
    if (polarity != self->polarity) {
        self->polarity = polarity;
        digitalinout_protocol_set_value(self->clock, polarity);
    }
}

bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    bool taken = !self->locked;
    self->locked = true;
    common_hal_mcu_enable_interrupts();
    return taken;
}

bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self) { return self->locked; }

void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self) { self->locked = false; }

bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t length) {
    return exchange(self, data, 0, nullptr, length);
}

bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t length,
                                      uint8_t write_value) {
    return exchange(self, nullptr, write_value, data, length);
}

bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t *in,
                                          size_t length) {
    return exchange(self, out, 0, in, length);
}
