// gorsk: runs one script on the host with the board's interpreter core.
//
// `gorsk [--heap BYTES] [--dis] [--stats] [FILE.py | -]` reads the script from the file (or
// standard input), then lexes, parses, compiles and runs it on the same core
// and runtime start-up (gk_init) as the board, printing to standard output.
// Memory is one block the size of the board's port heap, split as the board
// splits it: the Python stack first, the collected heap in the rest. --dis
// prints the compiled bytecode instead of running it; --stats prints the
// peak heap use to standard error at the end. An
// uncaught exception prints its traceback and the exit status is 1. The
// at-exit handlers run last.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/codestate.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/gchelper.h"
#include "py/gkstate.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-module/atexit/__init__.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "tools/host_core/host_core.h"

void gorsk_sample_heap();
extern size_t gorsk_peak_heap;
extern bool gorsk_stats;

namespace {

constexpr size_t BOARD_PORT_HEAP = 985872;
constexpr size_t PYSTACK_SIZE = 2048;

void set_stack_bounds() {
    pthread_attr_t attr;
    void *base;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    gk_stack_set_top(static_cast<char *>(base) + size);
    // The board's machine stack is far smaller; keep a margin for the
    // runner's own frames and the sanitizers.
    gk_stack_set_limit(size > 1024 * 1024 ? 512 * 1024 : size / 2);
}

bool read_all(FILE *f, std::string *out) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    return !ferror(f);
}

// Tracebacks go to standard error, as the host's own Python puts them.
void stderr_strn(void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }
const gk_print_t stderr_print = {nullptr, stderr_strn};

int usage() {
    fprintf(stderr, "usage: gorsk [--heap BYTES] [--dis] [--stats] [FILE.py | -]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    size_t heap_size = BOARD_PORT_HEAP;
    const char *path = "-";
    bool disassemble = false;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--dis") == 0) {
            disassemble = true;
            continue;
        }
        if (strcmp(argv[i], "--stats") == 0) {
            stats = true;
            gorsk_stats = true;
            host_core_before_collect = gorsk_sample_heap;
            continue;
        }
        if (strcmp(argv[i], "--heap") == 0 && i + 1 < argc) {
            char *end;
            unsigned long v = strtoul(argv[++i], &end, 0);
            if (*end != 0 || v < BOARD_PORT_HEAP) {
                fprintf(stderr, "gorsk: --heap takes a size of at least %zu bytes\n", BOARD_PORT_HEAP);
                return 2;
            }
            heap_size = v;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return usage();
        } else {
            path = argv[i];
        }
    }
    std::string source;
    FILE *f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (f == nullptr || !read_all(f, &source)) {
        fprintf(stderr, "gorsk: can't read %s\n", path);
        return 2;
    }
    if (f != stdin) {
        fclose(f);
    }

    uint8_t *block = static_cast<uint8_t *>(aligned_alloc(16, (heap_size + 15) & ~size_t(15)));
    if (block == nullptr) {
        fprintf(stderr, "gorsk: no memory for the heap\n");
        return 2;
    }
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    set_stack_bounds();
    gk_pystack_init(block, block + PYSTACK_SIZE);
    gc_init(block + PYSTACK_SIZE, block + heap_size);
    gk_init();

    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (strcmp(path, "-") != 0) {
            // As python3 does, imports search the script's directory first.
            char *full = realpath(path, nullptr);
            if (full != nullptr) {
                const char *slash = strrchr(full, '/');
                size_t dir_len = slash == full ? 1 : size_t(slash - full);
                gk_obj_t entries[2] = {gk_obj_new_str(full, dir_len), GK_OBJ_NEW_QSTR(GK_QSTR_)};
                free(full);
                GK_STATE_VM(sys_mutable)[GK_SYS_MUTABLE_PATH] = gk_obj_new_list(2, entries);
            }
        }
        qstr name = qstr_from_str(strcmp(path, "-") == 0 ? "<stdin>" : path);
        gk_lexer_t *lex = gk_lexer_new_from_str_len(name, source.data(), source.size(), 0);
        gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
        gk_module_context_t *context = m_new_obj(gk_module_context_t);
        gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, name, false, context);
        if (disassemble) {
            gk_bytecode_print(&gk_plat_print, rc, &context->constants);
        } else {
            gk_execute_module_raw_code(rc, context);
        }
        nlr_pop();
    } else {
        fflush(stdout);
        gk_obj_print_exception(&stderr_print, nlr.ret_val);
        status = 1;
    }
    // As python3 does, the at-exit handlers run after the script, however it
    // ended.
    shared_module_atexit_execute(nullptr);
    fflush(stdout);
    if (stats) {
        gorsk_sample_heap();
        fprintf(stderr, "peak heap: %zu\n", gorsk_peak_heap);
    }
    gk_deinit();
    gc_deinit();
    free(block);
    return status;
}

// What the core needs from the board, on the host.

// The heap is fullest just before a collection, so sampling there (and at
// the end) gives the most it held.
size_t gorsk_peak_heap;
bool gorsk_stats;

void gorsk_sample_heap() {
    if (!gorsk_stats) {
        return; // gc_info walks the whole heap
    }
    gc_info_t info;
    gc_info(&info);
    if (info.used > gorsk_peak_heap) {
        gorsk_peak_heap = info.used;
    }
}

