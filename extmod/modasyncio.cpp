// The _asyncio module: the task and the task queue under an event loop that
// is written in Python (the loop, its sleep, events and streams are a package
// on the drive; this module only holds what must be fast or safe).
//
// A Task wraps a coroutine and is at the same time a node of a pairing heap
// (py/pairheap.h): its record starts with the node, so a TaskQueue is just
// the pointer to its root task, ordered by `ph_key`, a millisecond tick on
// the 29-bit wrapping clock of supervisor.ticks_ms (a is before b when bit 28
// of a - b is set).
//
// A task's `state` says who waits on it: True (running, nobody), a TaskQueue
// (running; the queue holds its waiters), None (done, nobody waited) or False
// (done and waited on). `data` is what passes between the task and the loop:
// the task it waits on, an exception to throw in, or its outcome (the
// StopIteration holding its result, or its exception).
//
// Python can assign `data` and `state`, so nothing here trusts them: every
// heap operation checks that its operands are a Task and a TaskQueue before
// using them as heap nodes, and each task records the queue it is in, so a
// task is never pushed into a second queue or removed from a queue that does
// not hold it (the pairing heap alone cannot tell a root from a free node).
// The walk of cancel() along `data` detects a cycle of tasks instead of
// looping for ever.
//
// The loop's globals (the context) are a root of the interpreter state,
// reset by every run; the operations that need the current task or the main
// queue raise RuntimeError while no Task has been given them.
#include "py/argcheck.h"
#include "py/args.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/pairheap.h"
#include "py/runtime.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

struct task_queue_t;

struct task_t {
    gk_pairheap_t pairheap;  // base, child, child_last, next
    gk_obj_t coro;
    gk_obj_t data;
    gk_obj_t state;
    gk_obj_t ph_key;      // a small int
    task_queue_t *queue;  // the queue whose heap holds this task, or null
};

struct task_queue_t {
    gk_obj_base_t base;
    task_t *heap;  // the root task, or null when empty
};

static_assert(offsetof(task_t, pairheap) == 0, "a task is its heap node");

extern const gk_obj_type_t task_queue_type;
extern const gk_obj_type_t task_type;

// The node of a task and the task of a node (either may be null).
gk_pairheap_t *node_of(task_t *task) { return reinterpret_cast<gk_pairheap_t *>(task); }
task_t *as_node(gk_pairheap_t *node) { return reinterpret_cast<task_t *>(node); }

// a before b on the 29-bit wrapping clock.
int task_lt(gk_pairheap_t *a, gk_pairheap_t *b) {
    uint32_t ka = uint32_t(GK_OBJ_SMALL_INT_VALUE(as_node(a)->ph_key));
    uint32_t kb = uint32_t(GK_OBJ_SMALL_INT_VALUE(as_node(b)->ph_key));
    return ((ka - kb) & 0x10000000) != 0;
}

gk_obj_t now_key() { return GK_OBJ_NEW_SMALL_INT(gk_int_t(supervisor_ticks_ms29())); }

bool key_in_future(gk_obj_t key, gk_obj_t now) {
    uint32_t k = uint32_t(GK_OBJ_SMALL_INT_VALUE(key));
    uint32_t n = uint32_t(GK_OBJ_SMALL_INT_VALUE(now));
    return ((n - k) & 0x10000000) != 0;
}

// The operands of heap operations: exactly a Task (a Python subclass is not
// a heap node) and exactly a TaskQueue.
task_t *heap_task(gk_obj_t o) {
    return gk_obj_cast<task_t>(gk_arg_validate_type(o, &task_type, GK_QSTR_task));
}

task_queue_t *heap_queue(gk_obj_t o, qstr name) {
    return gk_obj_cast<task_queue_t>(gk_arg_validate_type(o, &task_queue_type, name));
}

// `self` of a method: a Task, or the native part of an instance of a class
// deriving from Task.
template <class T>
T *as_self(gk_obj_t self_in, const gk_obj_type_t *type) {
    gk_obj_t native = gk_obj_cast_to_native_base(self_in, type);
    if (native == GK_OBJ_NULL) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR_self, qstr(type->name),
                                gk_obj_get_type_qstr(self_in));
    }
    gk_obj_assert_native_inited(native);
    return gk_obj_cast<T>(native);
}

