// The built-in functions and the `builtins` module's table.
//
// Every function here is a constant native function object whose argument
// counts are checked by its type before the body runs, so a body reads its
// arguments without counting them again. Functions that reach parts built
// elsewhere (the console streams, the line editor, import, the module object,
// the file system) call those through weak hooks and raise a clear error
// while the part is not linked.
//
// The module table is a fixed, ordered map in read-only memory: __name__,
// the special functions, the types, the constants, the functions, the
// exception types.
#include "py/builtin.h"

#include <cmath>
#include <cstring>

#include "py/args.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Hooks into parts linked separately.
gk_obj_t gk_builtin_import(size_t n_args, const gk_obj_t *args) __attribute__((weak));
// These hooks are weak, so their addresses are null when nothing defines them. Each use tests the
// address first; calling one untested would jump to address zero.
gk_obj_t gk_vfs_open(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) __attribute__((weak));
// A weak object rather than a function: stdout_print compares its address with null, and its
// contents are read only after that test passes.
extern const gk_print_t gk_sys_stdout_print __attribute__((weak));
// The console line editor (linked with the firmware's console runtime):
// reads one line into `line`; 0 after Enter, else the control byte that
// ended it (Ctrl-C 3, Ctrl-D 4).
int readline(vstr_t *line, const char *prompt) __attribute__((weak));
// Stores `_` in the writable part of the builtins module.
void gk_module_builtins_store_underscore(gk_obj_t value) __attribute__((weak));
// The tables of built-in modules (name -> module), listed by help("modules").
extern const gk_map_t gk_builtin_module_table __attribute__((weak));
// Either table may have a null address, so help_print_modules tests each pointer before walking
// it.
extern const gk_map_t gk_builtin_extensible_module_table __attribute__((weak));
// The module type: help() lists a module's globals.
extern const gk_obj_type_t gk_type_module __attribute__((weak));
// help_print_object needs both this accessor and gk_type_module, and treats a module like any
// other object when either is absent.
gk_obj_dict_t *gk_obj_module_get_globals(gk_obj_t module) __attribute__((weak));

#ifndef KORVANE_VERSION
// Fallback for builds that pass no version. It must be a plain string literal, since help() hands
// it to a %s conversion.
#define KORVANE_VERSION "0.0.0"
#endif

