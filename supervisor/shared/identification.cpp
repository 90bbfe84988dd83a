// The identification line; see identification.h.
#include "supervisor/shared/identification.h"

#include "ports/analog/boards/max32690evkit/board.h"

#ifndef KORVANE_VERSION
// Has to be a string literal, as does the build date: kr_write_identification joins both to their
// neighbours at compile time.
#define KORVANE_VERSION "0.0.0"
#endif
#ifndef KORVANE_BUILD_DATE
#define KORVANE_BUILD_DATE "1970-01-01"
#endif

const char kr_firmware_version[] = KORVANE_VERSION;

void kr_write_identification(void (*write)(const char *text)) {
    write("Tillwick Korvane " KORVANE_VERSION " on " KORVANE_BUILD_DATE "; ");
    // Board and chip names are members of kr_board, not literals, so each needs its own write.
    write(kr_board.board_name);
    write(" with ");
    write(kr_board.chip_name);
}
