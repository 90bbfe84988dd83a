// gorsk: runs one script on the host with the board's interpreter core.
//
// `gorsk [OPTIONS] [FILE.py | -]` reads the script from the file (or standard
// input), then lexes, parses, compiles and runs it on the same core and
// runtime start-up (gk_init) as the board, printing to standard output. An
// uncaught exception prints its traceback and the exit status is 1. The
// at-exit handlers run last.
//
// Memory is the board's unless an option raises it: the port heap (a TLSF
// pool of 985,872 bytes, --heap), from which the Python stack (2,048 bytes,
// --pystack) and the first interpreter-heap area (8,192 bytes, --heap-start,
// as the settings file's KORVANE_HEAP_START_SIZE) are taken as the
// supervisor takes them, the heap then growing by further port-heap areas; and a machine stack of the simulated board's size (--stack, with a
// guard page below it) whose depth limit keeps the board's share of headroom.
// A program that runs out of memory on the board does so here too.
//
// --dis prints the compiled bytecode instead of running it; --stats prints
// the peak heap use and the machine stack used to standard error at the end.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/analog/boards/max32690evkit/board.h"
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
#include "supervisor/shared/stack.h"
#include "tools/host_core/host_core.h"

void gorsk_sample_heap();
extern size_t gorsk_peak_heap;
extern bool gorsk_stats;

namespace {

constexpr size_t BOARD_PORT_HEAP = kr_board.memory.heap_top - kr_board.memory.heap_bottom;
constexpr size_t BOARD_PYSTACK = 2048;
// The first heap area: the board's default and least (KORVANE_HEAP_START_SIZE).
constexpr size_t HEAP_START_SIZE = 8192;
constexpr size_t MINIMUM_HEAP_START_SIZE = 1024;
// The simulated board's machine stack: host frames are two to four times the
// board's, and many times that under the sanitizers.
#if defined(KORVANE_SANITIZE)
constexpr size_t DEFAULT_STACK = 2 * 1024 * 1024;
#else
constexpr size_t DEFAULT_STACK = 256 * 1024;
#endif
constexpr size_t GUARD_SIZE = 4096;
constexpr uint32_t STACK_FILL = 0x5AC3A55Cu;

struct options {
    size_t heap = BOARD_PORT_HEAP;
    size_t pystack = BOARD_PYSTACK;
    size_t heap_start = HEAP_START_SIZE;
    size_t stack = DEFAULT_STACK;
    const char *path = "-";
    bool disassemble = false;
    bool stats = false;
};

struct run_state {
    const options *opts;
    const std::string *source;
    const char *stack_base;  // lowest byte of the machine stack
    int status;
};

uint8_t *port_heap_region;
size_t port_heap_size;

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
    fprintf(stderr,
            "usage: gorsk [--heap BYTES] [--pystack BYTES] [--heap-start BYTES] [--stack BYTES] [--dis] [--stats]"
            " [FILE.py | -]\n"
            "  --heap BYTES        port heap (default and least %zu, the board's)\n"
            "  --pystack BYTES     Python stack (default and least %zu, the board's)\n"
            "  --heap-start BYTES  first heap area (default %zu, least %zu, as KORVANE_HEAP_START_SIZE)\n"
            "  --stack BYTES       machine stack (default %zu, the simulated board's; least 65536)\n",
            BOARD_PORT_HEAP, BOARD_PYSTACK, HEAP_START_SIZE, MINIMUM_HEAP_START_SIZE, DEFAULT_STACK);
    return 2;
}

struct size_option {
    const char *name;
    size_t options::*field;
    size_t least;
};
constexpr size_option size_options[] = {
    {"--heap", &options::heap, BOARD_PORT_HEAP},
    {"--pystack", &options::pystack, BOARD_PYSTACK},
    {"--heap-start", &options::heap_start, MINIMUM_HEAP_START_SIZE},
    {"--stack", &options::stack, 65536},
};

