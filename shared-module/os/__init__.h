// The os module's operations that the run loop uses outside Python code.
#pragma once

// Makes `path` the current directory, as os.chdir does; false (and nothing
// raised) when it cannot, so the run loop may call it without a handler.
bool common_hal_os_chdir(const char *path);
