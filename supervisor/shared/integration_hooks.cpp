// Bodies of the integration points while their parts are not wired in (see
// integration_hooks.h for the model they give the run loop together).
#include "supervisor/shared/integration_hooks.h"

#include <cerrno>

#include "py/objexcept.h"

#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

