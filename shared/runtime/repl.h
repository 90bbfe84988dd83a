// Helpers of the interactive prompt: whether an entry needs more lines, and
// completion of the dotted name before the cursor.
#pragma once

#include <cstddef>

#include "py/print.h"

// Whether the entry `input` (NUL-terminated) is incomplete: an open triple-
// quoted string, an open bracket, a trailing backslash, or a compound
// statement not yet ended by an empty line.
bool gk_repl_continue_with_input(const char *input);

// Completes the name at the end of str[0, len). Returns the number of bytes
// that all candidates share beyond what is typed, with *compl_str pointing at
// them; 0 when there is nothing to add; size_t(-1) after listing several
// candidates on `print` (the caller then shows its line again).
size_t gk_repl_autocomplete(const char *str, size_t len, const gk_print_t *print, const char **compl_str);
