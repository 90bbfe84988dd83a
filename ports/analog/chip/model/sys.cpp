// System controller model: clock sources are stable at once, peripheral clocks
// and resets take effect at once, the unique serial number is a fixed value
// (so identification lines repeat), delays advance the simulated clock.
#include "ports/analog/chip/mxc_device.h"

#include "sim/clock.h"

int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t) { return E_NO_ERROR; }
void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t) {}
void MXC_SYS_Reset_Periph(mxc_sys_reset_t) {}

volatile uint32_t &MXC_REG32(uint32_t address) {
    static volatile uint32_t usb_power = 0;
    static volatile uint32_t unmodelled = 0;
    if (address == MXC_USB_POWER_REGISTER) {
        return usb_power;
    }
    unmodelled = 0;
    return unmodelled;
}

int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    static constexpr uint8_t serial[MXC_SYS_USN_LEN] = {
        0x4B, 0x52, 0x56, 0x4E, 0x00, 0x01, 0x69, 0x0E, 0x5A, 0x17, 0x32, 0x90, 0x00};
    for (size_t i = 0; i < MXC_SYS_USN_LEN; ++i) {
        usn[i] = serial[i];
    }
    if (checksum) {
        *checksum = 0;
    }
    return E_NO_ERROR;
}

void MXC_Delay(uint32_t microseconds) { sim_clock_busy_wait(uint64_t{microseconds} * 1000); }
