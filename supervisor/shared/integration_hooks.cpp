// Bodies of the integration points while their parts are not wired in (see
// integration_hooks.h for the model they give the run loop together).
#include "supervisor/shared/integration_hooks.h"

#include <cerrno>

#include "py/objexcept.h"

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"


void shared_module_atexit_execute(pyexec_result_t *) {}
void atexit_reset() {}
void reset_all_pins() {}
void reset_board_buses() {}

void common_hal_mcu_processor_get_uid(uint8_t *raw_id) {
    uint8_t usn[MXC_SYS_USN_LEN];
    MXC_SYS_GetUSN(usn, nullptr);
    for (int i = 0; i < 12; ++i) {
        raw_id[i] = usn[i];
    }
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }
void common_hal_mcu_disable_interrupts() { __disable_irq(); }
void common_hal_mcu_enable_interrupts() { __enable_irq(); }