namespace {

// Picks the console sink on each call: the sys.stdout printer when it is linked, otherwise the
// platform printer. print, input, help and the REPL printer all go through here, so they agree on
// where console output goes.
const gk_print_t *stdout_print() {
    return &gk_sys_stdout_print != nullptr ? &gk_sys_stdout_print : &gk_plat_print;
}

// The next item of `iterable` through `iter_buf`, or null at the end.
#define FOR_EACH_ITEM(item, iterable)                                     \
    gk_obj_iter_buf_t iter_buf_;                                          \
    gk_obj_t iter_ = gk_getiter((iterable), &iter_buf_);                  \
    for (gk_obj_t item; (item = gk_iternext(iter_)) != GK_OBJ_STOP_ITERATION;)

gk_obj_t builtin_abs(gk_obj_t x) {
    return gk_unary_op(GK_UNARY_OP_ABS, x);
}

// Stops at the first false item, leaving the rest of the iterator unread. An empty iterable never
// enters the loop and gives True.
gk_obj_t builtin_all(gk_obj_t iterable) {
    FOR_EACH_ITEM(item, iterable) {
        if (!gk_obj_is_true(item)) {
            return gk_const_false;
        }
    }
    return gk_const_true;
}

// Mirror image of builtin_all: the first true item ends the walk, and an empty iterable gives
// False.
gk_obj_t builtin_any(gk_obj_t iterable) {
    FOR_EACH_ITEM(item, iterable) {
        if (gk_obj_is_true(item)) {
            return gk_const_true;
        }
    }
    return gk_const_false;
}

// Runs the str.format machinery on one argument, so bin(5) is the text of "{:#b}" applied to 5,
// which is 0b101. The length passed is sizeof less one, to leave out the terminating zero.
gk_obj_t builtin_bin(gk_obj_t x) {
    static const char fmt[] = "{:#b}";
    return gk_obj_str_format(&gk_type_str, fmt, sizeof(fmt) - 1, 1, &x, nullptr);
}

gk_obj_t builtin_callable(gk_obj_t x) {
    return gk_obj_new_bool(gk_obj_is_callable(x));
}

// The cast to unsigned lets one comparison reject both ends of the range: -1 turns into the
// largest gk_uint_t, which is above 0x10ffff just as 0x110000 is.
gk_obj_t builtin_chr(gk_obj_t o) {
    gk_uint_t c = gk_uint_t(gk_obj_get_int(o));
    if (c > 0x10ffff) {
        gk_raise_ValueError(GK_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // The buffer holds only the encoded bytes and no terminating zero, so the length from
    // utf8_encode has to travel with it. The one-character result is interned.
    char buf[UTF8_MAX_LEN];
    size_t len = utf8_encode(c, buf);
    return GK_OBJ_NEW_QSTR(qstr_from_strn(buf, len));
}

// Shared by the attribute functions. It refuses anything but a str with a TypeError and returns
// the interned form, which is what the attribute loads and stores take as a name.
qstr name_qstr(gk_obj_t name) {
    if (!gk_obj_is_str(name)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR_name, GK_QSTR_str,
                                gk_obj_get_type_qstr(name));
    }
    return gk_obj_str_get_qstr(name);
}

// Deletion is a store of GK_OBJ_NULL, so delattr and setattr share the same path into
// gk_store_attr. That is also why a real value passed to setattr must never be the null object.
gk_obj_t builtin_delattr(gk_obj_t obj, gk_obj_t name) {
    gk_store_attr(obj, name_qstr(name), GK_OBJ_NULL);
    return gk_const_none;
}

gk_obj_t builtin_setattr(gk_obj_t obj, gk_obj_t name, gk_obj_t value) {
    gk_store_attr(obj, name_qstr(name), value);
    return gk_const_none;
}

// Without an argument this lists the keys of the current locals in slot order, unsorted. With one
// it has no attribute list to read, so it tries every interned string from __dir__ onwards as an
// attribute name and keeps those that load.
gk_obj_t builtin_dir(size_t n_args, const gk_obj_t *args) {
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    if (n_args == 0) {
        gk_map_t *map = &GK_STATE_THREAD(dict_locals)->map;
        for (size_t pos = 0; pos < map->alloc; pos++) {
            if (gk_map_slot_is_filled(map, pos)) {
                gk_obj_list_append(list, map->table[pos].key);
            }
        }
        return list;
    }
    gk_obj_t obj = args[0];
    // The number of strings in earlier pools plus the number in the last pool is one past the
    // highest qstr. It is taken once before the loop, so strings interned while attributes are
    // being probed are not visited.
    const qstr_pool_t *pool = GK_STATE_VM(last_pool);
    size_t last = pool->total_prev_len + pool->len;
    // Starting at __dir__ makes that name the first one probed, before anything is appended, so a
    // user-defined __dir__ can replace the whole listing. Names with a lower qstr number are not
    // reported. The cost grows with the number of interned strings, not with the size of the
    // object.
    for (size_t q = GK_QSTR___dir__; q < last; q++) {
        // The pair is cleared for every name, so a result left by the previous name cannot be
        // taken for a hit on this one.
        gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
        gk_load_method_protected(obj, qstr(q), dest, true);
        if (dest[0] == GK_OBJ_NULL) {
            continue;
        }
        // A non-null dest[1] means __dir__ was found as a method with its self. Only then is it
        // called, and its result is returned as it stands, with no sorting or type check here.
        if (q == GK_QSTR___dir__ && dest[1] != GK_OBJ_NULL) {
            return gk_call_method_n_kw(0, 0, dest);
        }
        gk_obj_list_append(list, GK_OBJ_NEW_QSTR(q));
    }
    return list;
}

gk_obj_t builtin_divmod(gk_obj_t a, gk_obj_t b) {
    return gk_binary_op(GK_BINARY_OP_DIVMOD, a, b);
}

// Attribute loads fill a pair: dest[0] is the value or function, and dest[1] is the self to call
// it with, or null for a plain value. Two arguments use the ordinary load; three use the protected
// one, so that a missing attribute yields the default.
gk_obj_t builtin_getattr(size_t n_args, const gk_obj_t *args) {
    qstr attr = name_qstr(args[1]);
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    if (n_args == 2) {
        gk_load_method(args[0], attr, dest);
    } else {
        gk_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == GK_OBJ_NULL) {
            return args[2];
        }
    }
    // A method arrives in two parts because a direct call can use them without allocating. Here
    // the caller wants a single object, so the two are joined into a bound method.
    if (dest[1] != GK_OBJ_NULL) {
        return gk_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}

// Finds out by really loading the attribute through the protected load and looking at dest[0]. The
// loaded value itself is dropped.
gk_obj_t builtin_hasattr(gk_obj_t obj, gk_obj_t name) {
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    gk_load_method_protected(obj, name_qstr(name), dest, false);
    return gk_obj_new_bool(dest[0] != GK_OBJ_NULL);
}

gk_obj_t builtin_globals() {
    return GK_OBJ_FROM_PTR(GK_STATE_THREAD(dict_globals));
}

gk_obj_t builtin_locals() {
    return GK_OBJ_FROM_PTR(GK_STATE_THREAD(dict_locals));
}

gk_obj_t builtin_hash(gk_obj_t x) {
    return gk_unary_op(GK_UNARY_OP_HASH, x);
}

// Reuses the % operator's formatter with the alternate form, so hex(255) is "%#x" applied to 255,
// giving 0xff. The 3 is the length of the format text.
gk_obj_t builtin_hex(gk_obj_t x) {
    return gk_obj_str_modulo_format(gk_obj_new_str("%#x", 3), x);
}

gk_obj_t builtin_oct(gk_obj_t x) {
    return gk_obj_str_modulo_format(gk_obj_new_str("%#o", 3), x);
}

gk_obj_t builtin_id(gk_obj_t x) {
    return gk_obj_id(x);
}

// The prompt is printed here with str() formatting, so it may be any object, and readline is then
// given an empty prompt so that nothing is shown twice.
gk_obj_t builtin_input(size_t n_args, const gk_obj_t *args) {
    if (n_args == 1) {
        gk_obj_print_helper(stdout_print(), args[0], PRINT_STR);
    }
    if (readline == nullptr) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("input() needs the console line editor"));
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ended = readline(&line, "");
    // Ctrl-C discards whatever was typed and raises KeyboardInterrupt, whereas the end-of-file
    // test below also looks at the length of the line.
    if (ended == 3) {
        gk_raise_type_arg(&gk_type_KeyboardInterrupt, GK_OBJ_NULL);
    }
    // Ctrl-D means end of file only on an empty line. After some text, such as "ab" followed by
    // Ctrl-D, the text is returned as if Enter had been pressed.
    if (ended == 4 && line.len == 0) {
        gk_raise_type_arg(&gk_type_EOFError, GK_OBJ_NULL);
    }
    return gk_obj_new_str_from_vstr(&line);
}

// Whether `type` is a subclass of the class or tuple of classes `classinfo`;
// `object` anywhere in it matches every type.
bool is_instance_of(const gk_obj_type_t *type, gk_obj_t classinfo) {
    // A single class is tried before a tuple. The check for `object` is a pointer comparison made
    // before the subclass walk, so it answers for every type without relying on how that type
    // records its bases.
    if (gk_obj_is_type_obj(classinfo)) {
        const gk_obj_type_t *cls = gk_obj_as_type(classinfo);
        return cls == &gk_type_object || gk_obj_type_is_subclass(type, cls);
    }
    if (gk_obj_is_exact_type(classinfo, &gk_type_tuple)) {
        gk_cstack_check(); // tuples of tuples nest to any depth
        size_t len;
        gk_obj_t *items;
        gk_obj_get_array(classinfo, &len, &items);
        // The walk is depth first and stops at the first match, so (int, 5) accepts an int without
        // ever looking at the 5, while (5, int) raises TypeError. An empty tuple matches nothing
        // and gives False.
        for (size_t i = 0; i < len; i++) {
            if (is_instance_of(type, items[i])) {
                return true;
            }
        }
        return false;
    }
    gk_raise_TypeError(GK_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
}

// Compares by the type of the object, then shares the class and tuple handling with issubclass.
gk_obj_t builtin_isinstance(gk_obj_t obj, gk_obj_t classinfo) {
    return gk_obj_new_bool(is_instance_of(gk_obj_get_type(obj), classinfo));
}

gk_obj_t builtin_issubclass(gk_obj_t cls, gk_obj_t classinfo) {
    // This must come before gk_obj_as_type below, which is applied to cls on the understanding
    // that it is a type object.
    if (!gk_obj_is_type_obj(cls)) {
        gk_raise_TypeError(GK_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return gk_obj_new_bool(is_instance_of(gk_obj_as_type(cls), classinfo));
}

gk_obj_t builtin_iter(gk_obj_t o) {
    // The iterator is returned to the caller and outlives this frame, so no stack buffer is
    // offered for it, unlike the loops built on FOR_EACH_ITEM.
    return gk_getiter(o, nullptr);
}

gk_obj_t builtin_len(gk_obj_t o) {
    return gk_obj_len(o);
}

// min and max: the first item whose key is strictly beyond every earlier one.
gk_obj_t min_max(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs, gk_binary_op_t op) {
    // An absent key argument and key=None end up the same: key_fn is None and the items themselves
    // are compared.
    gk_map_elem_t *key_elem = gk_map_lookup(kwargs, GK_OBJ_NEW_QSTR(GK_QSTR_key), GK_MAP_LOOKUP);
    gk_obj_t key_fn = key_elem == nullptr ? gk_const_none : key_elem->value;
    gk_obj_t best = GK_OBJ_NULL;
    gk_obj_t best_key = GK_OBJ_NULL;
    // Holds the selection rule for both call forms. The key function runs once per item and the
    // winning key is kept beside its item. With min(["bb", "a", "c"], key=len) the keys are 2, 1,
    // 1: "a" replaces "bb" since 1 < 2, and "c" does not replace "a" since 1 < 1 is false.
    auto consider = [&](gk_obj_t item) {
        gk_obj_t key = key_fn == gk_const_none ? item : gk_call_function_1(key_fn, item);
        // The null test comes first so that the first item is taken without a comparison; best_key
        // holds no object at that point.
        if (best == GK_OBJ_NULL || gk_obj_is_true(gk_binary_op(op, key, best_key))) {
            best = item;
            best_key = key;
        }
    };
    // One positional argument is an iterable to search; two or more are themselves the candidates.
    // The function objects require at least one, so the second form always has something to
    // return.
    if (n_args == 1) {
        FOR_EACH_ITEM(item, args[0]) {
            consider(item);
        }
        // best is still null only if the iterator gave no items. The default is looked up only at
        // this point, and it is returned as given, without passing through the key function.
        if (best == GK_OBJ_NULL) {
            gk_map_elem_t *def = gk_map_lookup(kwargs, GK_OBJ_NEW_QSTR(GK_QSTR_default), GK_MAP_LOOKUP);
            if (def == nullptr) {
                gk_raise_ValueError(GK_ERROR_TEXT("arg is an empty sequence"));
            }
            return def->value;
        }
        return best;
    }
    for (size_t i = 0; i < n_args; i++) {
        consider(args[i]);
    }
    return best;
}

// The strict comparison decides ties: an equal later item is not MORE than the best, so the
// earliest maximum wins.
gk_obj_t builtin_max(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    return min_max(n_args, args, kwargs, GK_BINARY_OP_MORE);
}

gk_obj_t builtin_min(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    return min_max(n_args, args, kwargs, GK_BINARY_OP_LESS);
}

gk_obj_t builtin_next(gk_obj_t o) {
    // The end of iteration comes back as a sentinel value rather than as an exception, which keeps
    // loops in native code cheap. Here it has to become a real StopIteration for the caller.
    gk_obj_t item = gk_iternext(o);
    if (item == GK_OBJ_STOP_ITERATION) {
        // An iterator can leave a value for its StopIteration in the thread state. It is taken out
        // and the field cleared before raising, because the raise does not return and a leftover
        // would attach itself to some later, unrelated StopIteration.
        gk_obj_t value = GK_STATE_THREAD(stop_iteration_arg);
        GK_STATE_THREAD(stop_iteration_arg) = GK_OBJ_NULL;
        gk_raise_StopIteration(value);
    }
    return item;
}

gk_obj_t builtin_open(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    if (gk_vfs_open == nullptr) {
        gk_raise_NotImplementedError(GK_ERROR_TEXT("open() needs the file system"));
    }
    return gk_vfs_open(n_args, args, kwargs);
}

// A str is measured in characters and a bytes-like object in bytes. A single two-byte character
// such as U+00E9 is accepted as a str and gives 233, while the same two bytes as a bytes object
// are refused.
gk_obj_t builtin_ord(gk_obj_t o) {
    size_t len;
    const char *data = gk_obj_str_get_data(o, &len);
    if (gk_obj_is_str(o)) {
        size_t chars = utf8_charlen(reinterpret_cast<const uint8_t *>(data), len);
        if (chars == 1) {
            return GK_OBJ_NEW_SMALL_INT(utf8_get_char(reinterpret_cast<const uint8_t *>(data)));
        }
        // Switches len from bytes to characters, so the message below reports the length the user
        // sees. An empty str arrives here with 0.
        len = chars;
    } else if (len == 1) {
        // The cast to uint8_t keeps the result within 0..255; where char is signed, a byte of 0xff
        // would otherwise read as -1.
        return GK_OBJ_NEW_SMALL_INT(uint8_t(data[0]));
    }
    gk_raise_TypeError_varg(GK_ERROR_TEXT("ord() expected a character, but string of length %d found"), int(len));
}

gk_obj_t builtin_pow(size_t n_args, const gk_obj_t *args) {
    if (n_args == 2) {
        return gk_binary_op(GK_BINARY_OP_POWER, args[0], args[1]);
    }
    // The three-argument form is modular power, done by the integer code rather than by the
    // general operator.
    return gk_obj_int_pow3(args[0], args[1], args[2]);
}

// print's sink for a `file` that is not the console: each piece goes to the
// object's write method.
struct file_sink_t {
    // The function and its self, in the order gk_load_method_protected stores them and
    // gk_call_method_n_kw expects them.
    gk_obj_t write[2];
};

// Matches the print_strn signature, with the sink arriving as `data`. Each piece becomes a new str
// and a separate call of write, so print("a", "b") reaches the object as several writes, with the
// separator and the line end among them, not as one line.
void file_sink_strn(void *data, const char *str, size_t len) {
    file_sink_t *sink = static_cast<file_sink_t *>(data);
    // Layout for a method call: function, self, then the arguments. The count given to the call is
    // 1, as function and self are not counted.
    gk_obj_t args[3] = {sink->write[0], sink->write[1], gk_obj_new_str(str, len)};
    gk_call_method_n_kw(1, 0, args);
}

// Sends the bytes straight to the sink by length instead of through the object printer. A bytes
// separator therefore appears as its contents rather than in b'...' form, and a zero byte inside
// does not cut it short.
void print_text_arg(const gk_print_t *print, gk_obj_t text) {
    size_t len;
    const char *data = gk_obj_str_get_data(text, &len);
    print->print_strn(print->data, data, len);
}

// Accepts a str or exactly the bytes type. None is refused as well, so sep=None raises TypeError
// instead of standing for the default.
gk_obj_t check_text_arg(gk_obj_t o) {
    if (!gk_obj_is_str(o) && !gk_obj_is_exact_type(o, &gk_type_bytes)) {
        gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
    }
    return o;
}

gk_obj_t builtin_print(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    // These indexes address val[], which gk_arg_parse_all fills in the order of the allowed[]
    // table, so the two lists must be kept in the same order.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_sep, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = GK_OBJ_NEW_QSTR(GK_QSTR__space_)}},
        {GK_QSTR_end, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = GK_OBJ_NEW_QSTR(GK_QSTR__newline_)}},
        {GK_QSTR_flush, GK_ARG_BOOL | GK_ARG_KW_ONLY, {.u_bool = false}},
        {GK_QSTR_file, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = gk_const_none}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    // The parser is told of zero positional arguments on purpose: the positionals are the objects
    // to print and are handled by the loop below, so only the keywords are matched against the
    // table.
    gk_arg_parse_all(0, args, kwargs, GK_ARRAY_SIZE(allowed), allowed, val);
    // Both texts are checked before the first byte goes out, so a bad sep or end leaves no partial
    // output.
    gk_obj_t sep = check_text_arg(val[ARG_sep].u_obj);
    gk_obj_t end = check_text_arg(val[ARG_end].u_obj);

    file_sink_t file_sink;
    // The printer refers to file_sink in this same frame, so neither may be kept after the call.
    // This pairing serves the write-method case; a native stream replaces it below.
    gk_print_t file_print = {&file_sink, file_sink_strn};
    const gk_print_t *print = stdout_print();
    gk_obj_t file = val[ARG_file].u_obj;
    if (file != gk_const_none) {
        // A native stream is written through its protocol; anything else
        // (a Python class, the console objects) through its write method.
        const gk_stream_p_t *stream = gk_get_stream(file);
        if (stream != nullptr && stream->write != nullptr) {
            file_print = {GK_OBJ_TO_PTR(file), gk_stream_write_adaptor};
        } else {
            // Loaded once and reused for every piece. An object with no write method is reported
            // as an OSError before anything is printed.
            gk_load_method_protected(file, GK_QSTR_write, file_sink.write, false);
            if (file_sink.write[0] == GK_OBJ_NULL) {
                gk_raise_msg(&gk_type_OSError, GK_ERROR_TEXT("stream operation not supported"));
            }
        }
        print = &file_print;
    }
    // The separator goes in front of every item but the first, so print(1, 2, sep="-") writes 1-2
    // and then the end text. With no items the loop does nothing and only the end text is written.
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            print_text_arg(print, sep);
        }
        gk_obj_print_helper(print, args[i], PRINT_STR);
    }
    print_text_arg(print, end);
    // Flushing applies only to a file given by the caller, and only after the end text has been
    // written. An object without a flush method is accepted silently.
    if (val[ARG_flush].u_bool && file != gk_const_none) {
        gk_obj_t flush[2];
        gk_load_method_protected(file, GK_QSTR_flush, flush, false);
        if (flush[0] != GK_OBJ_NULL) {
            gk_call_method_n_kw(0, 0, flush);
        }
    }
    return gk_const_none;
}

// Connects a printer to a growing buffer, so that the same code that prints to the console builds
// the string. The 16 is only the starting capacity.
gk_obj_t builtin_repr(gk_obj_t o) {
    vstr_t vstr;
    gk_print_t print;
    vstr_init_print(&vstr, 16, &print);
    gk_obj_print_helper(&print, o, PRINT_REPR);
    return gk_obj_new_str_from_vstr(&vstr);
}

gk_obj_t builtin_round(size_t n_args, const gk_obj_t *args) {
    gk_obj_t x = args[0];
    // Integers never pass through floating point, so large values keep every digit. Rounding to
    // units or to decimal places leaves an integer as it is; only a negative digit count changes
    // anything.
    if (gk_obj_is_int(x)) {
        if (n_args == 1) {
            return x;
        }
        gk_int_t n = gk_obj_get_int(args[1]);
        if (n >= 0) {
            return x;
        }
        // The whole computation uses Python operators rather than C arithmetic, because x and the
        // power of ten may exceed a machine word. For round(25, -1): m is 10, half is 5, r is 5
        // and base is 20.
        gk_obj_t m = gk_binary_op(GK_BINARY_OP_POWER, GK_OBJ_NEW_SMALL_INT(10), gk_obj_new_int(-n));
        gk_obj_t half = gk_binary_op(GK_BINARY_OP_FLOOR_DIVIDE, m, GK_OBJ_NEW_SMALL_INT(2));
        // Python's modulo takes the sign of the divisor, so r lies in 0..m-1 for negative x too,
        // and base is the multiple of m at or below x. For -25 and m = 10, r is 5 and base is -30.
        gk_obj_t r = gk_binary_op(GK_BINARY_OP_MODULO, x, m);
        gk_obj_t base = gk_binary_op(GK_BINARY_OP_SUBTRACT, x, r);
        if (gk_obj_is_true(gk_binary_op(GK_BINARY_OP_MORE, half, r))) {
            return base;
        }
        // The two candidates are base and up, one step of m apart, and x lies at or beyond their
        // midpoint once the test above has failed.
        gk_obj_t up = gk_binary_op(GK_BINARY_OP_ADD, base, m);
        if (gk_obj_is_true(gk_binary_op(GK_BINARY_OP_MORE, r, half))) {
            return up;
        }
        // Only an exact tie gets here, and it goes to the candidate with an even multiple of m.
        // For 25 the quotient is 2, so the result is 20; for 35 it is 3, so the result is 40; for
        // -25 it is -3, so the result is -20.
        gk_obj_t q = gk_binary_op(GK_BINARY_OP_FLOOR_DIVIDE, x, m);
        bool even = !gk_obj_is_true(gk_binary_op(GK_BINARY_OP_AND, q, GK_OBJ_NEW_SMALL_INT(1)));
        return even ? base : up;
    }
    gk_float_t value = gk_obj_get_float(x);
    // Without a digit count the result is an int, with one it is a float. nearbyintf follows the
    // current rounding mode, by default ties to even, so round(2.5) is 2.
    if (n_args == 1) {
        return gk_obj_new_int_from_float(nearbyintf(value));
    }
    // Scales, rounds and scales back. For round(0.75, 1), m is 10, 7.5 is a tie that goes to 8,
    // and the result is 0.8. A negative digit count makes m a fraction.
    gk_float_t m = powf(10.0f, gk_float_t(gk_obj_get_int(args[1])));
    return gk_obj_new_float(nearbyintf(value * m) / m);
}

gk_obj_t builtin_sorted(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    // The function object sets only a minimum of one positional, so extra ones have to be refused
    // here.
    if (n_args > 1) {
        gk_raise_TypeError(GK_ERROR_TEXT("must use keyword argument for key function"));
    }
    // The items are copied into a fresh list and sorted there, so the argument is left unchanged
    // and may be any iterable. The list is passed as the sort method's self, and the keywords go
    // to it untouched.
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    gk_obj_list_extend(list, args[0]);
    gk_obj_list_sort(1, &list, kwargs);
    return list;
}

gk_obj_t builtin_sum(size_t n_args, const gk_obj_t *args) {
    gk_obj_t total = n_args == 2 ? args[1] : GK_OBJ_NEW_SMALL_INT(0);
    // Exact types only: a subclass may define its own __iter__, so it must go through the iterator
    // loop at the end.
    bool is_list = gk_obj_is_exact_type(args[0], &gk_type_list);
    if (is_list || gk_obj_is_exact_type(args[0], &gk_type_tuple)) {
        // A plain list or tuple is walked by index: small ints add here while
        // the total stays small, anything else through the operator. A list
        // is read again at every step, since an operand's __add__ may change
        // it, as its iterator would see.
        for (size_t i = 0;; ++i) {
            size_t len;
            gk_obj_t *items;
            if (is_list) {
                gk_obj_list_get(args[0], &len, &items);
            } else {
                gk_obj_tuple_get(args[0], &len, &items);
            }
            // The length is compared with the freshly read value, so a list that shrinks during an
            // __add__ ends the loop early, and one that grows has its new items added too.
            if (i >= len) {
                return total;
            }
            gk_obj_t item = items[i];
            if (gk_obj_is_small_int(total) && gk_obj_is_small_int(item)) {
                // The sum is formed as a gk_int_t and accepted only if it still fits a small int.
                // Otherwise total has not been touched, and the same addition is done again by the
                // operator below.
                gk_int_t r = GK_OBJ_SMALL_INT_VALUE(total) + GK_OBJ_SMALL_INT_VALUE(item);
                if (r >= GK_SMALL_INT_MIN && r <= GK_SMALL_INT_MAX) {
                    total = GK_OBJ_NEW_SMALL_INT(r);
                    continue;
                }
            }
            total = gk_binary_op(GK_BINARY_OP_ADD, total, item);
        }
    }
    // Every other iterable, including generators, dicts and subclasses of list, is added item by
    // item through the operator.
    FOR_EACH_ITEM(item, args[0]) {
        total = gk_binary_op(GK_BINARY_OP_ADD, total, item);
    }
    return total;
}

gk_obj_t builtin___repl_print__(gk_obj_t value) {
    // None prints nothing and also leaves `_` alone, so a statement such as a call returning None
    // does not overwrite the last result.
    if (value == gk_const_none) {
        return gk_const_none;
    }
    const gk_print_t *print = stdout_print();
    gk_obj_print_helper(print, value, PRINT_REPR);
    gk_print_str(print, "\n");
    // Stored after printing, so if the value's repr raises, `_` keeps its earlier value.
    if (gk_module_builtins_store_underscore != nullptr) {
        gk_module_builtins_store_underscore(value);
    }
    return gk_const_none;
}

gk_obj_t builtin___import__(size_t n_args, const gk_obj_t *args, gk_map_t *) {
    // The test on the weak hook turns an unlinked import system into an ImportError that Python
    // code can catch.
    if (gk_builtin_import == nullptr) {
        gk_raise_msg(&gk_type_ImportError, GK_ERROR_TEXT("import not available"));
    }
    return gk_builtin_import(n_args, args);
}

// The locals to put back when a class body raises.
struct restore_locals_t {
    // Must stay the first member: only the node's address is registered, and restore_locals casts
    // the pointer it receives back to the whole struct.
    nlr_jump_callback_node_t node;
    gk_obj_dict_t *saved;
};

// Runs on both ways out of a class body: from the jump when the body raises, and from the pop when
// it returns.
void restore_locals(void *ctx) {
    GK_STATE_THREAD(dict_locals) = static_cast<restore_locals_t *>(ctx)->saved;
}

// Arguments are the body function, the class name and then the bases. The body runs as an ordinary
// call with the thread's locals switched to a new dict, so its assignments become the class
// attributes. That dict is then passed to the metaclass to build the class.
gk_obj_t builtin___build_class__(size_t n_args, const gk_obj_t *args) {
    gk_obj_t body = args[0];
    gk_obj_t class_locals = gk_obj_new_dict(0);
    restore_locals_t restore;
    restore.saved = GK_STATE_THREAD(dict_locals);
    // The saved locals come back also when the body raises.
    nlr_push_jump_callback(&restore.node, restore_locals);
    // The switch comes after the callback is registered, so there is no moment at which an
    // exception would leave the class dict in place as the locals.
    GK_STATE_THREAD(dict_locals) = gk_obj_cast<gk_obj_dict_t>(class_locals);
    gk_obj_t cell = gk_call_function_0(body);
    // Passing true runs the callback as it is removed, and this is the only thing that restores
    // the locals on the normal path. It happens before the metaclass is called, so that call sees
    // the caller's locals.
    nlr_pop_jump_callback(true);

    // With no bases the metaclass is type itself; otherwise it is the type of the first base, and
    // further bases are not consulted here.
    const gk_obj_type_t *meta = n_args == 2 ? &gk_type_type : gk_obj_get_type(args[2]);
    // The three arguments of type(name, bases, dict). With no bases the tuple is made from zero
    // items.
    gk_obj_t meta_args[3] = {args[1], gk_obj_new_tuple(n_args - 2, args + 2), class_locals};
    gk_obj_t new_class = gk_call_function_n_kw(GK_OBJ_FROM_PTR(meta), 3, 0, meta_args);
    // A body whose methods refer to their own class returns the cell they share. The class does
    // not exist until now, so the cell is filled only at this point; any other return value is
    // ignored.
    if (gk_obj_is_exact_type(cell, &gk_type_cell)) {
        gk_obj_cell_set(cell, new_class);
    }
    return new_class;
}


// ---------------------------------------------------------------------------
// help.

void help_print_modules() {
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    for (const gk_map_t *table : {&gk_builtin_module_table, &gk_builtin_extensible_module_table}) {
        // The loop runs over addresses of weak objects, so a table that is not linked shows up as
        // a null pointer.
        if (table == nullptr) {
            continue;
        }
        for (size_t pos = 0; pos < table->alloc; pos++) {
            // A module this build does not link has a null entry.
            if (gk_map_slot_is_filled(table, pos) && table->table[pos].value != GK_OBJ_NULL) {
                gk_obj_list_append(list, table->table[pos].key);
            }
        }
    }
    // Both tables were gathered into one list, so sorting here merges them into a single
    // alphabetical listing.
    gk_obj_list_sort(1, &list, nullptr);
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(list, &len, &items);
    const gk_print_t *print = stdout_print();
    // Column-first in 4 columns, each item padded to the next multiple of 18.
    size_t rows = (len + 3) / 4;
    // The row count is len / 4 rounded up, and stepping by it within a row reads down the columns.
    // Ten names make 3 rows: items 0, 3, 6, 9, then 1, 4, 7, then 2, 5, 8. With no names there are
    // no rows.
    for (size_t row = 0; row < rows; row++) {
        for (size_t at = row; at < len; at += rows) {
            size_t name_len;
            const char *name = gk_obj_str_get_data(items[at], &name_len);
            print->print_strn(print->data, name, name_len);
            // Padding is added only when another name follows on the row, so lines carry no
            // trailing blanks.
            if (at + rows < len) {
                int gap = 18 - int(name_len);
                // Guarantees at least one blank between names. A 5-letter name gets 13 blanks; one
                // of 18 letters starts with a gap of 0 and gets 18; one of 20 starts at -2 and
                // gets 16.
                while (gap < 1) {
                    gap += 18;
                }
                for (; gap > 0; gap--) {
                    gk_print_str(print, " ");
                }
            }
        }
        gk_print_str(print, "\n");
    }
    gk_printf(print, "%S", GK_ERROR_TEXT("Plus any modules on the filesystem\r\n"));
}

void help_print_object(gk_obj_t obj) {
    const gk_print_t *print = stdout_print();
    gk_print_str(print, "object ");
    gk_obj_print_helper(print, obj, PRINT_STR);
    gk_printf(print, " is of type %q\r\n", gk_obj_get_type_qstr(obj));
    const gk_map_t *map = nullptr;
    const gk_obj_type_t *type = gk_obj_get_type(obj);
    // The address tests on the weak names come first. Without them, a build lacking the module
    // type could compare against null or call a null accessor.
    if (&gk_type_module != nullptr && type == &gk_type_module && gk_obj_module_get_globals != nullptr) {
        map = &gk_obj_module_get_globals(obj)->map;
    } else {
        // For a class, help lists the class's own table; for any other object, the table of its
        // type. Only that one type's table is shown, so attributes inherited from its bases do not
        // appear.
        if (gk_obj_is_type_obj(obj)) {
            type = gk_obj_as_type(obj);
        }
        if (GK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            map = &GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        }
    }
    // A type without a locals table has nothing to list, and only the headline above is printed.
    if (map == nullptr) {
        return;
    }
    for (size_t pos = 0; pos < map->alloc; pos++) {
        if (gk_map_slot_is_filled(map, pos)) {
            gk_print_str(print, "  ");
            gk_obj_print_helper(print, map->table[pos].key, PRINT_STR);
            gk_print_str(print, " -- ");
            gk_obj_print_helper(print, map->table[pos].value, PRINT_STR);
            gk_print_str(print, "\n");
        }
    }
}

gk_obj_t builtin_help(size_t n_args, const gk_obj_t *args) {
    // The welcome text contains a %s and so serves as a format. gk_printf takes plain characters
    // there, hence the expansion into a local buffer first; the static_assert counts the
    // terminating zero as well.
    if (n_args == 0) {
        gk_rom_error_text_t welcome = GK_ERROR_TEXT("Welcome to Tillwick Korvane %s!\r\n\r\nVisit ");
        char format[64];
        static_assert(sizeof("Welcome to Tillwick Korvane %s!\r\n\r\nVisit ") <= sizeof(format));
        gk_printf(stdout_print(), decompress(welcome, format), KORVANE_VERSION);
        gk_printf(stdout_print(), "%s%S", "https://korvane.tillwick.org",
                  GK_ERROR_TEXT(" for more information.\r\n\r\nTo list built-in modules type `help(\"modules\")`.\r\n"));
    } else if (args[0] == GK_OBJ_NEW_QSTR(GK_QSTR_modules)) {
        // Reached by comparing object words, which works because the argument matches when it is
        // the interned string "modules".
        help_print_modules();
    } else {
        help_print_object(args[0]);
    }
    return gk_const_none;
}

// ---------------------------------------------------------------------------
// compile, eval and exec.

// A compiled text: the module function made by compile().
struct code_t {
    // The header must come first: it carries the type pointer by which eval and exec recognise a
    // compiled text.
    gk_obj_base_t base;
    // Called with no arguments to run the text. The mode it was compiled in is not recorded, so
    // the function that runs it decides whether its result is returned.
    gk_obj_t module_fun;
};

// Has a name but no operations, so Python code can do little with a code object except pass it to
// eval or exec.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_code, GK_QSTR_code, GK_TYPE_FLAG_NONE);

// Lexes, parses and compiles `len` bytes of `text` as `kind`, in the current
// globals; the module function.
gk_obj_t compile_text(qstr source_name, const char *text, size_t len, gk_parse_input_kind_t kind) {
    // Three stages, each feeding the next; a syntax error leaves through an exception, so there is
    // no error value to check. The last argument to gk_compile is true only for single input, the
    // interactive form.
    gk_lexer_t *lex = gk_lexer_new_from_str_len(source_name, text, len, 0);
    gk_parse_tree_t tree = gk_parse(lex, kind);
    return gk_compile(&tree, source_name, kind == GK_PARSE_SINGLE_INPUT);
}

// The function object admits three to six arguments as in Python, but only the source, file name
// and mode are read; the rest have no effect.
gk_obj_t builtin_compile(size_t n_args, const gk_obj_t *args) {
    size_t len;
    const char *text = gk_obj_str_get_data(args[0], &len);
    qstr source_name = gk_obj_str_get_qstr(args[1]);
    // Interning the mode lets the choices below be made by comparing qstr numbers.
    qstr mode = gk_obj_str_get_qstr(args[2]);
    gk_parse_input_kind_t kind;
    if (mode == GK_QSTR_exec) {
        kind = GK_PARSE_FILE_INPUT;
    } else if (mode == GK_QSTR_eval) {
        kind = GK_PARSE_EVAL_INPUT;
    } else if (mode == GK_QSTR_single) {
        kind = GK_PARSE_SINGLE_INPUT;
    } else {
        gk_raise_ValueError(GK_ERROR_TEXT("bad compile mode"));
    }
    code_t *code = gk_obj_malloc(code_t, &gk_type_code);
    code->module_fun = compile_text(source_name, text, len, kind);
    return GK_OBJ_FROM_PTR(code);
}

void restore_globals_locals(void *ctx) {
    nlr_jump_callback_node_globals_locals_t *saved = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    GK_STATE_THREAD(dict_globals) = saved->globals;
    GK_STATE_THREAD(dict_locals) = saved->locals;
}

// Only an exact dict can serve as a scope, since the thread state holds a gk_obj_dict_t pointer
// that is used directly.
gk_obj_dict_t *scope_arg(gk_obj_t o) {
    if (!gk_obj_is_exact_type(o, &gk_type_dict)) {
        gk_raise_type_arg(&gk_type_TypeError, GK_OBJ_NULL);
    }
    return gk_obj_cast<gk_obj_dict_t>(o);
}

// A bytecode module function running with `globals` as its module globals:
// a copy of the function over a copy of its context.
gk_obj_t with_globals(gk_obj_t fun, gk_obj_dict_t *globals) {
    // Functions of any other type have no context to replace and are run as they are.
    if (!gk_obj_is_exact_type(fun, &gk_type_fun_bc)) {
        return fun;
    }
    const gk_obj_fun_bc_t *f = gk_obj_cast<gk_obj_fun_bc_t>(fun);
    // The usual case of running code in the globals it was compiled in needs no copy.
    if (f->context->globals == globals) {
        return fun;
    }
    // The context is copied, not altered, because the code object still points to the original.
    // The same compiled text can therefore be run again with other globals, each run seeing its
    // own dict. Bytecode and child table are shared between the copies.
    gk_module_context_t *context = m_new_obj(gk_module_context_t);
    *context = *f->context;
    context->globals = globals;
    return gk_obj_new_fun_bc(nullptr, f->bytecode, context, f->child_table);
}

// Chooses the scopes, switches the thread to them, compiles if needed, runs the module function
// and switches back. The arguments are checked before the thread state is touched, so a bad scope
// changes nothing.
gk_obj_t eval_exec(size_t n_args, const gk_obj_t *args, gk_parse_input_kind_t kind) {
    gk_obj_dict_t *globals = GK_STATE_THREAD(dict_globals);
    gk_obj_dict_t *locals = GK_STATE_THREAD(dict_locals);
    // None counts as not given. With globals alone, locals become that same dict, as at module
    // level; with neither, both stay those of the caller; with locals alone, the current globals
    // are kept.
    if (n_args > 1 && args[1] != gk_const_none) {
        globals = scope_arg(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != gk_const_none) {
        locals = scope_arg(args[2]);
    }
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = GK_STATE_THREAD(dict_globals);
    saved.locals = GK_STATE_THREAD(dict_locals);
    // Registered before the switch and covering the compile as well as the run, so a syntax error
    // in the text also brings the caller's scopes back.
    nlr_push_jump_callback(&saved.callback, restore_globals_locals);
    // Must precede compile_text below, which builds the module function in whatever globals are
    // current.
    GK_STATE_THREAD(dict_globals) = globals;
    GK_STATE_THREAD(dict_locals) = locals;
    gk_obj_t fun;
    if (gk_obj_is_exact_type(args[0], &gk_type_code)) {
        // A code object was compiled earlier, under the globals of that moment, so it has to be
        // rebound to the ones chosen here.
        fun = with_globals(gk_obj_cast<code_t>(args[0])->module_fun, globals);
    } else {
        // Source text is read through the buffer protocol, so bytes and other readable buffers
        // work as well as str.
        gk_buffer_info_t source;
        gk_get_buffer_raise(args[0], &source, GK_BUFFER_READ);
        fun = compile_text(GK_QSTR__lt_string_gt_, static_cast<const char *>(source.buf), source.len, kind);
    }
    gk_obj_t result = gk_call_function_0(fun);
    // Runs the callback on the normal path too, so nested eval and exec calls unwind one level at
    // a time.
    nlr_pop_jump_callback(true);
    // The kind here is the caller's, not that of a precompiled code object: exec returns None even
    // for code compiled in eval mode.
    return kind == GK_PARSE_EVAL_INPUT ? result : gk_const_none;
}

gk_obj_t builtin_eval(size_t n_args, const gk_obj_t *args) {
    return eval_exec(n_args, args, GK_PARSE_EVAL_INPUT);
}

gk_obj_t builtin_exec(size_t n_args, const gk_obj_t *args) {
    return eval_exec(n_args, args, GK_PARSE_FILE_INPUT);
}

}  // namespace

// The macro chosen fixes the argument counts the bodies rely on: a digit means exactly that many,
// VAR and KW give a minimum, and VAR_BETWEEN a minimum and a maximum. Lowering the minimum of 2
// here would make args[1] and the n_args - 2 in the body read past the arguments.
GK_DEFINE_CONST_FUN_OBJ_VAR(gk_builtin___build_class___obj, 2, builtin___build_class__);
GK_DEFINE_CONST_FUN_OBJ_KW(gk_builtin___import___obj, 1, builtin___import__);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin___repl_print___obj, builtin___repl_print__);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_abs_obj, builtin_abs);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_all_obj, builtin_all);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_any_obj, builtin_any);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_bin_obj, builtin_bin);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_callable_obj, builtin_callable);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_compile_obj, 3, 6, builtin_compile);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_chr_obj, builtin_chr);
GK_DEFINE_CONST_FUN_OBJ_2(gk_builtin_delattr_obj, builtin_delattr);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_dir_obj, 0, 1, builtin_dir);
GK_DEFINE_CONST_FUN_OBJ_2(gk_builtin_divmod_obj, builtin_divmod);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_eval_obj, 1, 3, builtin_eval);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_exec_obj, 1, 3, builtin_exec);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_getattr_obj, 2, 3, builtin_getattr);
GK_DEFINE_CONST_FUN_OBJ_3(gk_builtin_setattr_obj, builtin_setattr);
GK_DEFINE_CONST_FUN_OBJ_0(gk_builtin_globals_obj, builtin_globals);
GK_DEFINE_CONST_FUN_OBJ_2(gk_builtin_hasattr_obj, builtin_hasattr);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_hash_obj, builtin_hash);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_help_obj, 0, 1, builtin_help);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_hex_obj, builtin_hex);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_id_obj, builtin_id);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_input_obj, 0, 1, builtin_input);
GK_DEFINE_CONST_FUN_OBJ_2(gk_builtin_isinstance_obj, builtin_isinstance);
GK_DEFINE_CONST_FUN_OBJ_2(gk_builtin_issubclass_obj, builtin_issubclass);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_iter_obj, builtin_iter);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_len_obj, builtin_len);
GK_DEFINE_CONST_FUN_OBJ_0(gk_builtin_locals_obj, builtin_locals);
// The minimum of one matters to min_max, which would otherwise return a null object for an empty
// argument list.
GK_DEFINE_CONST_FUN_OBJ_KW(gk_builtin_max_obj, 1, builtin_max);
GK_DEFINE_CONST_FUN_OBJ_KW(gk_builtin_min_obj, 1, builtin_min);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_next_obj, builtin_next);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_oct_obj, builtin_oct);
// No positional minimum is set, so checking the arguments of open is left to gk_vfs_open.
GK_DEFINE_CONST_FUN_OBJ_KW(gk_builtin_open_obj, 0, builtin_open);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_ord_obj, builtin_ord);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_pow_obj, 2, 3, builtin_pow);
// Zero is allowed, since print() alone writes just the line end.
GK_DEFINE_CONST_FUN_OBJ_KW(gk_builtin_print_obj, 0, builtin_print);
GK_DEFINE_CONST_FUN_OBJ_1(gk_builtin_repr_obj, builtin_repr);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_round_obj, 1, 2, builtin_round);
GK_DEFINE_CONST_FUN_OBJ_KW(gk_builtin_sorted_obj, 1, builtin_sorted);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gk_builtin_sum_obj, 1, 2, builtin_sum);

