// Exception objects, the built-in hierarchy, raising and traceback printing.
//
// Every built-in exception type shares three slots (constructor, printer,
// attribute handler) and differs only in name and parent; the hierarchy is the
// chain of parent slots. A record holds its argument tuple, a traceback of
// (file, line, block) triples (innermost first) and its cause/context chain.
//
// Nothing here raises MemoryError. The constructor and the message builder use
// non-raising allocation and fall back to the emergency records of the VM
// state, to the empty tuple and to the empty traceback, so an exception can
// always be made and raised, even with the heap exhausted or locked during a
// collection; only detail (arguments, message, traceback entries) is lost.
#include "py/objexcept.h"

#include <cstring>

#include "py/gc.h"
#include "py/gkstate.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/translate/translate.h"

namespace {

void traceback_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_printf(print, "<%q object at %p>", GK_QSTR_traceback, GK_OBJ_TO_PTR(self));
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_traceback, GK_QSTR_traceback, GK_TYPE_FLAG_NONE, print, traceback_print);

const gk_obj_traceback_t gk_const_empty_traceback_obj = {{&gk_type_traceback}, 0, 0, nullptr};

// ---------------------------------------------------------------------------
// The hierarchy.

GK_DEFINE_CONST_OBJ_TYPE(gk_type_BaseException, GK_QSTR_BaseException, GK_TYPE_FLAG_NONE,
                         make_new, gk_obj_exception_make_new,
                         print, gk_obj_exception_print,
                         attr, gk_obj_exception_attr);

