// What the importer and the script runner ask of the file system: what a path
// names, and a lexer over a source file. The board answers from its mounted
// volumes (vfs_import_drive.cpp), the host runner from host directories.
#pragma once

#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/reader.h"

gk_import_stat_t gk_vfs_import_stat(const char *path);
// The lexer over a whole source file; OSError when it cannot be opened or read.
gk_lexer_t *kr_lexer_new_from_file(qstr filename);
// A reader over a whole file (a compiled module); OSError as above.
void kr_reader_new_file(gk_reader_t *reader, qstr filename);
