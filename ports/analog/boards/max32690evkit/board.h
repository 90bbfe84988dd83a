// The MAX32690 EvKit as data: its names, memory map, status LED and the
// firmware identification that the console and boot_out.txt show.
//
// Memory map (1 MiB of RAM at 0x20000000): initialised and zeroed data up to
// the port heap; the port heap up to the stack limit; the machine stack at the
// top. The saved word is the first word of the port heap.
#pragma once

#include <cstdint>

struct kr_board_memory_t {
    uint32_t ram_base;
    uint32_t ram_size;
    uint32_t heap_bottom;  // first byte of the port heap (the saved word)
    uint32_t heap_top;     // one past its last byte = the stack limit
    uint32_t stack_top;    // the initial stack pointer
};

struct kr_board_pin_t {
    uint8_t port;
    uint8_t pin;
    bool active_low;
};

struct kr_board_t {
    const char *board_name;
    const char *board_id;
    const char *chip_name;
    kr_board_memory_t memory;
    kr_board_pin_t status_led;
};

constexpr kr_board_t kr_board = {
    .board_name = "MAX32690 EvKit",
    .board_id = "max32690evkit",
    .chip_name = "max32690",
    .memory = {
        .ram_base = 0x20000000,
        .ram_size = 0x100000,
        .heap_bottom = 0x200090F0,
        .heap_top = 0x200F9C00,
        .stack_top = 0x20100000,
    },
    .status_led = {.port = 2, .pin = 12, .active_low = true},
};

// Stack: KORVANE_DEFAULT_STACK_SIZE plus KORVANE_EXCEPTION_STACK_SIZE. The
// interpreter's depth check stops recursion at the first; the second is the
// headroom that the deepest native path between two checks, with the raise
// at its end, runs in (measured in the Cortex-M4F image with the limit moved
// across a recursion's cycle: at most 1,248 bytes past it, a property and
// __getattr__ calling each other).
constexpr uint32_t KORVANE_DEFAULT_STACK_SIZE = 0x5C00;
constexpr uint32_t KORVANE_EXCEPTION_STACK_SIZE = 2048;

static_assert(kr_board.memory.heap_top - kr_board.memory.heap_bottom == 985872);
static_assert(kr_board.memory.stack_top - kr_board.memory.heap_top ==
              KORVANE_DEFAULT_STACK_SIZE + KORVANE_EXCEPTION_STACK_SIZE);
static_assert(kr_board.memory.ram_base + kr_board.memory.ram_size == kr_board.memory.stack_top);
static_assert(kr_board.memory.heap_bottom % 16 == 0);
