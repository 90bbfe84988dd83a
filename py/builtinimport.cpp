// The import machinery: the default __import__.
//
// A dotted name is resolved one component at a time. Each component is first
// looked for in sys.modules, then (top level) among the built-in modules, then
// along sys.path through gk_vfs_import_stat, then among the extensible
// built-ins; a sub-module is looked for in its package's __path__. Each
// lookup builds its path in one fixed buffer of GORSK_ALLOC_PATH_MAX bytes,
// always NUL-terminated; a path that does not fit raises RuntimeError. A
// module is registered before its code runs and removed again, through a
// jump callback, if that code raises.
#include <cstring>

#include "py/emitglue.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

#ifndef GORSK_ALLOC_PATH_MAX
// The size counts the terminating NUL, so with the default of 96 the longest path has 95 bytes.
// The buffer sits in resolve's frame, which is still live while the imported module's code runs,
// so nested imports hold one buffer per level and a larger limit costs C stack at every depth.
#define GORSK_ALLOC_PATH_MAX (96)
#endif

// The file system layer (the board's drive, or host directories for the host
// runner). Without one, no file is found.
gk_import_stat_t gk_vfs_import_stat(const char *path) __attribute__((weak));
// The lexer over a file of the board's drive, when the board's layer is linked.
gk_lexer_t *kr_lexer_new_from_file(qstr filename) __attribute__((weak));

