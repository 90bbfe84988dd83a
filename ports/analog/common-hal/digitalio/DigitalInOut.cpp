// DigitalInOut on the MAX32690's pads.
//
// Ports 0-3 go through the GPIO library and the pad registers of their block;
// port 4 (P4.0, P4.1) lives in the always-on domain, where gpio4_ctrl holds
// each pad's output (DO), output enable (OE), pull disable (PE, with DO
// choosing the pull's direction) and input (IN) bits, and MXC_MCR->outen
// hands a pad to its alternate function.
//
// Open drain is emulated: a high level lets the line go (input, no pull) and
// a low level drives it. An output's latch is set before the pad starts to
// drive, so switching never passes through the latch's old level.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_mcr.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

// Looks the block up through `pin`, so it must not be called once deinit has cleared that pointer.
// The same goes for the two helpers below.
mxc_gpio_regs_t *block_of(const digitalio_digitalinout_obj_t *self) { return gpio_ports[self->pin->port]; }
bool on_port4(const digitalio_digitalinout_obj_t *self) { return self->pin->port == 4; }
// The gpio4_ctrl and outen masks for this one pad, so that the read-modify-write updates below
// leave the other port 4 pad's bits alone.
mxc_mcr_gpio4_bits_t port4_bits(const digitalio_digitalinout_obj_t *self) {
    return mxc_mcr_gpio4_bits(mcu_pin_pad(self->pin));
}

// Sets the level the pad will drive, without changing its direction. Callers do this before
// make_output.
void set_latch(digitalio_digitalinout_obj_t *self, bool value) {
    if (value) {
        MXC_GPIO_OutSet(block_of(self), self->pin->mask);
    } else {
        MXC_GPIO_OutClr(block_of(self), self->pin->mask);
    }
}

// The pad as an input with `pull`; open_drain is left as it is (an open-drain
// pin letting its line go is still an output).
digitalinout_result_t make_input(digitalio_digitalinout_obj_t *self, digitalio_pull_t pull) {
    if (on_port4(self)) {
        mxc_mcr_gpio4_bits_t bits = port4_bits(self);
        // Output enable goes off before the pad is taken back from its alternate function, so it
        // does not start driving as it returns to GPIO control.
        MXC_MCR->gpio4_ctrl &= ~bits.output_enable;
        MXC_MCR->outen &= ~bits.alternate;
    } else if (MXC_GPIO_RevA_SetAF(block_of(self), MXC_GPIO_FUNC_IN, self->pin->mask) != E_NO_ERROR) {
        return DIGITALINOUT_PIN_BUSY;
    }
    // The pull comes last because set_pull refuses a pad on ports 0-3 that is not yet a GPIO
    // input.
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

// Makes the pad drive whatever its latch holds, so the caller must have called set_latch first.
// `open_drain` is not touched here.
digitalinout_result_t make_output(digitalio_digitalinout_obj_t *self) {
    if (on_port4(self)) {
        mxc_mcr_gpio4_bits_t bits = port4_bits(self);
        MXC_MCR->gpio4_ctrl |= bits.output_enable;
        MXC_MCR->outen &= ~bits.alternate;
        return DIGITALINOUT_OK;
    }
    return MXC_GPIO_RevA_SetAF(block_of(self), MXC_GPIO_FUNC_OUT, self->pin->mask) == E_NO_ERROR
               ? DIGITALINOUT_OK
               : DIGITALINOUT_PIN_BUSY;
}

}  // namespace

const mcu_pin_obj_t *common_hal_digitalio_validate_pin(gk_obj_t obj) {
    return validate_obj_is_free_pin(obj, GK_QSTR_pin);
}

// Leaves the pin a plain input without a pull, in push-pull mode. On failure the claim is undone
// and `pin` is null again, so the object counts as deinitialised.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    common_hal_mcu_pin_claim(pin);
    self->pin = pin;
    self->open_drain = false;
    // Remembered because set_value applies this supply selection again on every call.
    self->vssel = MXC_GPIO_VSSEL_VDDIOH;
    mxc_gpio_cfg_t config = {block_of(self), pin->mask, MXC_GPIO_FUNC_IN, MXC_GPIO_PAD_NONE,
                             MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0};
    if (MXC_GPIO_Config(&config) != E_NO_ERROR) {
        common_hal_mcu_pin_release(pin);
        self->pin = nullptr;
        return DIGITALINOUT_PIN_BUSY;
    }
    return DIGITALINOUT_OK;
}

// A null `pin` marks the object as deinitialised, which also makes a second call do nothing.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin) {
        common_hal_mcu_pin_release(self->pin);
        self->pin = nullptr;
    }
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) { return self->pin == nullptr; }

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    // Must be cleared, or get_direction would go on reporting an output whatever the pad registers
    // say.
    self->open_drain = false;
    return make_input(self, pull);
}

