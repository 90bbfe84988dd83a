// digitalio.DigitalInOut: one pin as a digital input or output.
//
// The hardware layer below (common_hal_digitalio_digitalinout_*) works on an
// object that holds a claimed pin; every operation but deinit needs one that
// is not deinitialised (the bindings check). Operations that can find the pin
// taken over by something else report DIGITALINOUT_PIN_BUSY, which the
// bindings raise as "Pin in use".
#pragma once

#include "ports/analog/common-hal/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

enum digitalinout_result_t { DIGITALINOUT_OK = 0, DIGITALINOUT_PIN_BUSY = 1 };

extern const gk_obj_type_t digitalio_digitalinout_type;

// A free Pin, as the argument "pin" (the checks of microcontroller.Pin).
const mcu_pin_obj_t *common_hal_digitalio_validate_pin(gk_obj_t obj);

// Claims `pin` and makes it an input without pull. On PIN_BUSY the pin is
// released again and the object stays deinitialised.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
// Resets and releases the pin; a second call does nothing.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
// OUTPUT for an open-drain pin even while it lets the line go.
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
// PIN_BUSY when an open-drain pin cannot switch between driving low and
// letting go.
digitalinout_result_t common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// A push-pull output reads its latch; inputs and open-drain pins the line.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);
