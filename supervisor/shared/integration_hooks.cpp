// Bodies of the integration points while their parts are not wired in (see
// integration_hooks.h for the model they give the run loop together).
#include "supervisor/shared/integration_hooks.h"

#include <cerrno>

#include "py/objexcept.h"

#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

void kr_vfs_unmount_heap_mounts() {}
void common_hal_os_chdir(const char *) {}

void supervisor_status_bar_init() {}
void supervisor_status_bar_suspend() {}
void supervisor_status_bar_resume() {}
void supervisor_status_bar_request_update(bool) {}

settings_err_t settings_get_int(const char *, int32_t *) { return SETTINGS_ERR_NOT_FOUND; }
void shared_module_atexit_execute(pyexec_result_t *) {}
void atexit_reset() {}
