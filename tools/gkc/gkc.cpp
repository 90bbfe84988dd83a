// gkc: compiles a Python source file into a .gkc compiled module.
//
// The tool runs the board's own parser and compiler on the host (a heap and
// Python stack of its own, as the gorsk runner has), then writes the module
// in the layout the loader reads: the header, the qstr table (numbers of the
// fixed built-in qstrs, text for the others), the constant objects, and the
// raw-code tree with each function block copied as the compiler made it.
// Usage: gkc [-o OUT.gkc] FILE.py   (default output: FILE.gkc)
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "tools/host_core/host_core.h"

namespace {

// Takes the source through lexer, parser and compiler, then serialises the result into `out`,
// which is written to disk only once everything has succeeded. The put_ functions append to that
// one buffer, so the order of their calls is the file layout. Errors travel two ways: the core
// raises to the nlr handler in main, while a put_ function that meets something it cannot store
// sets `fault` and returns, leaving main to check it afterwards. The exit status is 1 when
// compiling or storing fails and 2 for usage or file trouble.
constexpr size_t HEAP_SIZE = 4 * 1024 * 1024;
constexpr size_t PYSTACK_SIZE = 2048;

std::string out;
const char *fault;

void put_uint(size_t v) {
    uint8_t buf[8];
    size_t n = gk_encode_uint(buf, v);
    out.append(reinterpret_cast<const char *>(buf), n);
}

// The length counts only the text; the optional NUL follows it uncounted.
void put_text(const char *s, size_t len, bool nul) {
    put_uint(len);
    out.append(s, len);
    if (nul) {
        out.push_back('\0');
    }
}

void string_strn(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

std::string text_of(gk_obj_t o, gk_print_kind_t kind) {
    std::string s;
    gk_print_t print = {&s, string_strn};
    gk_obj_print_helper(&print, o, kind);
    return s;
}

// The low bit tells the two forms apart. Fixed qstr 5 is written as 11 with no text, while a
// five-byte text is written as 10, its bytes and a NUL. The loader must number the fixed qstrs the
// same way, since only the number is stored.
void put_qstr(qstr q) {
    if (q < GK_QSTRnumber_of_static) {
        put_uint((size_t(q) << 1) | 1);
        return;
    }
    size_t len;
    const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
    put_uint(len << 1);
    out.append(s, len);
    out.push_back('\0');
}

void put_obj(gk_obj_t o) {
    if (o == gk_const_none) {
        out.push_back(char(GK_PERSISTENT_OBJ_NONE));
    } else if (o == gk_const_false) {
        out.push_back(char(GK_PERSISTENT_OBJ_FALSE));
    } else if (o == gk_const_true) {
        out.push_back(char(GK_PERSISTENT_OBJ_TRUE));
    } else if (o == gk_const_ellipsis) {
        out.push_back(char(GK_PERSISTENT_OBJ_ELLIPSIS));
    } else if (gk_obj_is_str(o) || gk_obj_is_exact_type(o, &gk_type_bytes)) {
        out.push_back(char(gk_obj_is_str(o) ? GK_PERSISTENT_OBJ_STR : GK_PERSISTENT_OBJ_BYTES));
        size_t len;
        const char *s = gk_obj_str_get_data(o, &len);
        put_text(s, len, true);
    } else if (gk_obj_is_int(o)) {
        // Integers travel as printed text, so a value of any size fits and no host word layout
        // enters the file.
        out.push_back(char(GK_PERSISTENT_OBJ_INT));
        std::string s = text_of(o, PRINT_STR);
        put_text(s.data(), s.size(), false);
    } else if (gk_obj_is_float(o)) {
        out.push_back(char(GK_PERSISTENT_OBJ_FLOAT));
        std::string s = text_of(o, PRINT_REPR);
        put_text(s.data(), s.size(), false);
    } else if (gk_obj_is_exact_type(o, &gk_type_complex)) {
        std::string s = text_of(o, PRINT_REPR);
        // A complex number with a real part prints in parentheses, as in (1+2j), and a purely
        // imaginary one as 2j. The test comes before the tag is appended.
        if (s.empty() || s[0] == '(') {
            fault = "complex constant with a real part";
            return;
        }
        out.push_back(char(GK_PERSISTENT_OBJ_COMPLEX));
        put_text(s.data(), s.size(), false);
    } else if (gk_obj_is_exact_type(o, &gk_type_tuple)) {
        out.push_back(char(GK_PERSISTENT_OBJ_TUPLE));
        gk_obj_tuple_t *t = gk_obj_cast<gk_obj_tuple_t>(o);
        put_uint(t->len);
        // Items follow in order, each with its own tag, so nested tuples need no extra framing.
        for (size_t i = 0; i < t->len; ++i) {
            put_obj(t->items[i]);
        }
    } else {
        fault = "constant of a type the file format cannot hold";
    }
}

// Writes a function block before its children, depth first. The length is shifted by three and bit
// 2 marks children: 20 bytes give 160 alone and 164 with children. The child count is written only
// when that bit is set, so a reader must test it first.
void put_raw_code(const gk_raw_code_t *rc) {
    if (rc->kind != GK_CODE_BYTECODE) {
        fault = "code that is not bytecode";
        return;
    }
    put_uint((rc->fun_data_len << 3) | (rc->n_children != 0 ? 4 : 0));
    out.append(reinterpret_cast<const char *>(rc->fun_data), rc->fun_data_len);
    if (rc->n_children != 0) {
        put_uint(rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            put_raw_code(rc->children[i]);
        }
    }
}

// pthread reports the lowest address and the size; the stack grows down, so its top is base plus
// size. The depth limit is 512 KiB for stacks above 1 MiB and half the size otherwise, so an 8 MiB
// stack gets 512 KiB and a 256 KiB one 128 KiB. The rest is headroom below the limit.
void set_stack_bounds() {
    pthread_attr_t attr;
    void *base;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    gk_stack_set_top(static_cast<char *>(base) + size);
    gk_stack_set_limit(size > 1024 * 1024 ? 512 * 1024 : size / 2);
}

void stderr_strn(void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }
const gk_print_t stderr_print = {nullptr, stderr_strn};

} // namespace

int main(int argc, char **argv) {
    host_core_tool_name = "gkc";
    const char *in_path = nullptr;
    std::string out_path;
    for (int i = 1; i < argc; ++i) {
        // A trailing -o without a value falls through to the usage message, as do unknown options
        // and a second input path.
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (argv[i][0] != '-' && in_path == nullptr) {
            in_path = argv[i];
        } else {
            fprintf(stderr, "usage: gkc [-o OUT.gkc] FILE.py\n");
            return 2;
        }
    }
    if (in_path == nullptr) {
        fprintf(stderr, "usage: gkc [-o OUT.gkc] FILE.py\n");
        return 2;
    }
    if (out_path.empty()) {
        out_path = in_path;
        size_t dot = out_path.rfind('.');
        size_t slash = out_path.rfind('/');
        // Only a dot after the last slash starts an extension: a/b.py becomes a/b.gkc, while
        // v1.2/mod keeps its directory and becomes v1.2/mod.gkc.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            out_path.resize(dot);
        }
        out_path += ".gkc";
    }
    std::string source;
    FILE *f = fopen(in_path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "gkc: can't read %s\n", in_path);
        return 2;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        source.append(buf, n);
    }
    fclose(f);

    uint8_t *block = static_cast<uint8_t *>(aligned_alloc(16, HEAP_SIZE));
    // Zeroing comes before the set-up calls so that it cannot wipe state they store.
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    // The Python stack takes the first 2,048 bytes of the block and the collected heap the
    // remaining 4,192,256, so the two never overlap.
    gk_pystack_init(block, block + PYSTACK_SIZE);
    gc_init(block + PYSTACK_SIZE, block + HEAP_SIZE);
    gk_init();

    int status = 0;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set; an exception raised below lands in the else
    // branch with its object in nlr.ret_val. The normal path must call nlr_pop before leaving the
    // block.
    if (nlr_push(&nlr) == 0) {
        // The module's own file name, as it will be on the board: the path it
        // has on this computer means nothing there.
        const char *slash = strrchr(in_path, '/');
        qstr name = qstr_from_str(slash ? slash + 1 : in_path);
        gk_lexer_t *lex = gk_lexer_new_from_str_len(name, source.data(), source.size(), 0);
        gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
        gk_module_context_t *context = m_new_obj(gk_module_context_t);
        gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, name, false, context);
        const gk_module_constants_t &c = context->constants;
        out.push_back(char(GK_PERSISTENT_MAGIC));
        out.push_back(char(VEV_VERSION));
        out.push_back(0);
        out.push_back(char(GK_PERSISTENT_SMALL_INT_BITS));
        put_uint(c.n_qstr);
        put_uint(c.n_obj);
        for (size_t i = 0; i < c.n_qstr; ++i) {
            put_qstr(c.qstr_table[i]);
        }
        for (size_t i = 0; i < c.n_obj; ++i) {
            put_obj(c.obj_table[i]);
        }
        put_raw_code(rc);
        nlr_pop();
    } else {
        // Must run before the deinit calls below, because the exception object lives in the
        // collected heap.
        gk_obj_print_exception(&stderr_print, nlr.ret_val);
        status = 1;
    }
    if (status == 0 && fault != nullptr) {
        fprintf(stderr, "gkc: %s: %s\n", in_path, fault);
        status = 1;
    }
    if (status == 0) {
        FILE *o = fopen(out_path.c_str(), "wb");
        // The tests short-circuit, so nothing is written through a null file. Closing is checked
        // too, because buffered bytes may only fail when flushed.
        if (o == nullptr || fwrite(out.data(), 1, out.size(), o) != out.size() || fclose(o) != 0) {
            fprintf(stderr, "gkc: can't write %s\n", out_path.c_str());
            status = 2;
        }
    }
    // The interpreter and its heap are shut down before the block that holds them is freed.
    gk_deinit();
    gc_deinit();
    free(block);
    return status;
}

