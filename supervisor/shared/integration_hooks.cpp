// Bodies of the integration points while their parts are not wired in (see
// integration_hooks.h for the model they give the run loop together).
#include "supervisor/shared/integration_hooks.h"

#include <cerrno>

#include "py/objexcept.h"

#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

void kr_vfs_unmount_heap_mounts() {}

void shared_module_atexit_execute(pyexec_result_t *) {}
void atexit_reset() {}
