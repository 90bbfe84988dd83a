// Reading a password from the console.
#pragma once

#include "py/obj.h"

// Writes `prompt` (a str) to `stream`'s write method, or to the console when
// `stream` is None, then reads console characters without echo until
// carriage return, and returns the text typed as a str. Ctrl-C raises
// KeyboardInterrupt, Ctrl-D with nothing typed EOFError; backspace removes
// the last character typed.
gk_obj_t shared_module_getpass_getpass(gk_obj_t prompt, gk_obj_t stream);
