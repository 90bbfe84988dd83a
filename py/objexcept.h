// Exception objects, the built-in exception hierarchy and the raise helpers.
//
// An exception record holds its argument tuple, a traceback record of
// (file qstr, line, block qstr) triples appended as it travels outward (the
// first triple is the innermost frame), and the cause/context chain. Creating
// an exception never raises MemoryError: when the heap is exhausted the
// pre-built emergency records in the VM state stand in, and arguments or
// traceback entries that cannot be stored are dropped. Every gk_raise_* helper
// builds an exception and leaves through nlr_raise; none returns.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/print.h"

struct gk_obj_tuple_t;

struct gk_obj_traceback_t {
    gk_obj_base_t base;
    uint16_t alloc;  // capacity, in words
    uint16_t len;    // words in use, a multiple of 3
    size_t *data;
};

struct gk_obj_exception_t {
    gk_obj_base_t base;
    gk_obj_tuple_t *args;
    gk_obj_traceback_t *traceback;
    gk_obj_t cause;    // null when unset
    gk_obj_t context;  // null when unset
    bool suppress_context;
    bool marked;  // being printed as part of a chain
};

extern const gk_obj_type_t gk_type_traceback;
extern const gk_obj_traceback_t gk_const_empty_traceback_obj;

// The hierarchy.
extern const gk_obj_type_t gk_type_BaseException;
extern const gk_obj_type_t gk_type_SystemExit;
extern const gk_obj_type_t gk_type_KeyboardInterrupt;
extern const gk_obj_type_t gk_type_ReloadException;
extern const gk_obj_type_t gk_type_GeneratorExit;
extern const gk_obj_type_t gk_type_Exception;
extern const gk_obj_type_t gk_type_StopIteration;
extern const gk_obj_type_t gk_type_StopAsyncIteration;
extern const gk_obj_type_t gk_type_ArithmeticError;
extern const gk_obj_type_t gk_type_OverflowError;
extern const gk_obj_type_t gk_type_ZeroDivisionError;
extern const gk_obj_type_t gk_type_AssertionError;
extern const gk_obj_type_t gk_type_AttributeError;
extern const gk_obj_type_t gk_type_EOFError;
extern const gk_obj_type_t gk_type_ImportError;
extern const gk_obj_type_t gk_type_LookupError;
extern const gk_obj_type_t gk_type_IndexError;
extern const gk_obj_type_t gk_type_KeyError;
extern const gk_obj_type_t gk_type_MemoryError;
extern const gk_obj_type_t gk_type_NameError;
extern const gk_obj_type_t gk_type_OSError;
extern const gk_obj_type_t gk_type_TimeoutError;
extern const gk_obj_type_t gk_type_ConnectionError;
extern const gk_obj_type_t gk_type_BrokenPipeError;
extern const gk_obj_type_t gk_type_RuntimeError;
extern const gk_obj_type_t gk_type_NotImplementedError;
extern const gk_obj_type_t gk_type_SyntaxError;
extern const gk_obj_type_t gk_type_IndentationError;
extern const gk_obj_type_t gk_type_TypeError;
extern const gk_obj_type_t gk_type_ValueError;
extern const gk_obj_type_t gk_type_UnicodeError;
extern const gk_obj_type_t gk_type_Warning;
extern const gk_obj_type_t gk_type_FutureWarning;

// The slots every exception type shares (library modules define further
// exception types with these and a parent from the hierarchy).
gk_obj_t gk_obj_exception_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args);
void gk_obj_exception_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind);
void gk_obj_exception_attr(gk_obj_t self, qstr attr, gk_obj_t *dest);
// A store into an instance of a program's exception class: for the
// exception's own attributes (__cause__, __context__, __suppress_context__,
// __traceback__) checks the value as the native store does (TypeError) and
// keeps it in the native record, returning true; false for any other name.
bool gk_obj_exception_store_own_attr(gk_obj_t self, qstr attr, gk_obj_t value);

// Construction; `type` must be a built-in exception type.
gk_obj_t gk_obj_new_exception(const gk_obj_type_t *type);
gk_obj_t gk_obj_new_exception_args(const gk_obj_type_t *type, size_t n_args, const gk_obj_t *args);
gk_obj_t gk_obj_new_exception_arg1(const gk_obj_type_t *type, gk_obj_t arg);
gk_obj_t gk_obj_new_exception_msg(const gk_obj_type_t *type, gk_rom_error_text_t msg);
gk_obj_t gk_obj_new_exception_msg_varg(const gk_obj_type_t *type, gk_rom_error_text_t fmt, ...);
gk_obj_t gk_obj_new_exception_msg_vlist(const gk_obj_type_t *type, gk_rom_error_text_t fmt, va_list args);

bool gk_obj_is_exception_type(gk_obj_t o);
bool gk_obj_is_exception_instance(gk_obj_t o);
bool gk_obj_is_native_exception_instance(gk_obj_t o);
gk_obj_exception_t *gk_obj_exception_get_native(gk_obj_t exc);
gk_obj_t gk_obj_exception_get_value(gk_obj_t exc);
// True if `exc` (an exception instance, or a class) is `exc_type` or derives from it.
bool gk_obj_exception_match(gk_obj_t exc, const gk_obj_type_t *exc_type);
void gk_obj_exception_clear_traceback(gk_obj_t exc);
void gk_obj_exception_initialize0(gk_obj_exception_t *exc, const gk_obj_type_t *type);
void gk_obj_exception_add_traceback(gk_obj_t exc, qstr file, size_t line, qstr block);
void gk_obj_exception_get_traceback(gk_obj_t exc, size_t *n, size_t **values);

// Raise helpers.
[[noreturn]] void gk_raise_msg(const gk_obj_type_t *type, gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_msg_varg(const gk_obj_type_t *type, gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_msg_vlist(const gk_obj_type_t *type, gk_rom_error_text_t fmt, va_list args);
[[noreturn]] void gk_raise_msg_str(const gk_obj_type_t *type, const char *msg);
[[noreturn]] void gk_raise_ValueError(gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_TypeError(gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_AttributeError(gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_RuntimeError(gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_IndexError(gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_NotImplementedError(gk_rom_error_text_t msg);
[[noreturn]] void gk_raise_TypeError_varg(gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_ValueError_varg(gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_RuntimeError_varg(gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_IndexError_varg(gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_NotImplementedError_varg(gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_OverflowError_varg(gk_rom_error_text_t fmt, ...);
[[noreturn]] void gk_raise_type_arg(const gk_obj_type_t *type, gk_obj_t arg);
[[noreturn]] void gk_raise_StopIteration(gk_obj_t arg);
[[noreturn]] void gk_raise_OSError(int errno_);
[[noreturn]] void gk_raise_OSError_errno_str(int errno_, gk_obj_t str);
[[noreturn]] void gk_raise_ZeroDivisionError();
[[noreturn]] void gk_raise_recursion_depth();
[[noreturn]] void gk_raise_TypeError_int_conversion(gk_obj_t arg);
// The operand of a raise statement, made into an exception instance (a new
// TypeError when it is not one; returned, not raised).
gk_obj_t gk_make_raise_obj(gk_obj_t o);

// Interrupts: store the pre-built KeyboardInterrupt as the pending exception.
void gk_sched_keyboard_interrupt();
// Start of every interpreter run: the pre-built exceptions get no arguments
// and cleared tracebacks.
void gk_exceptions_init();
