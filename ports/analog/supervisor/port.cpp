// The port layer of the simulated MAX32690 board.
//
// Everything that touches the chip goes through the vendor-library stand-in
// (ports/analog/chip/), as it does on the board: the RTC gives the ticks and
// the wake-up alarm, the status LED is a DigitalInOut on its pin, the TRNG is
// set up at start. What a host process must do differently is asked of the simulator
// directly: where the RAM and the machine stack are, idling until an
// interrupt and stopping for good.
//
// Memory: the RAM image keeps the board's map (port heap from 0x200090F0 to
// 0x200F9C00, saved word in its first word, the stack region above it); the
// machine stack itself is the simulator's larger host stack (sim/board.h).
#include "supervisor/port.h"

#include <initializer_list>

#include "ports/analog/boards/max32690evkit/board.h"
#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "ports/analog/chip/mxc_gpio.h"
#include "ports/analog/chip/mxc_rtc.h"
#include "ports/analog/chip/mxc_trng.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/console.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "sim/trace.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr uint32_t ALARM_FLAGS = MXC_RTC_INT_FL_LONG | MXC_RTC_INT_FL_SHORT;
constexpr uint32_t RTC_COUNTS_PER_TICK = MXC_RTC_SUBSECOND_HZ / 1024;

uint32_t *ram_address(uint32_t board_address) {
    return reinterpret_cast<uint32_t *>(sim_memory().ram + (board_address - kr_board.memory.ram_base));
}

void RTC_IRQHandler() {
    uint32_t flags = MXC_RTC_GetFlags();
    for (uint32_t flag : {MXC_RTC_INT_FL_READY, MXC_RTC_INT_FL_LONG, MXC_RTC_INT_FL_SHORT}) {
        if (flags == flag) {
            MXC_RTC_ClearFlags(flag);
        }
    }
}

void TRNG_IRQHandler() { MXC_TRNG_Handler(); }

// The simulator's console line: input for the simulated computer to send over
// USB. The bytes wait in the console's receive buffer until it takes them.
void CONSOLE_IRQHandler() { sim_console_input_interrupt(); }

uint32_t led_shown = 0;
digitalio_digitalinout_obj_t status_led;
bool led_claimed = false;

}  // namespace

safe_mode_t port_init() {
    NVIC_SetVector(RTC_IRQn, RTC_IRQHandler);
    NVIC_SetVector(TRNG_IRQn, TRNG_IRQHandler);
    NVIC_SetVector(CONSOLE_IRQn, CONSOLE_IRQHandler);
    SysTick_Config(SystemCoreClock / 1000);
    if (MXC_GPIO_Init(MXC_GPIO_PORT_ALL) != E_NO_ERROR) {
        return SAFE_MODE_PROGRAMMATIC;
    }
    MXC_SYS_ClockSourceEnable(MXC_SYS_CLOCK_ERTCO);
    NVIC_EnableIRQ(RTC_IRQn);
    NVIC_EnableIRQ(USB_IRQn);
    NVIC_EnableIRQ(CONSOLE_IRQn);
    while (MXC_RTC_Init(0, 0) != E_NO_ERROR) {
    }
    MXC_RTC_DisableInt(MXC_RTC_INT_EN_SHORT);
    MXC_RTC_SetSubsecondAlarm(uint32_t(-int32_t(MXC_RTC_SUBSECOND_HZ)));
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
    while (MXC_RTC_Start() != E_NO_ERROR) {
    }
    MXC_TRNG_Init();
    return SAFE_MODE_NONE;
}

void reset_port() {}
void reset_cpu() { NVIC_SystemReset(); }
void reset_to_bootloader() { NVIC_SystemReset(); }

void port_halt() {
    __disable_irq();
    sim_halt("the processor stopped");
}

uint32_t *port_heap_get_bottom() { return ram_address(kr_board.memory.heap_bottom); }
uint32_t *port_heap_get_top() { return ram_address(kr_board.memory.heap_top); }
uint32_t *port_stack_get_limit() { return sim_memory().stack_limit; }
uint32_t *port_stack_get_top() { return sim_memory().stack_top; }

void port_set_saved_word(uint32_t value) { *port_heap_get_bottom() = value; }
uint32_t port_get_saved_word() { return *port_heap_get_bottom(); }

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint32_t seconds, subseconds;
    while (MXC_RTC_GetTime(&seconds, &subseconds) != E_NO_ERROR) {
    }
    if (subticks) {
        *subticks = uint8_t((subseconds % RTC_COUNTS_PER_TICK) * 8);
    }
    return uint64_t{seconds} * 1024 + subseconds / RTC_COUNTS_PER_TICK;
}

