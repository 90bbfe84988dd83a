// The status bar: a terminal-title escape sequence that tells the person at
// the console what the board is doing,
//   ESC "]0;" "🐍" <status> " | " <version> ESC "\"
// where the status is the running file, "<line>@<file> <exception>" after a
// program that ended with an uncaught exception, or "Done". It goes to the
// console only while supervisor.status_bar.console is true and a terminal is
// connected. While suspended (boot.py, the raw REPL) nothing is sent; an
// update asked for then is sent on resume.
//
// Updates run on the main thread: request_update queues a background
// callback, which updates only when a forced update is owed (a terminal
// connected, the workflow started, a suspended update); update sends at once.
// Control bytes in file and exception names are dropped from the title, so a
// name cannot end the escape sequence and smuggle commands to the terminal.
#pragma once

void supervisor_status_bar_init();
void supervisor_status_bar_suspend();
// Ends the suspension and sends what was owed meanwhile.
void supervisor_status_bar_resume();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_update();
// Sends an empty title (unless suspended).
void supervisor_status_bar_clear();

// Provided by the run loop: the one-line status, in pieces through `write`.
void supervisor_execution_status(void (*write)(const char *text));
