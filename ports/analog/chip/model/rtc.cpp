// The RTC model derives its counter from the simulated clock: while running,
// count = base_count + elapsed time × 4096 Hz. The sub-second alarm becomes a
// simulator timer at the exact time the counter reaches the alarm's rollover;
// when it fires the flag is set and, if enabled, the RTC line is raised.
#include "ports/analog/chip/mxc_rtc.h"

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "sim/clock.h"
#include "sim/interrupts.h"

namespace {

constexpr uint64_t NS_PER_SECOND = 1000000000;

bool running = false;
uint64_t base_count = 0;  // 1/4096 s
uint64_t base_ns = 0;
uint32_t flags = 0;
uint32_t enabled = 0;
uint64_t alarm_count = 0;  // counter value at which the sub-second alarm fires
uint32_t alarm_timer = 0;

uint64_t count_now() {
    if (!running) {
        return base_count;
    }
    sim_clock_note_read();
    return base_count + (sim_now_ns() - base_ns) * MXC_RTC_SUBSECOND_HZ / NS_PER_SECOND;
}

void alarm_fired(void *) {
    alarm_timer = 0;
    flags |= MXC_RTC_INT_FL_SHORT;
    if (enabled & MXC_RTC_INT_EN_SHORT) {
        sim_irq_raise(RTC_IRQn);
    }
}

void disarm() {
    if (alarm_timer) {
        sim_timer_cancel(alarm_timer);
        alarm_timer = 0;
    }
}

void arm() {
    disarm();
    if (!running || !(enabled & MXC_RTC_INT_EN_SHORT)) {
        return;
    }
    uint64_t counts = alarm_count > base_count ? alarm_count - base_count : 0;
    uint64_t when = base_ns + (counts * NS_PER_SECOND + MXC_RTC_SUBSECOND_HZ - 1) / MXC_RTC_SUBSECOND_HZ;
    alarm_timer = sim_timer_at(when, alarm_fired, nullptr);
}

}  // namespace

int MXC_RTC_Init(uint32_t seconds, uint16_t subseconds) {
    disarm();
    running = false;
    base_count = (uint64_t{seconds} << 12) | (subseconds & 0xFFFu);
    flags = 0;
    return E_NO_ERROR;
}

int MXC_RTC_Start() {
    if (!running) {
        base_ns = sim_now_ns();
        running = true;
        arm();
    }
    return E_NO_ERROR;
}

int MXC_RTC_Stop() {
    if (running) {
        base_count = count_now();
        running = false;
        disarm();
    }
    return E_NO_ERROR;
}

int MXC_RTC_GetTime(uint32_t *seconds, uint32_t *subseconds) {
    uint64_t count = count_now();
    if (seconds) {
        *seconds = uint32_t(count >> 12);
    }
    if (subseconds) {
        *subseconds = uint32_t(count & 0xFFF);
    }
    return E_NO_ERROR;
}

int MXC_RTC_GetSeconds(uint32_t *seconds) { return MXC_RTC_GetTime(seconds, nullptr); }
int MXC_RTC_GetSubSeconds(uint32_t *subseconds) { return MXC_RTC_GetTime(nullptr, subseconds); }
uint32_t MXC_RTC_GetFlags() { return flags; }

int MXC_RTC_ClearFlags(uint32_t mask) {
    flags &= ~mask;
    return E_NO_ERROR;
}

int MXC_RTC_SetSubsecondAlarm(uint32_t value) {
    if (enabled & MXC_RTC_INT_EN_SHORT) {
        return E_BUSY;
    }
    uint32_t counts = 0u - value;
    alarm_count = count_now() + (counts ? counts : uint64_t{1} << 32);
    return E_NO_ERROR;
}

int MXC_RTC_EnableInt(uint32_t mask) {
    enabled |= mask;
    arm();
    return E_NO_ERROR;
}

int MXC_RTC_DisableInt(uint32_t mask) {
    enabled &= ~mask;
    if (mask & MXC_RTC_INT_EN_SHORT) {
        disarm();
    }
    return E_NO_ERROR;
}