// The module's globals: a fixed table in read-only memory.
static const gk_rom_map_elem_t builtins_globals_table[] = {
    {GK_OBJ_NEW_QSTR(GK_QSTR___name__), GK_OBJ_NEW_QSTR(GK_QSTR_builtins)},
    {GK_OBJ_NEW_QSTR(GK_QSTR___build_class__), GK_OBJ_FROM_PTR(&gk_builtin___build_class___obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR___import__), GK_OBJ_FROM_PTR(&gk_builtin___import___obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR___repl_print__), GK_OBJ_FROM_PTR(&gk_builtin___repl_print___obj)},

    {GK_OBJ_NEW_QSTR(GK_QSTR_bool), GK_OBJ_FROM_PTR(&gk_type_bool)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_bytes), GK_OBJ_FROM_PTR(&gk_type_bytes)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_bytearray), GK_OBJ_FROM_PTR(&gk_type_bytearray)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_complex), GK_OBJ_FROM_PTR(&gk_type_complex)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_dict), GK_OBJ_FROM_PTR(&gk_type_dict)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_enumerate), GK_OBJ_FROM_PTR(&gk_type_enumerate)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_filter), GK_OBJ_FROM_PTR(&gk_type_filter)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_float), GK_OBJ_FROM_PTR(&gk_type_float)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_frozenset), GK_OBJ_FROM_PTR(&gk_type_frozenset)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_int), GK_OBJ_FROM_PTR(&gk_type_int)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_list), GK_OBJ_FROM_PTR(&gk_type_list)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_map), GK_OBJ_FROM_PTR(&gk_type_map)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_memoryview), GK_OBJ_FROM_PTR(&gk_type_memoryview)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_object), GK_OBJ_FROM_PTR(&gk_type_object)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_range), GK_OBJ_FROM_PTR(&gk_type_range)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_reversed), GK_OBJ_FROM_PTR(&gk_type_reversed)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_set), GK_OBJ_FROM_PTR(&gk_type_set)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_slice), GK_OBJ_FROM_PTR(&gk_type_slice)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_str), GK_OBJ_FROM_PTR(&gk_type_str)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_tuple), GK_OBJ_FROM_PTR(&gk_type_tuple)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_type), GK_OBJ_FROM_PTR(&gk_type_type)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_property), GK_OBJ_FROM_PTR(&gk_type_property)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_staticmethod), GK_OBJ_FROM_PTR(&gk_type_staticmethod)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_classmethod), GK_OBJ_FROM_PTR(&gk_type_classmethod)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_super), GK_OBJ_FROM_PTR(&gk_type_super)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_zip), GK_OBJ_FROM_PTR(&gk_type_zip)},

    {GK_OBJ_NEW_QSTR(GK_QSTR_Ellipsis), GK_OBJ_FROM_PTR(&gk_const_ellipsis_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_NotImplemented), GK_OBJ_FROM_PTR(&gk_const_notimplemented_obj)},

    {GK_OBJ_NEW_QSTR(GK_QSTR_abs), GK_OBJ_FROM_PTR(&gk_builtin_abs_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_all), GK_OBJ_FROM_PTR(&gk_builtin_all_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_any), GK_OBJ_FROM_PTR(&gk_builtin_any_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_bin), GK_OBJ_FROM_PTR(&gk_builtin_bin_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_callable), GK_OBJ_FROM_PTR(&gk_builtin_callable_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_compile), GK_OBJ_FROM_PTR(&gk_builtin_compile_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_chr), GK_OBJ_FROM_PTR(&gk_builtin_chr_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_delattr), GK_OBJ_FROM_PTR(&gk_builtin_delattr_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_dir), GK_OBJ_FROM_PTR(&gk_builtin_dir_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_divmod), GK_OBJ_FROM_PTR(&gk_builtin_divmod_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_eval), GK_OBJ_FROM_PTR(&gk_builtin_eval_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_exec), GK_OBJ_FROM_PTR(&gk_builtin_exec_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_getattr), GK_OBJ_FROM_PTR(&gk_builtin_getattr_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_setattr), GK_OBJ_FROM_PTR(&gk_builtin_setattr_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_globals), GK_OBJ_FROM_PTR(&gk_builtin_globals_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_hasattr), GK_OBJ_FROM_PTR(&gk_builtin_hasattr_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_hash), GK_OBJ_FROM_PTR(&gk_builtin_hash_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_help), GK_OBJ_FROM_PTR(&gk_builtin_help_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_hex), GK_OBJ_FROM_PTR(&gk_builtin_hex_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_id), GK_OBJ_FROM_PTR(&gk_builtin_id_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_input), GK_OBJ_FROM_PTR(&gk_builtin_input_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_isinstance), GK_OBJ_FROM_PTR(&gk_builtin_isinstance_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_issubclass), GK_OBJ_FROM_PTR(&gk_builtin_issubclass_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_iter), GK_OBJ_FROM_PTR(&gk_builtin_iter_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_len), GK_OBJ_FROM_PTR(&gk_builtin_len_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_locals), GK_OBJ_FROM_PTR(&gk_builtin_locals_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_max), GK_OBJ_FROM_PTR(&gk_builtin_max_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_min), GK_OBJ_FROM_PTR(&gk_builtin_min_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_next), GK_OBJ_FROM_PTR(&gk_builtin_next_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_oct), GK_OBJ_FROM_PTR(&gk_builtin_oct_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_open), GK_OBJ_FROM_PTR(&gk_builtin_open_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ord), GK_OBJ_FROM_PTR(&gk_builtin_ord_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_pow), GK_OBJ_FROM_PTR(&gk_builtin_pow_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_print), GK_OBJ_FROM_PTR(&gk_builtin_print_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_repr), GK_OBJ_FROM_PTR(&gk_builtin_repr_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_round), GK_OBJ_FROM_PTR(&gk_builtin_round_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_sorted), GK_OBJ_FROM_PTR(&gk_builtin_sorted_obj)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_sum), GK_OBJ_FROM_PTR(&gk_builtin_sum_obj)},

    {GK_OBJ_NEW_QSTR(GK_QSTR_BaseException), GK_OBJ_FROM_PTR(&gk_type_BaseException)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ArithmeticError), GK_OBJ_FROM_PTR(&gk_type_ArithmeticError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_AssertionError), GK_OBJ_FROM_PTR(&gk_type_AssertionError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_AttributeError), GK_OBJ_FROM_PTR(&gk_type_AttributeError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_EOFError), GK_OBJ_FROM_PTR(&gk_type_EOFError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_Exception), GK_OBJ_FROM_PTR(&gk_type_Exception)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_GeneratorExit), GK_OBJ_FROM_PTR(&gk_type_GeneratorExit)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ImportError), GK_OBJ_FROM_PTR(&gk_type_ImportError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_IndentationError), GK_OBJ_FROM_PTR(&gk_type_IndentationError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_IndexError), GK_OBJ_FROM_PTR(&gk_type_IndexError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_KeyboardInterrupt), GK_OBJ_FROM_PTR(&gk_type_KeyboardInterrupt)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ReloadException), GK_OBJ_FROM_PTR(&gk_type_ReloadException)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_KeyError), GK_OBJ_FROM_PTR(&gk_type_KeyError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_LookupError), GK_OBJ_FROM_PTR(&gk_type_LookupError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_MemoryError), GK_OBJ_FROM_PTR(&gk_type_MemoryError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_NameError), GK_OBJ_FROM_PTR(&gk_type_NameError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_NotImplementedError), GK_OBJ_FROM_PTR(&gk_type_NotImplementedError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_OSError), GK_OBJ_FROM_PTR(&gk_type_OSError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_TimeoutError), GK_OBJ_FROM_PTR(&gk_type_TimeoutError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ConnectionError), GK_OBJ_FROM_PTR(&gk_type_ConnectionError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_BrokenPipeError), GK_OBJ_FROM_PTR(&gk_type_BrokenPipeError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_OverflowError), GK_OBJ_FROM_PTR(&gk_type_OverflowError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_RuntimeError), GK_OBJ_FROM_PTR(&gk_type_RuntimeError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_StopAsyncIteration), GK_OBJ_FROM_PTR(&gk_type_StopAsyncIteration)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_StopIteration), GK_OBJ_FROM_PTR(&gk_type_StopIteration)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_SyntaxError), GK_OBJ_FROM_PTR(&gk_type_SyntaxError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_SystemExit), GK_OBJ_FROM_PTR(&gk_type_SystemExit)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_TypeError), GK_OBJ_FROM_PTR(&gk_type_TypeError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_UnicodeError), GK_OBJ_FROM_PTR(&gk_type_UnicodeError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ValueError), GK_OBJ_FROM_PTR(&gk_type_ValueError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_ZeroDivisionError), GK_OBJ_FROM_PTR(&gk_type_ZeroDivisionError)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_Warning), GK_OBJ_FROM_PTR(&gk_type_Warning)},
    {GK_OBJ_NEW_QSTR(GK_QSTR_FutureWarning), GK_OBJ_FROM_PTR(&gk_type_FutureWarning)},
};

// Wraps the constant table in a dict so that it can serve as a module's globals. used equals alloc
// because every entry is live, and the qstr flag holds only while all keys in the table are
// interned strings. The casts remove const to fit the map's field; is_fixed is what marks the
// entries as not to be written, so `_` is stored through a separate hook.
gk_obj_dict_t gk_module_builtins_globals = {
    .base = {&gk_type_dict},
    .map = {
        .all_keys_are_qstrs = 1,
        .is_fixed = 1,
        .is_ordered = 1,
        .used = GK_ARRAY_SIZE(builtins_globals_table),
        .alloc = GK_ARRAY_SIZE(builtins_globals_table),
        .table = (gk_map_elem_t *)(gk_rom_map_elem_t *)builtins_globals_table,
    },
};
