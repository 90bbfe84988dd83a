// The scripted timeline: what happens to the board, and when.
//
// A timeline file has one event per line, "<time in ms> <kind> [arguments]",
// times counted from power-on on the simulated clock (they go on across
// resets), in non-decreasing order; '#' starts a comment. Built-in kinds:
//   bytes "<text>"     console input; escapes \r \n \t \\ \" \xHH
//   reset              press the reset button
//   power-cycle        remove and restore power (the saved word is lost)
//   quit               leave the simulator (status 0)
//   fault <segv|ill|fpe|stack>  a processor fault (stack: run into the guard page)
//   safe-mode <reason number>   the firmware enters safe mode with that reason
// Later device models add kinds of their own (host drive writes, DTR, parts:
// sim/parts.h, ...) with sim_timeline_register before the timeline is loaded.
#pragma once

#include <cstddef>
#include <string>

// `arguments` is the rest of the line after the kind (may be empty). Runs on
// the firmware thread at the event's time.
using sim_timeline_handler = void (*)(const char *arguments);
// Checks an event's arguments when the timeline loads: empty, or what is
// wrong with them (the load then fails, naming the line).
using sim_timeline_check = std::string (*)(const char *arguments);
void sim_timeline_register(const char *kind, sim_timeline_handler handler, sim_timeline_check check = nullptr);

// Loads and schedules events from index `first` on (events before it ran in an
// earlier image). Reports a malformed file on stderr and ends the simulator.
void sim_timeline_load(const char *path, size_t first);
// Index of the next event that has not run (carried across a reset).
size_t sim_timeline_position();

// A quoted argument ("text" with the escapes \r \n \t \\ \" \xHH) at `text`,
// after any spaces, appended to `out`; `text` moves past it and the spaces
// after it. Returns empty, or what is wrong (naming the escapes).
std::string sim_timeline_quoted(const char *&text, std::string &out);
// Empty when `arguments` are exactly `count` quoted texts, else what is wrong
// (a check for sim_timeline_register).
std::string sim_timeline_check_texts(const char *arguments, int count);
// The same as a yes or no, for a text checked already.
bool sim_timeline_unquote(const char *text, std::string &out);
