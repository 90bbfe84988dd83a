// The os module's operations for the run loop: the current directory at the
// start of every run, and the one a program asked for with the next code file.
#include "shared-module/os/__init__.h"

#include "extmod/vfs.h"
#include "py/nlr.h"

bool common_hal_os_chdir(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_vfs_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}
