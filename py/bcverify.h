// The bytecode verifier: a debug tool that proves a function block safe to
// run before anything runs it.
//
// It walks every path of a raw code's opcodes from the first one, tracking the
// value-stack depth and the number of open exception blocks, and checks that
// every instruction lies inside the code and starts on an instruction
// boundary, every jump lands on one, every path that merges arrives with the
// same depth, the depth never goes below zero nor above the stack part of
// n_state, the exception blocks stay within n_exc_stack, every path ends in a
// return, raise or jump, and every qstr, constant, child and local index is
// inside its table. Children are verified too.
#pragma once

#include "py/bc.h"
#include "py/print.h"

// Null when the raw code and its children pass, else a static text saying
// what failed; *offset (if given) gets the opcode offset concerned. Its work
// arrays come from the collected heap: MemoryError when they do not fit.
const char *gk_bytecode_verify(const gk_raw_code_t *rc, const gk_module_constants_t *constants,
                               size_t *offset = nullptr);