// A push-pull output gets its latch first and its driver second; an open-drain one leaves both to
// set_value, which either lets the line go or drives it low.
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    // Set before set_value runs, since that function picks its branch by this flag.
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    if (self->open_drain) {
        // Straight to the level: an open-drain pin let go never drives the
        // line, not even for the moment of passing through an output.
        return common_hal_digitalio_digitalinout_set_value(self, value);
    }
    set_latch(self, value);
    digitalinout_result_t result = make_output(self);
    if (result != DIGITALINOUT_OK) {
        return result;
    }
    // The pad is now an output, so this applies the supply selection and writes the same level to
    // the latch again.
    return common_hal_digitalio_digitalinout_set_value(self, value);
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    // An open-drain pin that has let its line go is an input in the registers, so only the flag
    // can tell that it is logically an output.
    if (self->open_drain) {
        return DIRECTION_OUTPUT;
    }
    if (on_port4(self)) {
        return (MXC_MCR->gpio4_ctrl & port4_bits(self).output_enable) ? DIRECTION_OUTPUT : DIRECTION_INPUT;
    }
    const mxc_gpio_regs_t *gpio = block_of(self);
    uint32_t mask = self->pin->mask;
    // Both bits are needed: en0 says the pad is under GPIO control and outen that it drives. A pad
    // handed to a peripheral has en0 clear and so reads as an input here.
    return ((gpio->en0 & mask) && (gpio->outen & mask)) ? DIRECTION_OUTPUT : DIRECTION_INPUT;
}

// In open-drain mode a level is a change of direction: true makes the pad an input without a pull,
// false clears the latch and then enables the driver. In push-pull mode only the latch changes,
// and on a pin that is currently an input the value is ignored and the result is still OK.
digitalinout_result_t common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    MXC_GPIO_SetVSSEL(block_of(self), self->vssel, self->pin->mask);
    if (self->open_drain) {
        if (value) {
            return make_input(self, PULL_NONE);
        }
        // Cleared before the driver is enabled, so the pad never drives high even if the latch
        // held a one.
        set_latch(self, false);
        return make_output(self);
    }
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        set_latch(self, value);
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    uint32_t mask = self->pin->mask;
    // A push-pull output reports its latch, the level it was told to drive. An open-drain pin
    // reports the line itself, because another device may hold it low after this pin has let go.
    if (!self->open_drain && common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        return MXC_GPIO_OutGet(block_of(self), mask) != 0;
    }
    if (on_port4(self) && !self->open_drain) {
        return (MXC_MCR->gpio4_ctrl & port4_bits(self).in) != 0;
    }
    return MXC_GPIO_InGet(block_of(self), mask) != 0;
}

// Always ends with the pin as an output in the new mode, even if it was an input, at the level
// read on entry.
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // Read before `open_drain` changes, because get_value uses that flag to choose between the
    // latch and the line.
    bool value = common_hal_digitalio_digitalinout_get_value(self);
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    return common_hal_digitalio_digitalinout_switch_to_output(self, value, drive_mode);
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->open_drain ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // Port 4 has one enable bit for the pull, active low, and borrows the output bit for its
    // direction. Choosing up or down therefore overwrites the pad's DO bit, while no pull leaves
    // it as it was.
    if (on_port4(self)) {
        mxc_mcr_gpio4_bits_t bits = port4_bits(self);
        switch (pull) {
        case PULL_UP:
            MXC_MCR->gpio4_ctrl &= ~bits.pull_disable;
            MXC_MCR->gpio4_ctrl |= bits.out;
            break;
        case PULL_DOWN:
            MXC_MCR->gpio4_ctrl &= ~bits.pull_disable;
            MXC_MCR->gpio4_ctrl &= ~bits.out;
            break;
        default:
            MXC_MCR->gpio4_ctrl |= bits.pull_disable;
            break;
        }
        return DIGITALINOUT_OK;
    }
    mxc_gpio_regs_t *gpio = block_of(self);
    uint32_t mask = self->pin->mask;
    // Only en0 set with outen clear passes. A driving output (both set) and a pad on an alternate
    // function (en0 clear) are refused, while an open-drain pin that has let go is accepted
    // because its pad is an input.
    if (!(gpio->en0 & mask) || (gpio->outen & mask)) {
        return DIGITALINOUT_PIN_BUSY;  // not a GPIO input
    }
    switch (pull) {
    case PULL_UP:
        // The two padctrl bits select the pull: 1 and 0 for up, 0 and 1 for down, 0 and 0 for
        // none. Each case writes both, so nothing of the earlier pull remains.
        gpio->padctrl0 |= mask;
        gpio->padctrl1 &= ~mask;
        gpio->ps &= ~mask;
        break;
    case PULL_DOWN:
        gpio->padctrl0 &= ~mask;
        gpio->padctrl1 |= mask;
        gpio->ps &= ~mask;
        break;
    default:
        gpio->padctrl0 &= ~mask;
        gpio->padctrl1 &= ~mask;
        break;
    }
    return DIGITALINOUT_OK;
}

// Decodes the registers instead of keeping a copy in the object, so it reflects whatever last set
// the pad.
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    if (on_port4(self)) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        mxc_mcr_gpio4_bits_t bits = port4_bits(self);
        // The output bit gives a pull direction only while the pull is enabled, so the disable bit
        // has to be tested first.
        if (ctrl & bits.pull_disable) {
            return PULL_NONE;
        }
        return (ctrl & bits.out) ? PULL_UP : PULL_DOWN;
    }
    const mxc_gpio_regs_t *gpio = block_of(self);
    uint32_t mask = self->pin->mask;
    // Reverses the encoding of set_pull: padctrl0 alone is up, padctrl1 alone is down. Both bits
    // set, which set_pull never writes, is reported as no pull.
    if (gpio->padctrl0 & mask) {
        return (gpio->padctrl1 & mask) ? PULL_NONE : PULL_UP;
    }
    return (gpio->padctrl1 & mask) ? PULL_DOWN : PULL_NONE;
}