bool is_done(const task_t *task) { return task->state == gk_const_none || task->state == gk_const_false; }

// The context's value for `key`: KeyError when it lacks the key.
gk_obj_t context_get(qstr key) {
    gk_obj_t context = GK_STATE_VM(asyncio_context);
    if (context == GK_OBJ_NULL) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("asyncio context isn't set"));
    }
    return gk_obj_dict_get(context, GK_OBJ_NEW_QSTR(key));
}

// ---------------------------------------------------------------------------
// The queue.

void queue_push(task_queue_t *queue, task_t *task, gk_obj_t key) {
    if (task->queue != nullptr) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("task is in a queue already"));
    }
    task->data = gk_const_none;
    task->ph_key = key;
    task->queue = queue;
    queue->heap = as_node(gk_pairheap_push(task_lt, node_of(queue->heap), node_of(task)));
}

// Takes the task out of `queue`; one in no queue or in another is left alone.
void queue_remove(task_queue_t *queue, task_t *task) {
    if (task->queue != queue) {
        return;
    }
    queue->heap = as_node(gk_pairheap_delete(task_lt, node_of(queue->heap), node_of(task)));
    task->queue = nullptr;
}

gk_obj_t new_queue() {
    task_queue_t *queue = gk_obj_malloc(task_queue_t, &task_queue_type);
    queue->heap = nullptr;
    return GK_OBJ_FROM_PTR(queue);
}

gk_obj_t task_queue_make_new(const gk_obj_type_t *, size_t n_args, size_t n_kw, const gk_obj_t *) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 0, false));
    return new_queue();
}

gk_obj_t task_queue_peek(gk_obj_t self_in) {
    task_queue_t *self = as_self<task_queue_t>(self_in, &task_queue_type);
    return self->heap == nullptr ? gk_const_none : GK_OBJ_FROM_PTR(self->heap);
}
GK_DEFINE_CONST_FUN_OBJ_1(task_queue_peek_obj, task_queue_peek);

// push(task[, key]): the key is a small int, the current tick by default.
gk_obj_t task_queue_push(size_t n_args, const gk_obj_t *args) {
    task_queue_t *self = as_self<task_queue_t>(args[0], &task_queue_type);
    task_t *task = heap_task(args[1]);
    gk_obj_t key = now_key();
    if (n_args > 2) {
        gk_int_t value = gk_obj_get_int(args[2]);
        if (!GK_SMALL_INT_FITS(value)) {
            gk_raise_OverflowError_varg(GK_ERROR_TEXT("%q out of range"), GK_QSTR_key);
        }
        key = GK_OBJ_NEW_SMALL_INT(value);
    }
    queue_push(self, task, key);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(task_queue_push_obj, 2, 3, task_queue_push);

gk_obj_t task_queue_pop(gk_obj_t self_in) {
    task_queue_t *self = as_self<task_queue_t>(self_in, &task_queue_type);
    task_t *task = self->heap;
    if (task == nullptr) {
        gk_raise_IndexError(GK_ERROR_TEXT("empty heap"));
    }
    self->heap = as_node(gk_pairheap_pop(task_lt, node_of(task)));
    task->queue = nullptr;
    return GK_OBJ_FROM_PTR(task);
}
GK_DEFINE_CONST_FUN_OBJ_1(task_queue_pop_obj, task_queue_pop);

gk_obj_t task_queue_remove(gk_obj_t self_in, gk_obj_t task_in) {
    queue_remove(as_self<task_queue_t>(self_in, &task_queue_type), heap_task(task_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(task_queue_remove_obj, task_queue_remove);

const gk_rom_map_elem_t task_queue_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_peek), GK_ROM_PTR(&task_queue_peek_obj)},
    {GK_ROM_QSTR(GK_QSTR_push), GK_ROM_PTR(&task_queue_push_obj)},
    {GK_ROM_QSTR(GK_QSTR_pop), GK_ROM_PTR(&task_queue_pop_obj)},
    {GK_ROM_QSTR(GK_QSTR_remove), GK_ROM_PTR(&task_queue_remove_obj)},
};
GK_DEFINE_CONST_DICT(task_queue_locals_dict, task_queue_locals_dict_table);

// ---------------------------------------------------------------------------
// The task.

// Task(coro[, context]): a context (the loop's globals) becomes the current
// one.
gk_obj_t task_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 2, false));
    if (n_args > 1) {
        GK_STATE_VM(asyncio_context) = gk_arg_validate_type(args[1], &gk_type_dict, GK_QSTR_context);
    }
    task_t *task = gk_obj_malloc(task_t, type);
    gk_pairheap_init_node(task_lt, node_of(task));
    task->coro = args[0];
    task->data = gk_const_none;
    task->state = gk_const_true;
    task->ph_key = GK_OBJ_NEW_SMALL_INT(0);
    task->queue = nullptr;
    return GK_OBJ_FROM_PTR(task);
}

