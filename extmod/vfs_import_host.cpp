// The import stat layer of the host runner: paths name host files and
// directories, relative ones from the current directory, as the board's
// drive answers for its own paths. A path that cannot be examined is absent.
#include "extmod/vfs_import.h"

#include <sys/stat.h>

#include "py/objmodule.h"

gk_import_stat_t gk_vfs_import_stat(const char *path) {
    struct stat st;
    if (path[0] == '\0' || stat(path, &st) != 0) {
        return GK_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return GK_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? GK_IMPORT_STAT_FILE : GK_IMPORT_STAT_NO_EXIST;
}