// The name's qstr is written out so the table generator sees it.
#define GK_DEFINE_EXCEPTION(exc_name, name_qstr, base_name) \
    GK_DEFINE_CONST_OBJ_TYPE(gk_type_##exc_name, name_qstr, GK_TYPE_FLAG_NONE, \
                             make_new, gk_obj_exception_make_new, \
                             print, gk_obj_exception_print, \
                             attr, gk_obj_exception_attr, \
                             parent, &gk_type_##base_name)

GK_DEFINE_EXCEPTION(SystemExit, GK_QSTR_SystemExit, BaseException);
GK_DEFINE_EXCEPTION(KeyboardInterrupt, GK_QSTR_KeyboardInterrupt, BaseException);
GK_DEFINE_EXCEPTION(ReloadException, GK_QSTR_ReloadException, BaseException);
GK_DEFINE_EXCEPTION(GeneratorExit, GK_QSTR_GeneratorExit, BaseException);
GK_DEFINE_EXCEPTION(Exception, GK_QSTR_Exception, BaseException);
GK_DEFINE_EXCEPTION(StopIteration, GK_QSTR_StopIteration, Exception);
GK_DEFINE_EXCEPTION(StopAsyncIteration, GK_QSTR_StopAsyncIteration, Exception);
GK_DEFINE_EXCEPTION(ArithmeticError, GK_QSTR_ArithmeticError, Exception);
GK_DEFINE_EXCEPTION(OverflowError, GK_QSTR_OverflowError, ArithmeticError);
GK_DEFINE_EXCEPTION(ZeroDivisionError, GK_QSTR_ZeroDivisionError, ArithmeticError);
GK_DEFINE_EXCEPTION(AssertionError, GK_QSTR_AssertionError, Exception);
GK_DEFINE_EXCEPTION(AttributeError, GK_QSTR_AttributeError, Exception);
GK_DEFINE_EXCEPTION(EOFError, GK_QSTR_EOFError, Exception);
GK_DEFINE_EXCEPTION(ImportError, GK_QSTR_ImportError, Exception);
GK_DEFINE_EXCEPTION(LookupError, GK_QSTR_LookupError, Exception);
GK_DEFINE_EXCEPTION(IndexError, GK_QSTR_IndexError, LookupError);
GK_DEFINE_EXCEPTION(KeyError, GK_QSTR_KeyError, LookupError);
GK_DEFINE_EXCEPTION(MemoryError, GK_QSTR_MemoryError, Exception);
GK_DEFINE_EXCEPTION(NameError, GK_QSTR_NameError, Exception);
GK_DEFINE_EXCEPTION(OSError, GK_QSTR_OSError, Exception);
GK_DEFINE_EXCEPTION(TimeoutError, GK_QSTR_TimeoutError, OSError);
GK_DEFINE_EXCEPTION(ConnectionError, GK_QSTR_ConnectionError, OSError);
GK_DEFINE_EXCEPTION(BrokenPipeError, GK_QSTR_BrokenPipeError, ConnectionError);
GK_DEFINE_EXCEPTION(RuntimeError, GK_QSTR_RuntimeError, Exception);
GK_DEFINE_EXCEPTION(NotImplementedError, GK_QSTR_NotImplementedError, RuntimeError);
GK_DEFINE_EXCEPTION(SyntaxError, GK_QSTR_SyntaxError, Exception);
GK_DEFINE_EXCEPTION(IndentationError, GK_QSTR_IndentationError, SyntaxError);
GK_DEFINE_EXCEPTION(TypeError, GK_QSTR_TypeError, Exception);
GK_DEFINE_EXCEPTION(ValueError, GK_QSTR_ValueError, Exception);
GK_DEFINE_EXCEPTION(UnicodeError, GK_QSTR_UnicodeError, ValueError);
GK_DEFINE_EXCEPTION(Warning, GK_QSTR_Warning, Exception);
GK_DEFINE_EXCEPTION(FutureWarning, GK_QSTR_FutureWarning, Warning);

// ---------------------------------------------------------------------------
// Records.

namespace {

inline bool is_native_exception_type(const gk_obj_type_t *type) {
    return GK_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           GK_OBJ_TYPE_GET_SLOT(type, make_new) == gk_obj_exception_make_new;
}

inline gk_obj_tuple_t *empty_tuple() {
    return reinterpret_cast<gk_obj_tuple_t *>(const_cast<gk_rom_obj_tuple0_t *>(&gk_const_empty_tuple_obj));
}

inline gk_obj_traceback_t *empty_traceback() {
    return const_cast<gk_obj_traceback_t *>(&gk_const_empty_traceback_obj);
}

// A tuple of the arguments, or the empty tuple when there are none or no
// memory for them.
gk_obj_tuple_t *args_tuple_maybe(size_t n_args, const gk_obj_t *args) {
    if (n_args == 0) {
        return empty_tuple();
    }
    if (n_args > (SIZE_MAX - sizeof(gk_obj_tuple_t)) / sizeof(gk_obj_t)) {
        return empty_tuple();
    }
    gk_obj_tuple_t *tuple =
        static_cast<gk_obj_tuple_t *>(m_malloc_maybe(sizeof(gk_obj_tuple_t) + n_args * sizeof(gk_obj_t)));
    if (tuple == nullptr) {
        return empty_tuple();
    }
    tuple->base.type = &gk_type_tuple;
    tuple->len = n_args;
    memcpy(tuple->items, args, n_args * sizeof(gk_obj_t));
    return tuple;
}

}  // namespace

gk_obj_t gk_obj_exception_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    gk_obj_exception_t *exc = nullptr;
    if (gc_alloc_possible()) {
        exc = static_cast<gk_obj_exception_t *>(m_malloc_maybe(sizeof(gk_obj_exception_t)));
    }
    if (exc == nullptr) {
        exc = &GK_STATE_VM(gk_emergency_exception_obj);
        exc->cause = GK_OBJ_NULL;
        exc->context = GK_OBJ_NULL;
        exc->suppress_context = false;
        exc->marked = false;
    }
    exc->base.type = type;
    exc->traceback = empty_traceback();
    exc->args = gc_alloc_possible() ? args_tuple_maybe(n_args, args) : empty_tuple();
    return GK_OBJ_FROM_PTR(exc);
}

