// Controls of the flash model that only the simulator and tests use.
//
// The flash is a 3 MiB byte array, either a file mapped shared (so whatever
// was erased or programmed is in the file the moment the call returns, and
// stays there when the process dies) or anonymous shared memory (tests; it is
// shared with a forked child, which is how a test plays a power cut).
//
// Faults: an erase or a program can be made to fail (the call reports an
// error and changes nothing), and power can be cut after a given number of
// further flash bytes erased or programmed: the operation in progress stops
// exactly there (an erase has set the bytes before the cut to 0xFF, a program
// has written the words before it) and the power-cut handler runs, which
// never returns (the simulator restarts the board; a test's child exits).
#pragma once

#include <cstddef>
#include <cstdint>

// Maps `path` (created erased, or extended with erased bytes, when shorter
// than the flash) or, for a null path, fresh erased shared memory. False when
// the file cannot be opened or mapped. A second attach replaces the first.
bool chip_flash_attach(const char *path);
// The whole flash array (MXC_FLASH_MEM_SIZE bytes), for inspection.
uint8_t *chip_flash_memory();

enum class chip_flash_op : uint8_t { erase, program };
// The `nth` next call of `op` from now (1 = the very next) fails, once.
void chip_flash_fail_nth(chip_flash_op op, uint32_t nth);
// Power goes away once `bytes` more bytes have been erased or programmed,
// before the operation that reaches the count returns (0 disarms). The handler must not return.
void chip_flash_power_cut_after(uint64_t bytes);
void chip_flash_set_power_cut_handler(void (*handler)());
// Bytes erased or programmed since attach (what chip_flash_power_cut_after counts).
uint64_t chip_flash_bytes_touched();
// Erases done on one page since attach.
uint32_t chip_flash_erase_count(uint32_t page);
// True once firmware has locked the controller for good (MXC_V_FLC_CTRL_LOCKED).
bool chip_flash_locked();
// Flushes of the two instruction caches since attach.
uint32_t chip_icc_flush_count();
