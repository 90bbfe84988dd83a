// The interpreter state: one record, gk_state_ctx, holding everything mutable.
//
// Three sub-records in this order: `thread` (stack bounds, pystack, collector
// lock, current scopes, protected-region chains, pending exception), `vm`
// (interned-string pools, pre-built exceptions, module table and the other
// per-run roots) and `mem` (the first heap area and the collector's work
// state). The words from thread.dict_locals through vm.qstr_last_used are the
// collector's root pointers: every value in that range keeps what it points
// to alive, so a new root belongs inside it. The range includes the three
// words of the current string chunk, which is referenced from nowhere else
// while a new pool for it is being allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gkconfig.h"
#include "py/obj.h"
#include "py/objexcept.h"

struct nlr_buf_t;
struct nlr_jump_callback_node_t;
struct qstr_pool_t;
struct gk_vfs_mount_t;
struct atexit_callback_t;

// One heap area: its tables and block pool (see gc.cpp for the layout).
struct gk_state_mem_area_t {
    gk_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};
static_assert(sizeof(gk_state_mem_area_t) == 9 * sizeof(void *), "an added area's record is 36 bytes");

struct gk_state_mem_t {
    gk_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[GORSK_ALLOC_GC_STACK_SIZE];
    gk_state_mem_area_t *gc_area_stack[GORSK_ALLOC_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    gk_state_mem_area_t *gc_last_free_area;
    // Host stress mode: collect every gc_stress_interval allocations (0 = off).
    uint32_t gc_stress_interval;
    uint32_t gc_stress_countdown;
    // Heap growth may use the port heap's reserve (gc_use_reserve).
    bool gc_reserve_open;
    // Blocks the last collection left used, over all areas, and how many
    // more than the collection before had left it found used.
    size_t gc_live_blocks;
    size_t gc_grown_blocks;
    // Words the marker has looked at in this collection (roots and contents).
    size_t gc_scanned_words;
    // Bit i: the last collection found the i-th area of the list empty (an
    // added area goes back to the port heap when a second one does).
    uint32_t gc_empty_areas;
};

// What warnings.warn does (set by warnings.simplefilter). It lives in the
// thread state, which the start of a run leaves alone, so a filter stays in
// force over later runs until it is changed again.
enum warnings_action_t : uintptr_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
};

// Index of sys.path among the mutable attributes of sys.
constexpr size_t GK_SYS_MUTABLE_PATH = 0;

struct gk_state_vm_t {
    qstr_pool_t *last_pool;
    gk_obj_traceback_t gk_emergency_traceback_obj;
    gk_obj_exception_t gk_emergency_exception_obj;
    gk_obj_exception_t gk_kbd_exception;
    gk_obj_exception_t gk_reload_exception;
    gk_obj_exception_t gk_static_GeneratorExit_obj; // thrown in by generator close()
    gk_obj_dict_t *gk_loaded_modules_dict;
    gk_obj_dict_t *dict_main;
    gk_obj_dict_t *gk_module_builtins_override_dict;
    gk_obj_t cwd_path;
    const char *readline_hist[8];
    gk_obj_t gk_sys_argv_obj;
    gk_obj_t rtc_time_source;
    gk_obj_t sys_mutable[1];  // [GK_SYS_MUTABLE_PATH]: the list behind sys.path
    // The globals of the Python event loop's core module, given to
    // _asyncio.Task (null until then): its cur_task, _task_queue and
    // CancelledError.
    gk_obj_t asyncio_context;
    gk_vfs_mount_t *vfs_cur;
    gk_vfs_mount_t *vfs_mount_table;
    atexit_callback_t *atexit_callbacks;  // the atexit module's records (shared-module/atexit)
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    // Not roots from here on.
    size_t atexit_callback_count;
    gk_uint_t gk_optimise_value;
    uint16_t map_lookup_cache[128];  // py/map.h: the slot where a key word was last found
};

struct gk_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;
    // Roots from here on.
    gk_obj_dict_t *dict_locals;
    gk_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile gk_obj_t gk_pending_exception;
    gk_obj_t stop_iteration_arg;
    warnings_action_t warnings_action;
};

struct gk_state_ctx_t {
    gk_state_thread_t thread;
    gk_state_vm_t vm;
    gk_state_mem_t mem;
};
static_assert(offsetof(gk_state_ctx_t, thread) < offsetof(gk_state_ctx_t, vm));
static_assert(offsetof(gk_state_ctx_t, vm) < offsetof(gk_state_ctx_t, mem));

extern gk_state_ctx_t gk_state_ctx;

#define GK_STATE_THREAD(x) (gk_state_ctx.thread.x)
#define GK_STATE_VM(x) (gk_state_ctx.vm.x)
#define GK_STATE_MEM(x) (gk_state_ctx.mem.x)

// The root range, in words, as the collector scans it.
inline void **gk_state_root_start() {
    return reinterpret_cast<void **>(&gk_state_ctx.thread.dict_locals);
}
inline void **gk_state_root_end() {
    return reinterpret_cast<void **>(&gk_state_ctx.vm.qstr_last_used + 1);
}
constexpr size_t GK_STATE_ROOT_BYTES = (offsetof(gk_state_ctx_t, vm) + offsetof(gk_state_vm_t, qstr_last_used) +
                                        sizeof(size_t)) -
                                       (offsetof(gk_state_ctx_t, thread) + offsetof(gk_state_thread_t, dict_locals));
static_assert(offsetof(gk_state_thread_t, dict_locals) % sizeof(void *) == 0);
static_assert(GK_STATE_ROOT_BYTES % sizeof(void *) == 0);
