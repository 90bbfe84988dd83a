// Bodies of the integration points while their parts are not wired in (see
// integration_hooks.h for the model they give the run loop together).
#include "supervisor/shared/integration_hooks.h"

#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/mxc_device.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
int pyexec_file(const char *, pyexec_result_t *result) {
    result->return_code = PYEXEC_NORMAL_EXIT;
    return PYEXEC_NORMAL_EXIT;
}

// Until the prompt exists the REPL stage says so and waits for Ctrl-D, which
// asks for a soft reboot as the prompt's Ctrl-D does.
int pyexec_friendly_repl() {
    serial_write("\r\nThe Python prompt is not available in this build. Press CTRL-D to reload.\r\n");
    for (;;) {
        // Background work first, then the check, then the idle: work done by
        // the callbacks (the USB task receiving a byte) is seen before idling.
        for (;;) {
            background_callback_run_all();
            gk_handle_pending_callbacks_and_exceptions();
            if (serial_bytes_available()) {
                break;
            }
            port_idle_until_interrupt();
        }
        if (serial_read() == 4) {
            return PYEXEC_FORCED_EXIT;
        }
    }
}
int pyexec_raw_repl() { return pyexec_friendly_repl(); }
void readline_init0() {}

void gk_handle_pending_callbacks_and_exceptions() {}
void kr_schedule_reload_exception() {}

gk_import_stat_t gk_vfs_import_stat(const char *) { return GK_IMPORT_STAT_NO_EXIST; }
void kr_vfs_unmount_heap_mounts() {}
void common_hal_os_chdir(const char *) {}

int kr_interrupt_char() { return -1; }
void kr_schedule_keyboard_interrupt() {}

void supervisor_status_bar_init() {}
void supervisor_status_bar_suspend() {}
void supervisor_status_bar_resume() {}
void supervisor_status_bar_request_update(bool) {}

settings_err_t settings_get_int(const char *, int32_t *) { return SETTINGS_ERR_NOT_FOUND; }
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

