// The registry of the pin-level device kinds (sim/pin_devices.h).
#include "sim/pin_devices.h"

void sim_pin_devices_register() {
    sim_part_kind_register("touch-pad", sim_make_touch_pad);
    sim_part_kind_register("onewire-sensor", sim_make_onewire_sensor);
    sim_part_kind_register("spi-echo", sim_make_spi_echo);
}
