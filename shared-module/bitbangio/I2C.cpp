// I2C in software: both lines are open drain (a high level lets the line go
// to the bus's pull-ups), every level goes through the DigitalInOut
// protocol, and the timing comes from the microsecond busy wait.
//
// Each line operation reports whether it worked, and any that fails fails
// the whole transfer with EIO: a byte whose clock or acknowledge could not be
// driven or read has not been acknowledged, whatever the bus may have done.
// SCL is let go through scl_release, which waits while a device stretches the
// clock (holds it low) for up to `us_timeout` polls 1 µs apart.
#include "shared-bindings/bitbangio/I2C.h"

#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/bitbangio/lines.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// A write byte's answer besides acknowledged (1) and not acknowledged (0).
constexpr int LINE_FAILED = -1;

bool set_line(gk_obj_t line, bool high) { return digitalinout_protocol_set_value(line, high) == DIGITALINOUT_OK; }

void delay(const bitbangio_i2c_obj_t *self) { common_hal_mcu_delay_us(self->us_delay); }

// Reads `line` through its input with the pad's pull-up on, then lets it go
// again as an open-drain output at high level.
bool read_line(gk_obj_t line, bool *level) {
    bool ok = digitalinout_protocol_switch_to_input(line, PULL_UP) == DIGITALINOUT_OK &&
              digitalinout_protocol_get_value(line, level) == DIGITALINOUT_OK;
    return digitalinout_protocol_switch_to_output(line, true, DRIVE_MODE_OPEN_DRAIN) == DIGITALINOUT_OK && ok;
}

// Lets SCL go high, waiting while a device holds it low. At least one poll,
// so that a timeout of 0 means "no stretching", not "always too long". A
// clock that was held comes up in the middle of the polling: it then stays
// high a half period from there, as an unheld one does, so that what follows
// (a bit's end, a repeated start) keeps its time after the edge.
bool scl_release(bitbangio_i2c_obj_t *self) {
    if (!set_line(self->scl, true)) {
        return false;
    }
    delay(self);
    if (digitalinout_protocol_switch_to_input(self->scl, PULL_UP) != DIGITALINOUT_OK) {
        return false;
    }
    uint32_t polls = self->us_timeout ? self->us_timeout : 1;
    bool high = false, held = false;
    for (; polls > 0; --polls) {
        if (digitalinout_protocol_get_value(self->scl, &high) != DIGITALINOUT_OK) {
            return false;
        }
        if (high) {
            break;
        }
        held = true;
        common_hal_mcu_delay_us(1);
    }
    if (digitalinout_protocol_switch_to_output(self->scl, true, DRIVE_MODE_OPEN_DRAIN) != DIGITALINOUT_OK) {
        return false;
    }
    if (!high) {
        gk_raise_msg_varg(&gk_type_TimeoutError, GK_ERROR_TEXT("%q too long"), GK_QSTR_timeout);
    }
    if (held) {
        delay(self);
    }
    return true;
}

bool start(bitbangio_i2c_obj_t *self) {
    if (!set_line(self->sda, true)) {
        return false;
    }
    delay(self);
    if (!scl_release(self) || !set_line(self->sda, false)) {
        return false;
    }
    delay(self);
    return true;
}

bool stop(bitbangio_i2c_obj_t *self) {
    delay(self);
    if (!set_line(self->sda, false)) {
        return false;
    }
    delay(self);
    if (!scl_release(self) || !set_line(self->sda, true)) {
        return false;
    }
    delay(self);
    return true;
}

// The stop after a failure, which may have come with SCL high in the middle
// of a clock: SCL goes low first, so that a device answering that clock lets
// go of SDA and the stop is seen.
bool stop_after_failure(bitbangio_i2c_obj_t *self) {
    set_line(self->scl, false);
    return stop(self);
}

// 1 when the byte was acknowledged, 0 when not, LINE_FAILED.
int write_byte(bitbangio_i2c_obj_t *self, uint8_t byte) {
    delay(self);
    if (!set_line(self->scl, false)) {
        return LINE_FAILED;
    }
    for (int bit = 7; bit >= 0; --bit) {
        if (!set_line(self->sda, (byte >> bit) & 1)) {
            return LINE_FAILED;
        }
        delay(self);
        if (!scl_release(self) || !set_line(self->scl, false)) {
            return LINE_FAILED;
        }
    }
    if (!set_line(self->sda, true)) {
        return LINE_FAILED;
    }
    delay(self);
    bool nack = true;
    if (!scl_release(self) || !read_line(self->sda, &nack)) {
        return LINE_FAILED;
    }
    delay(self);
    if (!set_line(self->scl, false)) {
        return LINE_FAILED;
    }
    return nack ? 0 : 1;
}

