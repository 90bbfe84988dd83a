// Real-time clock stand-in: a seconds counter and a 4096 Hz sub-second
// counter, a sub-second alarm and a time-of-day alarm.
//
// The sub-second alarm register counts up at 4096 Hz from the value written
// and fires when it rolls over to 0: writing -n fires n counts later.
#pragma once

#include <cstdint>

// Flag bits of MXC_RTC_GetFlags / MXC_RTC_ClearFlags.
constexpr uint32_t MXC_RTC_INT_FL_READY = 0x10;  // an update of the counters is pending
constexpr uint32_t MXC_RTC_INT_FL_LONG = 0x40;   // time-of-day alarm
constexpr uint32_t MXC_RTC_INT_FL_SHORT = 0x80;  // sub-second alarm
// Interrupt enable bits of MXC_RTC_EnableInt / MXC_RTC_DisableInt.
constexpr uint32_t MXC_RTC_INT_EN_LONG = 0x40;
constexpr uint32_t MXC_RTC_INT_EN_SHORT = 0x80;

constexpr uint32_t MXC_RTC_SUBSECOND_HZ = 4096;

// Sets the counters (stopped); E_BUSY while the clock is updating.
int MXC_RTC_Init(uint32_t seconds, uint16_t subseconds);
int MXC_RTC_Start();
int MXC_RTC_Stop();
// Reads both counters consistently; E_BUSY while an update is pending.
int MXC_RTC_GetTime(uint32_t *seconds, uint32_t *subseconds);
int MXC_RTC_GetSeconds(uint32_t *seconds);
int MXC_RTC_GetSubSeconds(uint32_t *subseconds);
uint32_t MXC_RTC_GetFlags();
int MXC_RTC_ClearFlags(uint32_t flags);
// E_BUSY while the alarm is enabled.
int MXC_RTC_SetSubsecondAlarm(uint32_t value);
int MXC_RTC_EnableInt(uint32_t mask);
int MXC_RTC_DisableInt(uint32_t mask);
