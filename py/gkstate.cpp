// The one record of interpreter state. It lives in zero-initialised storage,
// so every field starts as null, 0 or false before the first run.
#include "py/gkstate.h"

gk_state_ctx_t gk_state_ctx;