void gk_obj_exception_initialize0(gk_obj_exception_t *exc, const gk_obj_type_t *type) {
    exc->base.type = type;
    exc->args = empty_tuple();
    exc->traceback = empty_traceback();
    exc->cause = GK_OBJ_NULL;
    exc->context = GK_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
}

bool gk_obj_is_exception_type(gk_obj_t o) {
    if (!gk_obj_is_exact_type(o, &gk_type_type)) {
        return false;
    }
    const gk_obj_type_t *type = gk_obj_as_type(o);
    return is_native_exception_type(type) || gk_obj_type_is_subclass(type, &gk_type_BaseException);
}

bool gk_obj_is_exception_instance(gk_obj_t o) {
    return gk_obj_is_exception_type(GK_OBJ_FROM_PTR(gk_obj_get_type(o)));
}

bool gk_obj_is_native_exception_instance(gk_obj_t o) {
    return is_native_exception_type(gk_obj_get_type(o));
}

gk_obj_exception_t *gk_obj_exception_get_native(gk_obj_t exc) {
    // Instances of user subclasses carry the native record as their native
    // sub-object (built from no arguments if it never was).
    gk_obj_t native = gk_obj_cast_to_native_base(exc, &gk_type_BaseException);
    if (native != GK_OBJ_NULL && native != exc) {
        if (!gk_obj_is_native_exception_instance(native)) {
            gk_obj_instance_t *inst = gk_obj_cast<gk_obj_instance_t>(exc);
            const gk_obj_type_t *base = &gk_type_Exception;
            native = GK_OBJ_TYPE_GET_SLOT(base, make_new)(base, 0, 0, nullptr);
            inst->subobj[0] = native;
        }
        return gk_obj_cast<gk_obj_exception_t>(native);
    }
    GK_ASSERT(gk_obj_is_native_exception_instance(exc));
    return gk_obj_cast<gk_obj_exception_t>(exc);
}

gk_obj_t gk_obj_exception_get_value(gk_obj_t exc) {
    gk_obj_exception_t *native = gk_obj_exception_get_native(exc);
    return native->args->len == 0 ? gk_const_none : native->args->items[0];
}

bool gk_obj_exception_match(gk_obj_t exc, const gk_obj_type_t *exc_type) {
    if (!gk_obj_is_exact_type(exc, &gk_type_type)) {
        exc = GK_OBJ_FROM_PTR(gk_obj_get_type(exc));
    }
    return gk_obj_type_is_subclass(gk_obj_as_type(exc), exc_type);
}

void gk_obj_exception_clear_traceback(gk_obj_t exc) {
    gk_obj_exception_t *native = gk_obj_exception_get_native(exc);
    native->traceback = empty_traceback();
    native->cause = GK_OBJ_NULL;
    native->context = GK_OBJ_NULL;
    native->suppress_context = false;
    native->marked = false;
}

void gk_obj_exception_add_traceback(gk_obj_t exc, qstr file, size_t line, qstr block) {
    gk_obj_exception_t *native = gk_obj_exception_get_native(exc);
    gk_obj_traceback_t *tb = native->traceback;
    if (tb == nullptr || tb == &gk_const_empty_traceback_obj) {
        tb = static_cast<gk_obj_traceback_t *>(m_malloc_maybe(sizeof(gk_obj_traceback_t)));
        if (tb == nullptr) {
            tb = &GK_STATE_VM(gk_emergency_traceback_obj);
        }
        tb->base.type = &gk_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        native->traceback = tb;
    }
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe_without_collect(3 * sizeof(size_t)));
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        if (tb->alloc > UINT16_MAX - 3) {
            return;  // the counts are 16 bits: drop further entries
        }
        size_t *data = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc += 3;
    }
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += 3;
}