const size_option *find_size_option(const char *arg) {
    for (const size_option &option : size_options) {
        if (strcmp(arg, option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// A size option's value, at least `least`; 0 when it is not one.
size_t size_value(const char *text, size_t least) {
    char *end;
    unsigned long v = strtoul(text, &end, 0);
    return *end == 0 && end != text && v >= least ? size_t(v) : 0;
}

// The interpreter's run, on the machine stack's thread: the supervisor's
// start of a run (Python stack and first heap area from the port heap), the
// script, then the end of the run.
void *run(void *arg) {
    auto *state = static_cast<run_state *>(arg);
    const options &opts = *state->opts;
    char *top = static_cast<char *>(__builtin_frame_address(0));
    gk_stack_set_top(top);
    gk_stack_set_limit(stack_depth_limit(size_t(top - state->stack_base)));

    void *pystack = port_malloc(opts.pystack, false);
    void *heap = port_malloc(opts.heap_start, false);
    if (pystack == nullptr || heap == nullptr) {
        fprintf(stderr, "gorsk: no memory for the interpreter\n");
        state->status = 2;
        return nullptr;
    }
    gk_pystack_init(pystack, static_cast<char *>(pystack) + opts.pystack);
    gc_init(heap, static_cast<char *>(heap) + opts.heap_start);
    gk_init();

    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (strcmp(opts.path, "-") != 0) {
            // As python3 does, imports search the script's directory first.
            char *full = realpath(opts.path, nullptr);
            if (full != nullptr) {
                const char *slash = strrchr(full, '/');
                size_t dir_len = slash == full ? 1 : size_t(slash - full);
                gk_obj_t entries[2] = {gk_obj_new_str(full, dir_len), GK_OBJ_NEW_QSTR(GK_QSTR_)};
                free(full);
                GK_STATE_VM(sys_mutable)[GK_SYS_MUTABLE_PATH] = gk_obj_new_list(2, entries);
            }
        }
        qstr name = qstr_from_str(strcmp(opts.path, "-") == 0 ? "<stdin>" : opts.path);
        gk_lexer_t *lex = gk_lexer_new_from_str_len(name, state->source->data(), state->source->size(), 0);
        gk_parse_tree_t tree = gk_parse(lex, GK_PARSE_FILE_INPUT);
        gk_module_context_t *context = m_new_obj(gk_module_context_t);
        gk_raw_code_t *rc = gk_compile_to_raw_code(&tree, name, false, context);
        if (opts.disassemble) {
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
    if (opts.stats) {
        gorsk_sample_heap();
        fprintf(stderr, "peak heap: %zu\n", gorsk_peak_heap);
    }
    gk_deinit();
    gc_deinit();
    qstr_reset();
    port_free(heap);
    port_free(pystack);
    state->status = status;
    return nullptr;
}

// Runs the interpreter on a thread whose stack is a mapping of `size` bytes
// with an inaccessible page below it, filled with a pattern so that the
// deepest point the run reached can be told afterwards (--stats).
int run_on_machine_stack(run_state *state, size_t size) {
    size = (size + GUARD_SIZE - 1) & ~(GUARD_SIZE - 1);
    void *map = mmap(nullptr, GUARD_SIZE + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
    if (map == MAP_FAILED) {
        fprintf(stderr, "gorsk: no memory for the machine stack\n");
        return 2;
    }
    mprotect(map, GUARD_SIZE, PROT_NONE);
    auto *stack = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(map) + GUARD_SIZE);
    state->stack_base = reinterpret_cast<const char *>(stack);
    for (size_t i = 0; i < size / sizeof(uint32_t); ++i) {
        stack[i] = STACK_FILL;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, size);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run, state) != 0) {
        fprintf(stderr, "gorsk: can't start the interpreter's thread\n");
        return 2;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (state->opts->stats) {
        size_t unused = 0;
        while (unused < size / sizeof(uint32_t) && stack[unused] == STACK_FILL) {
            ++unused;
        }
        fprintf(stderr, "stack: %zu of %zu bytes\n", size - unused * sizeof(uint32_t), size);
    }
    munmap(map, GUARD_SIZE + size);
    return state->status;
}

} // namespace

int main(int argc, char **argv) {
    options opts;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--dis") == 0) {
            opts.disassemble = true;
        } else if (strcmp(arg, "--stats") == 0) {
            opts.stats = true;
            gorsk_stats = true;
            host_core_before_collect = gorsk_sample_heap;
        } else if (const size_option *option = find_size_option(arg); option != nullptr && i + 1 < argc) {
            size_t v = size_value(argv[++i], option->least);
            if (v == 0) {
                return usage();
            }
            opts.*(option->field) = v;
        } else if (arg[0] == '-' && arg[1] != 0) {
            return usage();
        } else {
            opts.path = arg;
        }
    }
    std::string source;
    FILE *f = strcmp(opts.path, "-") == 0 ? stdin : fopen(opts.path, "rb");
    if (f == nullptr || !read_all(f, &source)) {
        fprintf(stderr, "gorsk: can't read %s\n", opts.path);
        return 2;
    }
    if (f != stdin) {
        fclose(f);
    }

    // The port heap, as the board makes it at start-up.
    port_heap_size = (opts.heap + 15) & ~size_t(15);
    port_heap_region = static_cast<uint8_t *>(aligned_alloc(16, port_heap_size));
    if (port_heap_region == nullptr) {
        fprintf(stderr, "gorsk: no memory for the heap\n");
        return 2;
    }
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    port_heap_init();
    run_state state = {&opts, &source, nullptr, 0};
    int status = run_on_machine_stack(&state, opts.stack);
    free(port_heap_region);
    return status;
}

// What the core needs from the board, on the host.

uint32_t *port_heap_get_bottom() { return reinterpret_cast<uint32_t *>(port_heap_region); }
uint32_t *port_heap_get_top() { return reinterpret_cast<uint32_t *>(port_heap_region + port_heap_size); }

// The heap is fullest just before a collection, so sampling there (and at
// the end) gives the most it held.
size_t gorsk_peak_heap;
bool gorsk_stats;

void gorsk_sample_heap() {
    if (!gorsk_stats) {
        return; // the count reads the whole block table
    }
    size_t used = gc_used_bytes();
    if (used > gorsk_peak_heap) {
        gorsk_peak_heap = used;
    }
}