void port_enable_tick() {
    while (MXC_RTC_Start() == E_BUSY) {
    }
}

// The RTC is also the only time base and the wake-up alarm: stopping it when
// the last tick user lets go (the flash does so after every write) would
// freeze the clock and every delay, so it keeps running.
void port_disable_tick() {}

// The alarm counts 1/4096 s, four counts per tick. (Dividing the ticks by 1024
// first, as whole seconds, would turn every wake-up under a second into none.)
void port_interrupt_after_ticks(uint32_t ticks) {
    MXC_RTC_DisableInt(MXC_RTC_INT_EN_SHORT);
    uint32_t seconds, subseconds;
    MXC_RTC_GetTime(&seconds, &subseconds);
    uint32_t counts = ticks * RTC_COUNTS_PER_TICK;
    while (MXC_RTC_SetSubsecondAlarm(0u - (counts ? counts : 1)) != E_NO_ERROR) {
    }
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
}

void port_idle_until_interrupt() {
    if ((MXC_RTC_GetFlags() & ALARM_FLAGS) == ALARM_FLAGS) {
        return;
    }
    __disable_irq();
    bool pending = background_callback_pending();
    __DSB();
    __enable_irq();  // delivers what arrived meanwhile
    if (!pending && !background_callback_pending()) {
        sim_idle();
    }
}

bool port_boot_button_pressed() { return false; }
void port_gc_collect() {}
void port_boot_info() {}
// Background work runs at the interpreter's service points too, so running
// Python code passes virtual time as a busy loop on the board would.
void port_background_task() {
    sim_clock_note_read();
    sim_poll();
}

bool cpu_interrupt_active() { return (SCB->ICSR & SCB_ICSR_VECTACTIVE_Msk) != 0; }

void HardFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void MemManage_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void BusFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void UsageFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }

// Status LED on P2_12, lit when the pin is low, driven through a statically
// allocated DigitalInOut. While a program holds the pin, the LED is the
// program's and the supervisor leaves it alone. The simulator's trace records
// every change of the colour shown.
void port_status_led_init() {
    const kr_board_pin_t &led = kr_board.status_led;
    const mcu_pin_obj_t *pin = common_hal_board_find_pin(led.port, led.pin);
    if (led_claimed || !common_hal_mcu_pin_is_free(pin)) {
        return;
    }
    status_led.base.type = &digitalio_digitalinout_type;
    if (common_hal_digitalio_digitalinout_construct(&status_led, pin) != DIGITALINOUT_OK) {
        return;
    }
    common_hal_digitalio_digitalinout_switch_to_output(&status_led, led.active_low, DRIVE_MODE_PUSH_PULL);
    led_claimed = true;
}

void port_status_led_show(uint32_t rgb) {
    if (!led_claimed) {
        return;
    }
    common_hal_digitalio_digitalinout_set_value(&status_led, (rgb != 0) != kr_board.status_led.active_low);
    if (rgb != led_shown) {
        led_shown = rgb;
        sim_trace_hex("led", rgb, 6);
    }
}

void port_status_led_deinit() {
    if (!led_claimed) {
        return;
    }
    common_hal_digitalio_digitalinout_deinit(&status_led);
    led_claimed = false;
    if (led_shown != 0) {
        led_shown = 0;
        sim_trace_hex("led", 0, 6);
    }
}

// Port serial hooks: empty on this board, whose console is the USB serial
// channel alone. Asking for input is still a poll point of the simulator, so a
// loop that only polls the console keeps the simulated board going. With no
// channel behind it the hook reports no connection, so the console counts as
// connected exactly while the computer has the USB serial port open.
void port_serial_early_init() {}
void port_serial_init() {}
bool port_serial_connected() { return false; }
char port_serial_read() { return char(0xFF); }

uint32_t port_serial_bytes_available() {
    sim_poll();
    sim_clock_note_read();
    return 0;
}

void port_serial_write_substring(const char *, uint32_t) {}

// The host C library's assertion entry, into the firmware's own.
extern "C" [[noreturn]] void __assert_func(const char *file, int line, const char *func, const char *expr);
extern "C" [[noreturn]] void __assert_fail(const char *expr, const char *file, unsigned int line,
                                           const char *func) noexcept {
    __assert_func(file, int(line), func, expr);
}
