// Error numbers and system calls of the vendor peripheral library stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int E_NO_ERROR = 0;
constexpr int E_NULL_PTR = -1;
constexpr int E_NO_DEVICE = -2;
constexpr int E_BAD_PARAM = -3;
constexpr int E_NOT_SUPPORTED = -4;
constexpr int E_UNINITIALIZED = -5;
constexpr int E_BUSY = -6;
constexpr int E_BAD_STATE = -7;
constexpr int E_COMM_ERR = -9;
constexpr int E_TIME_OUT = -10;
constexpr int E_ABORT = -13;

enum mxc_sys_system_clock_t : uint8_t { MXC_SYS_CLOCK_ERTCO = 1, MXC_SYS_CLOCK_IPO = 2 };
// Starts a clock source and waits until it is stable.
int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock);

enum mxc_sys_periph_clock_t : uint8_t { MXC_SYS_PERIPH_CLOCK_USB = 3 };
void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock);
enum mxc_sys_reset_t : uint8_t { MXC_SYS_RESET0_USB = 3 };
// Resets one peripheral block and waits until the reset is over.
void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset);

// A 32-bit peripheral register by its address. The chip model keeps the few
// registers the port writes directly (below); others read as 0 and ignore
// writes.
volatile uint32_t &MXC_REG32(uint32_t address);
// Bit 0 switches on the USB block's power.
constexpr uint32_t MXC_USB_POWER_REGISTER = 0x40006C60;

constexpr size_t MXC_SYS_USN_LEN = 13;
// Writes the chip's 13-byte unique serial number; `checksum` may be null.
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum);

// Busy wait.
void MXC_Delay(uint32_t microseconds);