gk_obj_t task_done(gk_obj_t self_in) {
    return gk_obj_new_bool(is_done(as_self<task_t>(self_in, &task_type)));
}
GK_DEFINE_CONST_FUN_OBJ_1(task_done_obj, task_done);

[[noreturn]] void raise_cant_cancel_self() { gk_raise_RuntimeError(GK_ERROR_TEXT("can't cancel self")); }

// The task at the end of the chain of tasks that `task` waits on. Two
// cursors walk the chain, one at half the pace of the other: on a cycle the
// fast one comes round to the slow one, which ends the walk with an error.
task_t *innermost_waited_on(task_t *task) {
    task_t *slow = task;
    for (size_t steps = 1; gk_obj_is_exact_type(task->data, &task_type); ++steps) {
        task = gk_obj_cast<task_t>(task->data);
        if ((steps & 1) == 0) {
            slow = gk_obj_cast<task_t>(slow->data);
        }
        if (task == slow) {
            gk_raise_RuntimeError(GK_ERROR_TEXT("can't cancel: tasks wait on each other"));
        }
    }
    return task;
}

// cancel(): the innermost task waited on is woken with the context's
// CancelledError; its waiters then see it end with that exception.
gk_obj_t task_cancel(gk_obj_t self_in) {
    task_t *self = as_self<task_t>(self_in, &task_type);
    if (is_done(self)) {
        return gk_const_false;
    }
    gk_obj_t current = context_get(GK_QSTR_cur_task);
    if (GK_OBJ_FROM_PTR(self) == current) {
        raise_cant_cancel_self();
    }
    task_t *task = innermost_waited_on(self);
    // A chain that ends at the running task would cancel it from inside.
    if (GK_OBJ_FROM_PTR(task) == current) {
        raise_cant_cancel_self();
    }
    task_queue_t *main_queue = heap_queue(context_get(GK_QSTR__task_queue), GK_QSTR__task_queue);
    gk_obj_t now = now_key();
    gk_obj_t dest[3];
    gk_load_method_maybe(task->data, GK_QSTR_remove, dest);
    if (dest[0] != GK_OBJ_NULL) {
        // It waits in some queue: take it out and make it run now.
        dest[2] = GK_OBJ_FROM_PTR(task);
        gk_call_method_n_kw(1, 0, dest);
        queue_push(main_queue, task, now);
    } else if (key_in_future(task->ph_key, now)) {
        // It sleeps in the main queue: wake it now.
        queue_remove(main_queue, task);
        queue_push(main_queue, task, now);
    }
    task->data = context_get(GK_QSTR_CancelledError);
    return gk_const_true;
}
GK_DEFINE_CONST_FUN_OBJ_1(task_cancel_obj, task_cancel);

void task_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    task_t *self = as_self<task_t>(self_in, &task_type);
    if (dest[0] == GK_OBJ_NULL) {
        if (attr == GK_QSTR_coro) {
            dest[0] = self->coro;
        } else if (attr == GK_QSTR_data) {
            dest[0] = self->data;
        } else if (attr == GK_QSTR_state) {
            dest[0] = self->state;
        } else if (attr == GK_QSTR_ph_key) {
            dest[0] = self->ph_key;
        } else {
            dest[1] = GK_OBJ_SENTINEL;  // the methods
        }
        return;
    }
    // Stores only (a deletion has a null value): data and state.
    if (dest[1] != GK_OBJ_NULL && attr == GK_QSTR_data) {
        self->data = dest[1];
        dest[0] = GK_OBJ_NULL;
    } else if (dest[1] != GK_OBJ_NULL && attr == GK_QSTR_state) {
        self->state = dest[1];
        dest[0] = GK_OBJ_NULL;
    }
}

