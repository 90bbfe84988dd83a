// The program requested for the next run (supervisor.set_next_code_file): one
// outer-heap block holding the record and, right after it, the file name and
// the working directory, each NUL-terminated.
#pragma once

#include <cstdint>

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 1,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 2,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 4,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 8,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 16,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 32,
};

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // or null
    const char *filename;           // may be empty
};

extern supervisor_next_code_info_t *next_code_configuration;
