// `import board`: the module is the board's constant table.
#include "shared-bindings/board/__init__.h"

#include "py/objmodule.h"

GK_DEFINE_BUILTIN_MODULE(board, board_module_globals);