namespace {

// The path being built. `len` stays below the size of `buf`, and buf[len] is the NUL. The struct
// starts uninitialised, so path_truncate(p, 0) has to come before the first append.
struct path_t {
    char buf[GORSK_ALLOC_PATH_MAX];
    size_t len;
};

[[noreturn]] void raise_no_module(qstr name) {
    gk_raise_msg_varg(&gk_type_ImportError, GK_ERROR_TEXT("no module named '%q'"), name);
}

// Does no bounds check: callers pass 0, a length the path had before, or, in path_append, one that
// was just checked.
void path_truncate(path_t *p, size_t len) {
    p->len = len;
    p->buf[len] = '\0';
}

void path_append(path_t *p, const char *s, size_t n) {
    // Equality is refused too, which keeps a byte for the NUL. With 90 bytes in a 96-byte buffer 6
    // remain: 5 more are accepted and the NUL lands in the last byte, while 6 raise RuntimeError.
    // The subtraction can't wrap, as `len` is below the size.
    if (n >= sizeof(p->buf) - p->len) {
        nlr_raise(gk_obj_new_exception(&gk_type_RuntimeError));
    }
    memcpy(p->buf + p->len, s, n);
    path_truncate(p, p->len + n);
}

void path_append_str(path_t *p, const char *s) { path_append(p, s, strlen(s)); }

gk_import_stat_t stat_path(const char *path) {
    return gk_vfs_import_stat != nullptr ? gk_vfs_import_stat(path) : GK_IMPORT_STAT_NO_EXIST;
}

// Appends `suffix` and keeps it if that names a file.
bool try_file(path_t *p, const char *suffix) {
    size_t len = p->len;
    path_append_str(p, suffix);
    if (stat_path(p->buf) == GK_IMPORT_STAT_FILE) {
        return true;
    }
    // Dropping the suffix again lets callers chain attempts with || from the same base path. On
    // success it stays, which is how do_load receives the file to open.
    path_truncate(p, len);
    return false;
}

// What `p` names for import; for FILE the found extension is appended.
gk_import_stat_t stat_module(path_t *p) {
    // With an __init__ file the directory is a package, and the suffix is cut off again:
    // load_found needs the bare directory for __path__ and looks the file up itself. Without one,
    // a module file beside the directory wins: for lib/foo/ and lib/foo.py the path becomes
    // lib/foo.py.
    if (stat_path(p->buf) == GK_IMPORT_STAT_DIR) {
        size_t len = p->len;
        if (try_file(p, "/__init__.py") || try_file(p, "/__init__.gkc")) {
            path_truncate(p, len);
            return GK_IMPORT_STAT_DIR;
        }
        if (try_file(p, ".py") || try_file(p, ".gkc")) {
            return GK_IMPORT_STAT_FILE;
        }
        // Neither kind of file exists, yet this still counts as a package: its module gets a
        // __path__ but runs no code.
        return GK_IMPORT_STAT_DIR;
    }
    if (try_file(p, ".py") || try_file(p, ".gkc")) {
        return GK_IMPORT_STAT_FILE;
    }
    return GK_IMPORT_STAT_NO_EXIST;
}

bool ends_with(const path_t *p, const char *suffix) {
    size_t n = strlen(suffix);
    return p->len >= n && memcmp(p->buf + p->len - n, suffix, n) == 0;
}

void restore_scopes(void *ctx) {
    // Reached on both ways out of do_load's bytecode branch: by the unwinding when the module
    // raises, and by the pop that runs the callback when it returns.
    auto *node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    GK_STATE_THREAD(dict_globals) = node->globals;
    GK_STATE_THREAD(dict_locals) = node->locals;
}

void do_load(gk_obj_t module, path_t *p) {
    gk_obj_dict_t *globals = gk_obj_module_get_globals(module);
    qstr file = qstr_from_strn(p->buf, p->len);
    if (ends_with(p, ".gkc")) {
        // A precompiled file needs no lexer or parser: the loader fills `cm`, and the code is run
        // as a function whose globals are the module's dictionary. The context is on the heap
        // because functions the module defines still refer to it after the load.
        gk_module_context_t *context = m_new_obj(gk_module_context_t);
        context->globals = globals;
        context->constants = gk_module_constants_t{};
        gk_compiled_module_t cm = {context, nullptr};
        gk_raw_code_load_file(file, &cm);
        gk_obj_dict_store(GK_OBJ_FROM_PTR(globals), GK_OBJ_NEW_QSTR(GK_QSTR___file__), GK_OBJ_NEW_QSTR(file));
        nlr_jump_callback_node_globals_locals_t scopes;
        // The old scopes are saved and the callback armed before either pointer changes, so an
        // exception can't leave the thread running in the module's scopes.
        scopes.globals = GK_STATE_THREAD(dict_globals);
        scopes.locals = GK_STATE_THREAD(dict_locals);
        nlr_push_jump_callback(&scopes.callback, restore_scopes);
        GK_STATE_THREAD(dict_globals) = globals;
        GK_STATE_THREAD(dict_locals) = globals;
        gk_call_function_0(gk_make_function_from_proto_fun(cm.rc, context, nullptr));
        nlr_pop_jump_callback(true);
        return;
    }
    gk_lexer_t *lex;
    // A weak function that isn't linked has a null address, so this test takes the board's lexer
    // where there is one.
    if (kr_lexer_new_from_file != nullptr) {
        lex = kr_lexer_new_from_file(file);
    } else {
#if GORSK_READER_HOST_FILE
        lex = gk_lexer_new_from_file(file);
#else
        gk_raise_OSError(GK_ENOENT);  // no file layer
#endif
    }
    gk_obj_dict_store(GK_OBJ_FROM_PTR(globals), GK_OBJ_NEW_QSTR(GK_QSTR___file__), GK_OBJ_NEW_QSTR(file));
    gk_parse_compile_execute(lex, GK_PARSE_FILE_INPUT, globals, globals);
}

struct unregister_t {
    // Has to stay the first member: its address is what the unwinder is given, and
    // unregister_module casts that back to the whole struct.
    nlr_jump_callback_node_t callback;
    qstr name;
};

void unregister_module(void *ctx) {
    unregister_t *u = static_cast<unregister_t *>(ctx);
    gk_map_lookup(&GK_STATE_VM(gk_loaded_modules_dict)->map, GK_OBJ_NEW_QSTR(u->name),
                  GK_MAP_LOOKUP_REMOVE_IF_FOUND);
}

gk_obj_t load_found(qstr full_name, gk_import_stat_t stat, path_t *p) {
    gk_obj_t module = gk_obj_new_module(full_name);
    unregister_t u;
    u.name = full_name;
    // From here until the pop, an exception takes the name out of sys.modules again. In the
    // meantime a circular import finds the partly filled module there instead of loading it a
    // second time.
    nlr_push_jump_callback(&u.callback, unregister_module);
    if (stat == GK_IMPORT_STAT_DIR) {
        // Set before __init__ runs, because __init__ may import the package's own sub-modules and
        // resolve reads __path__ to find them.
        gk_obj_dict_store(GK_OBJ_FROM_PTR(gk_obj_module_get_globals(module)), GK_OBJ_NEW_QSTR(GK_QSTR___path__),
                          GK_OBJ_NEW_QSTR(qstr_from_strn(p->buf, p->len)));
        if (try_file(p, "/__init__.py") || try_file(p, "/__init__.gkc")) {
            do_load(module, p);
        }
    } else {
        do_load(module, p);
    }
    // Disarms the callback without running it: the load succeeded and the module stays registered.
    nlr_pop_jump_callback(false);
    gc_collect();
    return module;
}

// The entries of sys.path. A program may assign it any object: one that is
// no list (nor of a list subclass) is refused with TypeError.
void sys_path_entries(size_t *n_path, gk_obj_t **entries) {
    gk_obj_t list = gk_obj_cast_to_native_base(GK_STATE_VM(sys_mutable)[GK_SYS_MUTABLE_PATH], &gk_type_list);
    if (list == GK_OBJ_NULL) {
        gk_raise_TypeError(GK_ERROR_TEXT("sys.path must be a list"));
    }
    gk_obj_list_get(list, n_path, entries);
}

// One component: `full_name` is the prefix so far, `level_name` its last part.
gk_obj_t resolve(qstr full_name, qstr level_name, gk_obj_t outer) {
    size_t n_path;
    gk_obj_t *entries;
    sys_path_entries(&n_path, &entries);
    // With an empty sys.path the loaded modules are not consulted, so a top-level name goes to the
    // built-ins even if a file module of that name is loaded.
    if (n_path != 0) {
        gk_map_elem_t *elem = gk_map_lookup(&GK_STATE_VM(gk_loaded_modules_dict)->map,
                                            GK_OBJ_NEW_QSTR(full_name), GK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    size_t name_len;
    const char *name = reinterpret_cast<const char *>(qstr_data(level_name, &name_len));
    // An empty component comes from a stray dot: `a..b` splits into `a`, an empty part and `b`.
    if (name_len == 0) {
        raise_no_module(full_name);
    }
    path_t p;
    path_truncate(&p, 0);
    gk_import_stat_t stat = GK_IMPORT_STAT_NO_EXIST;
    if (outer == GK_OBJ_NULL) {
        gk_obj_t builtin = gk_module_get_builtin(level_name, false);
        if (builtin != GK_OBJ_NULL) {
            return builtin;
        }
        // A built-in's __init__ may have changed sys.path.
        sys_path_entries(&n_path, &entries);
        // The first entry that yields a file or directory ends the search. Entries that are not
        // strings are skipped. An empty entry adds no slash: entry `lib` gives lib/foo, the empty
        // one just foo.
        for (size_t i = 0; i < n_path && stat == GK_IMPORT_STAT_NO_EXIST; ++i) {
            if (!gk_obj_is_str(entries[i])) {
                continue;
            }
            size_t dir_len;
            const char *dir = gk_obj_str_get_data(entries[i], &dir_len);
            path_truncate(&p, 0);
            if (dir_len != 0) {
                path_append(&p, dir, dir_len);
                path_append(&p, "/", 1);
            }
            path_append(&p, name, name_len);
            stat = stat_module(&p);
        }
        if (stat == GK_IMPORT_STAT_NO_EXIST) {
            gk_obj_t ext = gk_module_get_builtin(level_name, true);
            if (ext != GK_OBJ_NULL) {
                return ext;
            }
            raise_no_module(full_name);
        }
    } else {
        gk_obj_dict_t *outer_globals = gk_obj_module_get_globals(outer);
        // A fixed dictionary belongs to a built-in module, whose sub-modules are entries of its
        // own table and need no file.
        if (outer_globals->map.is_fixed) {
            gk_map_elem_t *elem = gk_map_lookup(&outer_globals->map, GK_OBJ_NEW_QSTR(level_name), GK_MAP_LOOKUP);
            if (elem != nullptr && gk_obj_is_exact_type(elem->value, &gk_type_module)) {
                return elem->value;
            }
        }
        gk_map_elem_t *pkg = gk_map_lookup(&outer_globals->map, GK_OBJ_NEW_QSTR(GK_QSTR___path__), GK_MAP_LOOKUP);
        if (pkg == nullptr || !gk_obj_is_str(pkg->value)) {
            raise_no_module(full_name);
        }
        size_t dir_len;
        const char *dir = gk_obj_str_get_data(pkg->value, &dir_len);
        path_append(&p, dir, dir_len);
        path_append(&p, "/", 1);
        path_append(&p, name, name_len);
        stat = stat_module(&p);
        if (stat == GK_IMPORT_STAT_NO_EXIST) {
            raise_no_module(full_name);
        }
    }
    gk_obj_t module = load_found(full_name, stat, &p);
    // This binding is what makes `a.b` usable after `import a.b`. It follows the load, so a
    // sub-module that raised leaves no attribute on its package.
    if (outer != GK_OBJ_NULL) {
        gk_store_attr(outer, level_name, module);
    }
    return module;
}

// The absolute name of a relative import of `name` (level > 0).
qstr absolute_name(const char *name, size_t name_len, gk_obj_t globals_arg, gk_int_t level) {
    gk_obj_dict_t *globals = GK_STATE_THREAD(dict_globals);
    if (globals_arg != gk_const_none) {
        if (!gk_obj_is_dict_or_ordereddict(globals_arg)) {
            nlr_raise(gk_obj_new_exception(&gk_type_TypeError));
        }
        globals = gk_obj_cast<gk_obj_dict_t>(globals_arg);
    }
    const char *this_name = "";
    size_t this_len = 0;
    gk_map_elem_t *elem = gk_map_lookup(&globals->map, GK_OBJ_NEW_QSTR(GK_QSTR___name__), GK_MAP_LOOKUP);
    if (elem != nullptr && gk_obj_is_str(elem->value)) {
        this_name = gk_obj_str_get_data(elem->value, &this_len);
    }
    if (gk_map_lookup(&globals->map, GK_OBJ_NEW_QSTR(GK_QSTR___path__), GK_MAP_LOOKUP) != nullptr) {
        // A package's __name__ is the package itself, so its first dot is already accounted for.
        // In a plain module the first dot strips the module's own name.
        --level;
    }
    // Each round drops the last component. From module `a.b.c`, level 1 gives `a.b` and level 2
    // gives `a`; level 3 empties the name, which raises ImportError below.
    for (; level > 0 && this_len > 0; --level) {
        size_t dot = this_len;
        while (dot > 0 && this_name[dot - 1] != '.') {
            --dot;
        }
        this_len = dot == 0 ? 0 : dot - 1;
    }
    if (this_len == 0) {
        gk_raise_msg(&gk_type_ImportError, GK_ERROR_TEXT("can't perform relative import"));
    }
    size_t len = this_len + (name_len != 0 ? 1 + name_len : 0);
    char *buf = static_cast<char *>(gk_pystack_alloc(len));
    memcpy(buf, this_name, this_len);
    if (name_len != 0) {
        buf[this_len] = '.';
        memcpy(buf + this_len + 1, name, name_len);
    }
    qstr q = qstr_from_strn(buf, len);
    gk_pystack_free(buf);
    return q;
}

} // namespace

gk_obj_t gk_builtin___import___default(size_t n_args, const gk_obj_t *args) {
    gk_obj_t globals = n_args > 1 ? args[1] : gk_const_none;
    gk_obj_t fromlist = n_args > 3 ? args[3] : gk_const_none;
    gk_int_t level = n_args > 4 ? gk_obj_get_int(args[4]) : 0;
    if (level < 0) {
        nlr_raise(gk_obj_new_exception(&gk_type_ValueError));
    }
    if (!gk_obj_is_str(args[0])) {
        nlr_raise(gk_obj_new_exception(&gk_type_TypeError));
    }
    size_t name_len;
    const char *name = gk_obj_str_get_data(args[0], &name_len);
    qstr full = level > 0 ? absolute_name(name, name_len, globals, level) : qstr_from_strn(name, name_len);
    size_t full_len;
    const char *text = reinterpret_cast<const char *>(qstr_data(full, &full_len));
    if (full_len == 0) {
        nlr_raise(gk_obj_new_exception(&gk_type_ValueError));
    }
    gk_obj_t top = GK_OBJ_NULL;
    gk_obj_t outer = GK_OBJ_NULL;
    size_t start = 0;
    // `end` runs one past the text, so the last component is closed like those before a dot. For
    // `a.b.c` resolve gets the prefixes `a`, `a.b` and `a.b.c` with the parts `a`, `b` and `c`,
    // each one inside the module returned before it.
    for (size_t end = 0; end <= full_len; ++end) {
        if (end < full_len && text[end] != '.') {
            continue;
        }
        qstr prefix = qstr_from_strn(text, end);
        qstr level_name = qstr_from_strn(text + start, end - start);
        gk_obj_t module = resolve(prefix, level_name, outer);
        if (outer == GK_OBJ_NULL) {
            top = module;
        }
        outer = module;
        start = end + 1;
        text = reinterpret_cast<const char *>(qstr_data(full, &full_len));  // pools may have grown
    }
    // `import a.b.c` binds `a`, so without a from-list the first module is the result; with one,
    // the names are taken from the innermost.
    return fromlist == gk_const_none ? top : outer;
}

// The hook the built-in __import__ calls.
gk_obj_t gk_builtin_import(size_t n_args, const gk_obj_t *args) { return gk_builtin___import___default(n_args, args); }
