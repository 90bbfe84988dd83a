// What the interpreter core asks of the board, answered for host tools that
// run the core on its own (the gorsk runner, the gkc compiler, the fuzz
// targets): output goes to stdout unless the tool redirects it, and a
// condition that would send the board into safe mode ends the tool with a
// message. The outer heap is the tool's choice: fixed_heap.cpp (none, so the
// collected heap is one fixed block) or the board's (gorsk). For the library
// modules, the board's tick counter is the host's monotonic clock counted
// from the tool's start (its power-up), a delay sleeps on it, and the random
// source is the host's. Console input is standard input; polled, the console
// is readable as standard input is and always writable.
#pragma once

#include <cstddef>

// Called just before every collection (the heap is then at its fullest), when
// set; gorsk samples its peak heap there.
extern void (*host_core_before_collect)();
// The tool's name, in the messages of fatal conditions.
extern const char *host_core_tool_name;
// Where the core's output goes, when set (stdout otherwise).
extern void (*host_core_output)(const char *str, size_t len);
// Run at the core's service points and during long computations, when set
// (through host_core_set_background, which tells the service points).
extern void (*host_core_background)();
void host_core_set_background(void (*background)());
