// Error numbers and system calls of the vendor peripheral library stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int E_NO_ERROR = 0;
constexpr int E_NULL_PTR = -1;
constexpr int E_BAD_PARAM = -3;
constexpr int E_BAD_STATE = -5;
constexpr int E_BUSY = -6;

enum mxc_sys_system_clock_t : uint8_t { MXC_SYS_CLOCK_ERTCO = 1 };
// Starts a clock source and waits until it is stable.
int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock);

constexpr size_t MXC_SYS_USN_LEN = 13;
// Writes the chip's 13-byte unique serial number; `checksum` may be null.
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum);

// Busy wait.
void MXC_Delay(uint32_t microseconds);
