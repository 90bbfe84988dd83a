// The bytecode verifier: proves a function block safe to run before anything
// runs it. The loader of compiled module files runs it on every file, so a
// damaged or crafted file is refused instead of run; host builds also run it
// on everything the compiler makes.
//
// It walks every path of a raw code's opcodes from the first one, tracking
// the value-stack depth, the open exception blocks and the kind of value in
// every stack slot and local (null, object, cell, exception, the collection a
// comprehension fills, the words of a stack iterator, the reason slot of a
// finally handler), and follows exceptions, returns and unwinding jumps into
// the handlers the interpreter would run. It checks that every instruction
// lies inside the code and starts on an instruction boundary, every jump
// lands on one, paths that merge arrive with the same depth and blocks, the
// stack (with the hidden word of each reason slot) never goes below zero nor
// into the locals, the exception blocks stay within n_exc_stack, every path
// ends in a return, raise or jump, every qstr, constant, child and local
// index is inside its table, and every opcode gets the kinds it trusts: a
// cell for the cell operations and for a closure, an iterator for FOR_ITER, a
// list, dict or set for STORE_COMP, an exception or reason slot for
// END_FINALLY and WITH_CLEANUP, an object wherever null would be read, and
// yields only in generators. Children are verified too, each knowing how many
// cells its parent closes over.
#pragma once

#include "py/bc.h"
#include "py/print.h"

// Null when the raw code and its children pass, else a static text saying
// what failed; *offset (if given) gets the opcode offset concerned. Its work
// arrays come from the collected heap: MemoryError when they do not fit.
const char *gk_bytecode_verify(const gk_raw_code_t *rc, const gk_module_constants_t *constants,
                               size_t *offset = nullptr);