// The byte, or LINE_FAILED. Every byte but the last is acknowledged.
int read_byte(bitbangio_i2c_obj_t *self, bool acknowledge) {
    delay(self);
    if (!set_line(self->scl, false)) {
        return LINE_FAILED;
    }
    delay(self);
    unsigned byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        bool level = false;
        if (!scl_release(self) || !read_line(self->sda, &level) || !set_line(self->scl, false)) {
            return LINE_FAILED;
        }
        delay(self);
        byte = (byte << 1) | (level ? 1 : 0);
    }
    if (acknowledge && !set_line(self->sda, false)) {
        return LINE_FAILED;
    }
    delay(self);
    if (!scl_release(self) || !set_line(self->scl, false) || !set_line(self->sda, true)) {
        return LINE_FAILED;
    }
    return int(byte);
}

// Releases the lines made for the bus when its construction raises.
struct construction_guard {
    nlr_jump_callback_node_t callback;
    bitbangio_i2c_obj_t *self;
};

void release_lines(void *context) {
    bitbangio_i2c_obj_t *self = static_cast<construction_guard *>(context)->self;
    shared_module_bitbangio_release_line(self->sda, self->own_sda);
    shared_module_bitbangio_release_line(self->scl, self->own_scl);
    self->scl = self->sda = GK_OBJ_NULL;
}

}  // namespace

void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, gk_obj_t scl, gk_obj_t sda,
                                           uint32_t frequency, uint32_t us_timeout) {
    self->scl = self->sda = GK_OBJ_NULL;
    self->own_scl = self->own_sda = false;
    self->locked = false;
    self->us_delay = frequency == 0 ? 0 : frequency > 500000 ? 1 : 500000 / frequency;
    self->us_timeout = us_timeout;
    construction_guard guard;
    guard.self = self;
    nlr_push_jump_callback(&guard.callback, release_lines);
    self->scl = shared_module_bitbangio_take_line(self, scl, GK_QSTR_scl, false, &self->own_scl);
    self->sda = shared_module_bitbangio_take_line(self, sda, GK_QSTR_sda, false, &self->own_sda);
    bool ok = digitalinout_protocol_switch_to_output(self->scl, true, DRIVE_MODE_OPEN_DRAIN) == DIGITALINOUT_OK &&
              digitalinout_protocol_switch_to_output(self->sda, true, DRIVE_MODE_OPEN_DRAIN) == DIGITALINOUT_OK &&
              stop(self);
    if (!ok) {
        gk_raise_OSError(GK_EIO);
    }
    nlr_pop_jump_callback(false);
}

void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self) {
    if (self->scl == GK_OBJ_NULL) {
        return;
    }
    shared_module_bitbangio_release_line(self->sda, self->own_sda);
    shared_module_bitbangio_release_line(self->scl, self->own_scl);
    self->scl = self->sda = GK_OBJ_NULL;
}

bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self) {
    return self->scl == GK_OBJ_NULL || digitalinout_protocol_deinited(self->scl);
}

bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    bool taken = !self->locked;
    self->locked = true;
    common_hal_mcu_enable_interrupts();
    return taken;
}

bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self) { return self->locked; }

void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self) { self->locked = false; }

bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t address) {
    if (!start(self)) {
        gk_raise_OSError(GK_EIO);
    }
    int answer = write_byte(self, uint8_t((address & 0x7F) << 1));
    bool stopped = answer == LINE_FAILED ? stop_after_failure(self) : stop(self);
    if (answer == LINE_FAILED || !stopped) {
        gk_raise_OSError(GK_EIO);
    }
    return answer == 1;
}

uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint8_t address, const uint8_t *data,
                                          size_t length, bool stop_at_end) {
    if (!start(self)) {
        return GK_EIO;
    }
    uint8_t status = 0;
    switch (write_byte(self, uint8_t(address << 1))) {
    case LINE_FAILED: status = GK_EIO; break;
    case 0: status = GK_ENODEV; break;
    default:
        for (size_t i = 0; i < length; ++i) {
            if (write_byte(self, data[i]) != 1) {
                status = GK_EIO;
                break;
            }
        }
    }
    // After a failure the bus is brought back to idle even when the caller
    // meant to go on with a repeated start.
    if (status != 0) {
        stop_after_failure(self);
    } else if (stop_at_end && !stop(self)) {
        status = GK_EIO;
    }
    return status;
}

uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint8_t address, uint8_t *data,
                                         size_t length) {
    if (!start(self)) {
        return GK_EIO;
    }
    int answer = write_byte(self, uint8_t(address << 1 | 1));
    if (answer != 1) {
        stop_after_failure(self);
        return answer == 0 ? GK_ENODEV : GK_EIO;
    }
    for (size_t i = 0; i < length; ++i) {
        int byte = read_byte(self, i + 1 < length);
        if (byte == LINE_FAILED) {
            stop_after_failure(self);
            return GK_EIO;
        }
        data[i] = uint8_t(byte);
    }
    return stop(self) ? 0 : GK_EIO;
}
