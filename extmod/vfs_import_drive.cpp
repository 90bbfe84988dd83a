// The import stat layer and source reader of the board: paths name files and
// folders on the mounted volumes (the internal drive at "/"), relative ones
// from the root, the current directory of every run. A path that cannot be
// examined is absent; a source or compiled file is read whole into one heap
// block that the lexer or the reader frees when it is done.
#include "extmod/vfs_import.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "supervisor/shared/filesystem.h"

gk_import_stat_t gk_vfs_import_stat(const char *path) {
    const char *inner = nullptr;
    fs_user_mount_t *volume = path[0] ? filesystem_for_path(path, &inner) : nullptr;
    if (volume == nullptr || volume->fatfs.fs_type == 0) {
        return GK_IMPORT_STAT_NO_EXIST;
    }
    FILINFO info;
    if (f_stat(&volume->fatfs, inner, &info) != FR_OK) {
        return GK_IMPORT_STAT_NO_EXIST;
    }
    return (info.fattrib & AM_DIR) ? GK_IMPORT_STAT_DIR : GK_IMPORT_STAT_FILE;
}

namespace {

// The whole file in one heap block of its size plus one byte (so an empty
// file still owns a block); OSError with the file's errno when it cannot be
// opened or read.
char *read_whole_file(qstr filename, size_t *size_out) {
    const char *path = qstr_str(filename);
    const char *inner = nullptr;
    fs_user_mount_t *volume = filesystem_for_path(path, &inner);
    if (volume == nullptr || volume->fatfs.fs_type == 0) {
        gk_raise_OSError(GK_ENOENT);
    }
    FIL file;
    FRESULT result = f_open(&volume->fatfs, &file, inner, FA_READ);
    if (result != FR_OK) {
        gk_raise_OSError(fresult_to_errno(result));
    }
    size_t size = f_size(&file);
    char *text = static_cast<char *>(m_malloc_maybe(size + 1));
    if (text == nullptr) {
        f_close(&file);
        m_malloc_fail(size + 1);
    }
    UINT done = 0;
    result = f_read(&file, text, UINT(size), &done);
    f_close(&file);
    if (result != FR_OK || done != size) {
        m_free(text);
        gk_raise_OSError(result != FR_OK ? fresult_to_errno(result) : GK_EIO);
    }
    *size_out = size;
    return text;
}

} // namespace

gk_lexer_t *kr_lexer_new_from_file(qstr filename) {
    size_t size;
    char *text = read_whole_file(filename, &size);
    return gk_lexer_new_from_str_len(filename, text, size, size + 1);
}

void kr_reader_new_file(gk_reader_t *reader, qstr filename) {
    size_t size;
    char *data = read_whole_file(filename, &size);
    gk_reader_new_mem(reader, reinterpret_cast<const uint8_t *>(data), size, size + 1);
}