void gk_obj_exception_get_traceback(gk_obj_t exc, size_t *n, size_t **values) {
    gk_obj_exception_t *native = gk_obj_exception_get_native(exc);
    if (native->traceback == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = native->traceback->len;
    *values = native->traceback->data;
}

// ---------------------------------------------------------------------------
// Messages.

namespace {

// A print sink into a heap buffer that grows while memory allows, always
// leaving room for the terminating zero. When it cannot grow it stops taking
// text and records that the message is incomplete: a message is given whole
// or not at all, never cut short.
struct growable_sink_t {
    bool incomplete;
    size_t capacity;
    size_t len;
    char *buf;
};

void growable_sink_strn(void *data, const char *str, size_t n) {
    growable_sink_t *sink = static_cast<growable_sink_t *>(data);
    if (sink->incomplete) {
        return;
    }
    if (sink->len + n >= sink->capacity) {
        size_t new_capacity = sink->capacity + n + 16;
        char *grown = static_cast<char *>(m_realloc_maybe(sink->buf, new_capacity, true));
        if (grown == nullptr) {
            sink->incomplete = true;
            return;
        }
        sink->buf = grown;
        sink->capacity = new_capacity;
    }
    memcpy(sink->buf + sink->len, str, n);
    sink->len += n;
}

inline void check_builtin_exception_type(const gk_obj_type_t *type) {
    GK_ASSERT(is_native_exception_type(type));
}

}  // namespace

gk_obj_t gk_obj_new_exception(const gk_obj_type_t *type) {
    check_builtin_exception_type(type);
    return gk_obj_exception_make_new(type, 0, 0, nullptr);
}

gk_obj_t gk_obj_new_exception_args(const gk_obj_type_t *type, size_t n_args, const gk_obj_t *args) {
    check_builtin_exception_type(type);
    return gk_obj_exception_make_new(type, n_args, 0, args);
}

gk_obj_t gk_obj_new_exception_arg1(const gk_obj_type_t *type, gk_obj_t arg) {
    return gk_obj_new_exception_args(type, 1, &arg);
}

gk_obj_t gk_obj_new_exception_msg(const gk_obj_type_t *type, gk_rom_error_text_t msg) {
    return gk_obj_new_exception_msg_varg(type, msg);
}

gk_obj_t gk_obj_new_exception_msg_varg(const gk_obj_type_t *type, gk_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    gk_obj_t exc = gk_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    return exc;
}

gk_obj_t gk_obj_new_exception_msg_vlist(const gk_obj_type_t *type, gk_rom_error_text_t fmt, va_list args) {
    check_builtin_exception_type(type);
    GK_ASSERT(fmt != nullptr);
    gk_obj_str_t *str = nullptr;
    if (gc_alloc_possible()) {
        str = static_cast<gk_obj_str_t *>(m_malloc_maybe(sizeof(gk_obj_str_t)));
    }
    if (str == nullptr) {
        return gk_obj_exception_make_new(type, 0, 0, nullptr);
    }
    // The format's own length, with room for typical arguments ("%u" of an
    // allocation size, a short name), so that the buffer rarely grows.
    growable_sink_t sink = {false, decompress_length(fmt) + 16, 0, nullptr};
    sink.buf = static_cast<char *>(m_malloc_maybe_without_collect(sink.capacity));
    if (sink.buf != nullptr) {
        gk_print_t print = {&sink, growable_sink_strn};
        gk_vcprintf(&print, fmt, args);
    }
    if (sink.buf == nullptr || sink.incomplete) {
        // No room for the whole message: the exception goes without one.
        m_free(sink.buf);
        m_free(str);
        return gk_obj_exception_make_new(type, 0, 0, nullptr);
    }
    sink.buf[sink.len] = '\0';
    str->base.type = &gk_type_str;
    str->len = sink.len;
    str->data = reinterpret_cast<const uint8_t *>(sink.buf);
    str->hash = qstr_compute_hash(str->data, str->len);
    gk_obj_t arg = GK_OBJ_FROM_PTR(str);
    return gk_obj_exception_make_new(type, 1, 0, &arg);
}

// ---------------------------------------------------------------------------
// Printing.

void gk_obj_exception_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind_in) {
    gk_obj_exception_t *exc = gk_obj_exception_get_native(o);
    bool is_subclass = (kind_in & PRINT_EXC_SUBCLASS) != 0;
    gk_print_kind_t kind = gk_print_kind_t(kind_in & ~PRINT_EXC_SUBCLASS);
    gk_obj_t args = GK_OBJ_FROM_PTR(exc->args);
    if (!is_subclass) {
        if (kind == PRINT_REPR || kind == PRINT_EXC) {
            gk_printf(print, "%q", exc->base.type->name);
        }
        if (kind == PRINT_REPR) {
            gk_obj_print_helper(print, args, PRINT_REPR);
            return;
        }
    }
    if (kind == PRINT_EXC) {
        gk_print_str(print, ": ");
    }
    if (kind != PRINT_STR && kind != PRINT_EXC) {
        gk_obj_print_helper(print, args, kind);
        return;
    }
    size_t n_args = exc->args->len;
    if (n_args == 0) {
        return;
    }
    gk_obj_t first = exc->args->items[0];
    if (exc->base.type == &gk_type_OSError && n_args <= 2 && gk_obj_is_small_int(first)) {
        char buf[50];
        const char *text = gk_common_errno_to_str(first, buf, sizeof(buf));
        if (text != nullptr) {
            gk_printf(print, "[Errno %d] %s", (int)GK_OBJ_SMALL_INT_VALUE(first), text);
            if (n_args == 2) {
                gk_print_str(print, ": ");
                gk_obj_print_helper(print, exc->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    if (n_args == 1) {
        gk_obj_print_helper(print, first, PRINT_STR);
    } else {
        gk_obj_print_helper(print, args, PRINT_REPR);
    }
}

namespace {

// __context__ or __cause__ through a protected lookup; null when unset,
// None or the lookup raised.
gk_obj_t chained_attr(gk_obj_t exc, qstr attr) {
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_load_method_maybe(exc, attr, dest);
        nlr_pop();
    } else {
        return GK_OBJ_NULL;
    }
    if (dest[0] == gk_const_none || dest[1] != GK_OBJ_NULL) {
        return GK_OBJ_NULL;
    }
    return dest[0];
}

}  // namespace

void gk_obj_print_exception_with_limit(const gk_print_t *print, gk_obj_t exc, gk_int_t limit) {
    if (gk_obj_is_exception_instance(exc) && stack_ok()) {
        gk_obj_exception_t *native = gk_obj_exception_get_native(exc);
        gk_obj_t chained = GK_OBJ_NULL;
        gk_rom_error_text_t heading = nullptr;
        if (!native->suppress_context) {
            chained = chained_attr(exc, GK_QSTR___context__);
            heading = GK_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        }
        if (chained == GK_OBJ_NULL) {
            chained = chained_attr(exc, GK_QSTR___cause__);
            heading = GK_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        // The chain is printed oldest first, by recursion: a long one stops
        // at half the stack's depth limit (its older part is left out), so
        // that printing a report never runs out of stack itself.
        bool room = gk_stack_usage() < GK_STATE_THREAD(stack_limit) / 2;
        if (chained != GK_OBJ_NULL && room && gk_obj_is_exception_instance(chained)) {
            gk_obj_exception_t *chained_native = gk_obj_exception_get_native(chained);
            if (!chained_native->marked) {
                chained_native->marked = true;
                gk_obj_print_exception_with_limit(print, chained, limit);
                chained_native->marked = false;
                gk_print_str(print, "\n");
                gk_cprintf(print, heading);
                gk_print_str(print, "\n\n");
            }
        }

        size_t n;
        size_t *values;
        gk_obj_exception_get_traceback(exc, &n, &values);
        GK_ASSERT(n % 3 == 0);
        if (n > 0) {
            size_t entries = n / 3;
            size_t first = 0;  // index of the first entry printed, counting from the outermost
            size_t count = entries;
            bool innermost_first = false;
            if (limit > 0 && size_t(limit) < entries) {
                count = size_t(limit);
            } else if (limit < 0) {
                innermost_first = true;
                size_t wanted = size_t(-(limit + 1)) + 1;
                if (wanted < count) {
                    count = wanted;
                }
            }
            gk_print_str(print, "Traceback (most recent call last):\r\n");
            for (size_t k = 0; k < count; ++k) {
                // Entry 0 of the data is the innermost frame.
                size_t index = innermost_first ? k : entries - 1 - (first + k);
                const size_t *entry = &values[3 * index];
                gk_printf(print, "  File \"%q\", line %d", entry[0], (int)entry[1]);
                if (entry[2] != 0) {
                    gk_printf(print, ", in %q\r\n", entry[2]);
                } else {
                    gk_print_str(print, "\n");
                }
            }
        }
    }
    gk_obj_print_helper(print, exc, PRINT_EXC);
    gk_print_str(print, "\n");
}

void gk_obj_print_exception(const gk_print_t *print, gk_obj_t exc) {
    gk_obj_print_exception_with_limit(print, exc, 0);
}

// ---------------------------------------------------------------------------
// Attributes.

namespace {

[[noreturn]] void raise_chain_type_error(qstr attr, qstr type_name, gk_obj_t value) {
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, type_name,
                      GK_QSTR_None, gk_obj_get_type_qstr(value));
}

inline gk_obj_t or_none(gk_obj_t o) {
    return o == GK_OBJ_NULL ? gk_const_none : o;
}

inline gk_obj_t arg_or_none(const gk_obj_exception_t *exc, size_t i) {
    return exc->args->len > i ? exc->args->items[i] : gk_const_none;
}

bool is_oserror_family(const gk_obj_type_t *type) {
    return gk_obj_type_is_subclass(type, &gk_type_OSError);
}

bool is_own_stored_attr(qstr attr) {
    return attr == GK_QSTR___cause__ || attr == GK_QSTR___context__ || attr == GK_QSTR___suppress_context__ ||
           attr == GK_QSTR___traceback__;
}

// Raises the TypeError for a value that one of the exception's own
// attributes cannot hold.
void check_own_attr_value(qstr attr, gk_obj_t value) {
    if (value == gk_const_none) {
        return;
    }
    if ((attr == GK_QSTR___cause__ || attr == GK_QSTR___context__) && !gk_obj_is_exception_instance(value)) {
        raise_chain_type_error(attr, GK_QSTR_BaseException, value);
    }
    if (attr == GK_QSTR___traceback__ && !gk_obj_is_exact_type(value, &gk_type_traceback)) {
        raise_chain_type_error(attr, GK_QSTR_traceback, value);
    }
}

// Stores one of the exception's own attributes (checked already).
void store_own_attr(gk_obj_exception_t *exc, qstr attr, gk_obj_t value) {
    bool none = value == gk_const_none;
    if (attr == GK_QSTR___cause__) {
        exc->cause = none ? GK_OBJ_NULL : value;
        exc->suppress_context = true;
    } else if (attr == GK_QSTR___context__) {
        exc->context = none ? GK_OBJ_NULL : value;
    } else if (attr == GK_QSTR___suppress_context__) {
        exc->suppress_context = gk_obj_is_true(value);
    } else {
        exc->traceback = none ? empty_traceback() : gk_obj_cast<gk_obj_traceback_t>(value);
    }
}

}  // namespace

void gk_obj_exception_attr(gk_obj_t self, qstr attr, gk_obj_t *dest) {
    gk_obj_exception_t *exc = gk_obj_exception_get_native(self);
    if (dest[0] != GK_OBJ_NULL) {
        // Deleting is not supported; other names are not stored here.
        if (dest[1] != GK_OBJ_NULL && is_own_stored_attr(attr)) {
            check_own_attr_value(attr, dest[1]);
            store_own_attr(exc, attr, dest[1]);
            dest[0] = GK_OBJ_NULL;
        }
        return;
    }
    const gk_obj_type_t *type = exc->base.type;
    if (attr == GK_QSTR_args) {
        dest[0] = GK_OBJ_FROM_PTR(exc->args);
    } else if (attr == GK_QSTR_value && type == &gk_type_StopIteration) {
        dest[0] = arg_or_none(exc, 0);
    } else if (attr == GK_QSTR___cause__) {
        dest[0] = or_none(exc->cause);
    } else if (attr == GK_QSTR___context__) {
        dest[0] = or_none(exc->context);
    } else if (attr == GK_QSTR___traceback__) {
        dest[0] = exc->traceback == nullptr ? gk_const_none : GK_OBJ_FROM_PTR(exc->traceback);
    } else if (attr == GK_QSTR___suppress_context__) {
        dest[0] = gk_obj_new_bool(exc->suppress_context);
    } else if (is_oserror_family(type)) {
        size_t n_args = exc->args->len;
        if (attr == GK_QSTR_errno) {
            dest[0] = arg_or_none(exc, 0);
        } else if (attr == GK_QSTR_strerror) {
            if (n_args >= 2) {
                dest[0] = exc->args->items[1];
            } else if (n_args == 1) {
                char buf[50];
                const char *text = gk_common_errno_to_str(exc->args->items[0], buf, sizeof(buf));
                dest[0] = text != nullptr ? gk_obj_new_str_from_cstr(text) : gk_const_none;
            } else {
                dest[0] = gk_const_none;
            }
        } else if (attr == GK_QSTR_filename) {
            dest[0] = n_args > 2 ? exc->args->items[2] : gk_const_none;
        } else if (attr == GK_QSTR_filename2) {
            dest[0] = n_args > 4 ? exc->args->items[4] : gk_const_none;
        }
    }
}

bool gk_obj_exception_store_own_attr(gk_obj_t self, qstr attr, gk_obj_t value) {
    if (!is_own_stored_attr(attr)) {
        return false;
    }
    check_own_attr_value(attr, value);
    // Until super().__init__() has built the native record the instance's
    // members hold the value, as for any other name.
    gk_obj_t native = gk_obj_cast_to_native_base(self, &gk_type_BaseException);
    if (native == GK_OBJ_NULL || !gk_obj_is_native_exception_instance(native)) {
        return false;
    }
    store_own_attr(gk_obj_cast<gk_obj_exception_t>(native), attr, value);
    return true;
}

// ---------------------------------------------------------------------------
// Raising.

void gk_raise_msg(const gk_obj_type_t *type, gk_rom_error_text_t msg) {
    if (msg == nullptr) {
        nlr_raise(gk_obj_new_exception(type));
    }
    nlr_raise(gk_obj_new_exception_msg(type, msg));
}

void gk_raise_msg_varg(const gk_obj_type_t *type, gk_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    gk_obj_t exc = gk_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    nlr_raise(exc);
}

void gk_raise_msg_vlist(const gk_obj_type_t *type, gk_rom_error_text_t fmt, va_list args) {
    nlr_raise(gk_obj_new_exception_msg_vlist(type, fmt, args));
}

void gk_raise_msg_str(const gk_obj_type_t *type, const char *msg) {
    gk_raise_msg_varg(type, GK_ERROR_TEXT("%s"), msg);
}

void gk_raise_ValueError(gk_rom_error_text_t msg) {
    gk_raise_msg(&gk_type_ValueError, msg);
}

void gk_raise_TypeError(gk_rom_error_text_t msg) {
    gk_raise_msg(&gk_type_TypeError, msg);
}

void gk_raise_AttributeError(gk_rom_error_text_t msg) {
    gk_raise_msg(&gk_type_AttributeError, msg);
}

void gk_raise_RuntimeError(gk_rom_error_text_t msg) {
    gk_raise_msg(&gk_type_RuntimeError, msg);
}

void gk_raise_IndexError(gk_rom_error_text_t msg) {
    gk_raise_msg(&gk_type_IndexError, msg);
}

void gk_raise_NotImplementedError(gk_rom_error_text_t msg) {
    gk_raise_msg(&gk_type_NotImplementedError, msg);
}

#define GK_DEFINE_RAISE_VARG(fun_name, exc_type) \
    void fun_name(gk_rom_error_text_t fmt, ...) { \
        va_list args; \
        va_start(args, fmt); \
        gk_obj_t exc = gk_obj_new_exception_msg_vlist(&exc_type, fmt, args); \
        va_end(args); \
        nlr_raise(exc); \
    }

GK_DEFINE_RAISE_VARG(gk_raise_TypeError_varg, gk_type_TypeError)
GK_DEFINE_RAISE_VARG(gk_raise_ValueError_varg, gk_type_ValueError)
GK_DEFINE_RAISE_VARG(gk_raise_RuntimeError_varg, gk_type_RuntimeError)
GK_DEFINE_RAISE_VARG(gk_raise_IndexError_varg, gk_type_IndexError)
GK_DEFINE_RAISE_VARG(gk_raise_NotImplementedError_varg, gk_type_NotImplementedError)
GK_DEFINE_RAISE_VARG(gk_raise_OverflowError_varg, gk_type_OverflowError)

void gk_raise_type_arg(const gk_obj_type_t *type, gk_obj_t arg) {
    if (arg == GK_OBJ_NULL) {
        nlr_raise(gk_obj_new_exception(type));
    }
    nlr_raise(gk_obj_new_exception_arg1(type, arg));
}

void gk_raise_StopIteration(gk_obj_t arg) {
    gk_raise_type_arg(&gk_type_StopIteration, arg);
}

void gk_raise_OSError(int errno_) {
    gk_raise_type_arg(&gk_type_OSError, GK_OBJ_NEW_SMALL_INT(errno_));
}

void gk_raise_OSError_errno_str(int errno_, gk_obj_t str) {
    gk_obj_t args[2] = {GK_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(gk_obj_new_exception_args(&gk_type_OSError, 2, args));
}

void gk_raise_ZeroDivisionError() {
    gk_raise_msg(&gk_type_ZeroDivisionError, GK_ERROR_TEXT("division by zero"));
}

void gk_raise_recursion_depth() {
    gk_raise_RuntimeError(GK_ERROR_TEXT("maximum recursion depth exceeded"));
}

void gk_raise_TypeError_int_conversion(gk_obj_t arg) {
    gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("can't convert %s to int"), gk_obj_get_type_str(arg));
}

gk_obj_t gk_make_raise_obj(gk_obj_t o) {
    if (gk_obj_is_exception_type(o)) {
        return gk_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (gk_obj_is_exception_instance(o)) {
        return o;
    }
    return gk_obj_new_exception_msg(&gk_type_TypeError, GK_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---------------------------------------------------------------------------
// Pre-built exceptions.

void gk_sched_keyboard_interrupt() {
    // Only the pending word is touched here (this may run in an interrupt);
    // the traceback is cleared by the code that raises the pending exception.
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_FROM_PTR(&GK_STATE_VM(gk_kbd_exception));
}

void gk_exceptions_init() {
    gk_obj_exception_initialize0(&GK_STATE_VM(gk_kbd_exception), &gk_type_KeyboardInterrupt);
    gk_obj_exception_initialize0(&GK_STATE_VM(gk_reload_exception), &gk_type_ReloadException);
}