[[noreturn]] void raise_cant_wait() { gk_raise_RuntimeError(GK_ERROR_TEXT("can't wait")); }

// iter(task) and task.__await__(): the task itself, with a queue for its
// waiters once someone waits on it while it runs.
gk_obj_t task_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *) {
    task_t *self = as_self<task_t>(self_in, &task_type);
    if (is_done(self)) {
        self->state = gk_const_false;  // it has been waited on
    } else if (self->state == gk_const_true) {
        self->state = new_queue();
    } else if (!gk_obj_is_exact_type(self->state, &task_queue_type)) {
        raise_cant_wait();
    }
    return GK_OBJ_FROM_PTR(self);
}

// One step of waiting on the task: its outcome once it is done, else the
// current task joins its waiters and the loop gets control (None).
gk_obj_t task_iternext(gk_obj_t self_in) {
    task_t *self = as_self<task_t>(self_in, &task_type);
    if (is_done(self)) {
        gk_obj_t data = self->data;
        if (data == gk_const_none) {
            return GK_OBJ_STOP_ITERATION;  // the outcome went to the loop's handler
        }
        if (gk_obj_is_exact_type(data, &gk_type_StopIteration)) {
            gk_obj_t value = gk_obj_exception_get_value(data);
            GK_STATE_THREAD(stop_iteration_arg) = value == gk_const_none ? GK_OBJ_NULL : value;
            return GK_OBJ_STOP_ITERATION;
        }
        nlr_raise(gk_make_raise_obj(data));
    }
    if (!gk_obj_is_exact_type(self->state, &task_queue_type)) {
        raise_cant_wait();
    }
    gk_obj_t current = context_get(GK_QSTR_cur_task);
    if (current == GK_OBJ_FROM_PTR(self)) {
        raise_cant_wait();  // a task waiting on itself would never wake
    }
    task_t *waiter = heap_task(current);
    queue_push(gk_obj_cast<task_queue_t>(self->state), waiter, now_key());
    waiter->data = GK_OBJ_FROM_PTR(self);
    return gk_const_none;
}

const gk_getiter_iternext_custom_t task_getiter_iternext = {task_getiter, task_iternext};

gk_obj_t task_await(gk_obj_t self_in) { return task_getiter(self_in, nullptr); }
GK_DEFINE_CONST_FUN_OBJ_1(task_await_obj, task_await);

const gk_rom_map_elem_t task_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_done), GK_ROM_PTR(&task_done_obj)},
    {GK_ROM_QSTR(GK_QSTR_cancel), GK_ROM_PTR(&task_cancel_obj)},
    {GK_ROM_QSTR(GK_QSTR___await__), GK_ROM_PTR(&task_await_obj)},
};
GK_DEFINE_CONST_DICT(task_locals_dict, task_locals_dict_table);

GK_DEFINE_CONST_OBJ_TYPE(task_queue_type, GK_QSTR_TaskQueue, GK_TYPE_FLAG_NONE,
    make_new, task_queue_make_new,
    locals_dict, &task_queue_locals_dict);

GK_DEFINE_CONST_OBJ_TYPE(task_type, GK_QSTR_Task, GK_TYPE_FLAG_ITER_IS_CUSTOM,
    make_new, task_make_new,
    attr, task_attr,
    iter, &task_getiter_iternext,
    locals_dict, &task_locals_dict);

const gk_rom_map_elem_t asyncio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR__asyncio)},
    {GK_ROM_QSTR(GK_QSTR_TaskQueue), GK_ROM_PTR(&task_queue_type)},
    {GK_ROM_QSTR(GK_QSTR_Task), GK_ROM_PTR(&task_type)},
};
GK_DEFINE_CONST_DICT(asyncio_module_globals, asyncio_module_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(_asyncio, asyncio_module_globals);
