// Core-peripheral calls of the Cortex-M4 as the port uses them: interrupt
// numbers, the interrupt controller, PRIMASK, the system control block's
// interrupt control register, SysTick and the system reset.
//
// On the board these are the CMSIS core functions; on the simulated board the
// chip model implements them over the simulator's interrupt controller
// (model/core.cpp), SCB->ICSR is a variable the simulator keeps up to date
// while a handler runs, and a reset request written to SCB->AIRCR resets the
// simulated board.
#pragma once

#include <cstdint>

#include "ports/analog/chip/mxc_register.h"

enum IRQn_Type : int {
    USB_IRQn = 2,
    RTC_IRQn = 3,
    TRNG_IRQn = 4,
    UART0_IRQn = 14,
    UART1_IRQn = 15,
    UART2_IRQn = 34,
    UART3_IRQn = 88,
    // The simulator's direct console bridge (no such line on the chip).
    CONSOLE_IRQn = 31,
};

struct SCB_Type {
    volatile uint32_t ICSR;
    volatile uint32_t VTOR;
    // Application interrupt and reset control: writes need the key in the top
    // half; reads give the inverted key there.
    mxc_reg32_t AIRCR;
};
#if defined(KORVANE_HOST)
extern SCB_Type chip_scb;
#define SCB (&chip_scb)
#else
#define SCB ((SCB_Type *)0xE000ED04u)
#endif
constexpr uint32_t SCB_ICSR_VECTACTIVE_Msk = 0x1FFu;
constexpr uint32_t SCB_AIRCR_VECTKEY_Pos = 16;
constexpr uint32_t SCB_AIRCR_VECTKEY_Msk = 0xFFFFu << SCB_AIRCR_VECTKEY_Pos;
constexpr uint32_t SCB_AIRCR_VECTKEY = 0x05FAu;
constexpr uint32_t SCB_AIRCR_VECTKEYSTAT = 0xFA05u;
constexpr uint32_t SCB_AIRCR_PRIGROUP_Msk = 7u << 8;
constexpr uint32_t SCB_AIRCR_SYSRESETREQ_Msk = 1u << 2;

extern uint32_t SystemCoreClock;
// Starts the core timer with a reload value of `ticks` core clocks; 0 on success.
uint32_t SysTick_Config(uint32_t ticks);
void NVIC_SetPriority(IRQn_Type irq, uint32_t priority);
void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_DisableIRQ(IRQn_Type irq);
void NVIC_ClearPendingIRQ(IRQn_Type irq);
// Places a handler in the (RAM) vector table.
void NVIC_SetVector(IRQn_Type irq, void (*handler)());
[[noreturn]] void NVIC_SystemReset();

void __disable_irq();
void __enable_irq();
uint32_t __get_PRIMASK();
void __DSB();
void __DMB();

// Fault handlers of the port; the simulator calls them for the host signals
// that stand for the processor's faults.
void HardFault_Handler();
void MemManage_Handler();
void BusFault_Handler();
void UsageFault_Handler();
