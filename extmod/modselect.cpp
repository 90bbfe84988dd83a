// The select module: waiting until streams are ready, for select.select and
// poll objects.
//
// A poll set maps an object's identity to its entry: the object, the ioctl
// operation of its stream protocol (looked up once, when it is registered),
// the events asked for and the events the latest pass found. Any native
// stream that answers the poll request works: the console, files, serial
// channels. The map's key is the object's address divided by four, a small
// int for every address, so no key is ever allocated; entries are private
// records that no Python code sees.
//
// Waiting is a loop of passes over the set: each asks every entry's stream,
// and the loop ends when some entry is ready, the timeout has passed or an
// exception (a keyboard interrupt, a reload) is pending. Between passes,
// background work runs and a pending exception is raised, then the board
// idles for a millisecond (its processor sleeps until the next interrupt;
// in the simulator's virtual time the clock moves on), so a wait neither
// spins nor misses a tick.
//
// ipoll hands out one 2-tuple, reused for every result; the iteration walks
// the map from where it stopped and gives as many results as the last pass
// counted, and ends early (without an error) when the set was changed in
// between and fewer entries are ready.
#include "py/argcheck.h"
#include "py/args.h"
#include "py/map.h"
#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

using ioctl_fun_t = gk_uint_t (*)(gk_obj_t obj, gk_uint_t request, uintptr_t arg, int *errcode);

struct poll_entry_t {
    gk_obj_t obj;
    ioctl_fun_t ioctl;
    gk_uint_t events;
    gk_uint_t revents;
};

struct poll_t {
    gk_obj_base_t base;
    gk_map_t poll_set;
    uint16_t iter_cnt;  // results left for the iteration
    uint16_t iter_idx;  // next map slot it looks at
    gk_uint_t flags;    // of the latest ipoll
    gk_obj_t ret_tuple;
};

extern const gk_obj_type_t poll_type;

constexpr gk_uint_t POLL_IN = GK_STREAM_POLL_RD;
constexpr gk_uint_t POLL_OUT = GK_STREAM_POLL_WR;
constexpr gk_uint_t POLL_ERR = GK_STREAM_POLL_ERR;
constexpr gk_uint_t POLL_HUP = GK_STREAM_POLL_HUP;
constexpr gk_uint_t IPOLL_ONE_SHOT = 1;
constexpr uint32_t WAIT_FOREVER = UINT32_MAX;

gk_obj_t key_of(gk_obj_t obj) { return GK_OBJ_NEW_SMALL_INT(gk_int_t(uintptr_t(obj) >> 2)); }

poll_entry_t *entry_at(const gk_map_t *set, size_t slot) {
    return static_cast<poll_entry_t *>(GK_OBJ_TO_PTR(set->table[slot].value));
}

// Registers `obj` with `events`, replacing (or with `merge`, adding to) the
// mask of an object already there. Raises OSError for an object without the
// stream ioctl operation.
void set_add(gk_map_t *set, gk_obj_t obj, gk_uint_t events, bool merge) {
    gk_obj_t key = key_of(obj);
    if (gk_map_elem_t *elem = gk_map_lookup(set, key, GK_MAP_LOOKUP)) {
        poll_entry_t *entry = static_cast<poll_entry_t *>(GK_OBJ_TO_PTR(elem->value));
        entry->events = merge ? entry->events | events : events;
        return;
    }
    const gk_stream_p_t *stream = gk_get_stream_raise(obj, GK_STREAM_OP_IOCTL);
    poll_entry_t *entry = m_new_obj(poll_entry_t);
    entry->obj = obj;
    entry->ioctl = stream->ioctl;
    entry->events = events;
    entry->revents = 0;
    gk_map_lookup(set, key, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = GK_OBJ_FROM_PTR(entry);
}

struct pass_counts_t {
    size_t ready;
    size_t in;
    size_t out;
    size_t other;
};

// One pass: asks every entry's stream, keeps the answers in revents.
pass_counts_t poll_pass(gk_map_t *set) {
    pass_counts_t counts = {0, 0, 0, 0};
    for (size_t slot = 0; slot < set->alloc; ++slot) {
        if (!gk_map_slot_is_filled(set, slot)) {
            continue;
        }
        poll_entry_t *entry = entry_at(set, slot);
        int errcode = 0;
        gk_uint_t ready = entry->ioctl(entry->obj, GK_STREAM_POLL, entry->events, &errcode);
        if (ready == GK_STREAM_ERROR) {
            gk_raise_OSError(errcode);
        }
        entry->revents = ready;
        if (ready != 0) {
            ++counts.ready;
            counts.in += (ready & POLL_IN) != 0;
            counts.out += (ready & POLL_OUT) != 0;
            counts.other += (ready & ~(POLL_IN | POLL_OUT)) != 0;
        }
    }
    return counts;
}

// Passes until something is ready, `timeout_ms` has passed (WAIT_FOREVER:
// never) or an exception is pending, which the interpreter raises next.
pass_counts_t poll_wait(gk_map_t *set, uint32_t timeout_ms) {
    uint32_t start = uint32_t(supervisor_ticks_ms64());
    for (;;) {
        pass_counts_t counts = poll_pass(set);
        if (counts.ready != 0 || GK_STATE_THREAD(gk_pending_exception) != GK_OBJ_NULL) {
            return counts;
        }
        if (timeout_ms != WAIT_FOREVER && uint32_t(supervisor_ticks_ms64()) - start >= timeout_ms) {
            return counts;
        }
        gk_event_wait_ms(timeout_ms);
        gk_hal_delay_ms(1);
    }
}

// poll's timeout: integer milliseconds, None or negative for ever.
uint32_t timeout_from_ms(size_t n_args, const gk_obj_t *args, size_t index) {
    if (n_args <= index || args[index] == gk_const_none) {
        return WAIT_FOREVER;
    }
    gk_int_t ms = gk_obj_get_int(args[index]);
    return ms < 0 ? WAIT_FOREVER : uint32_t(ms);
}

// select's timeout: seconds, None or negative for ever; whole milliseconds
// (truncated), the longest wait being about 49 days.
uint32_t timeout_from_seconds(gk_obj_t seconds) {
    if (seconds == gk_const_none) {
        return WAIT_FOREVER;
    }
    gk_float_t value = gk_obj_get_float(seconds);
    if (value != value) {
        gk_arg_error_invalid(GK_QSTR_timeout);
    }
    if (value < 0) {
        return WAIT_FOREVER;
    }
    gk_float_t ms = value * gk_float_t(1000);
    return ms >= gk_float_t(WAIT_FOREVER) ? WAIT_FOREVER - 1 : uint32_t(ms);
}

// ---------------------------------------------------------------------------
// select.select

void add_all(gk_map_t *set, gk_obj_t sequence, gk_uint_t events) {
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(sequence, &iter_buf);
    for (gk_obj_t item; (item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION;) {
        set_add(set, item, events, true);
    }
}

size_t length_hint(gk_obj_t sequence) {
    gk_obj_t length = gk_obj_len_maybe(sequence);
    return length != GK_OBJ_NULL && gk_obj_is_small_int(length) ? size_t(GK_OBJ_SMALL_INT_VALUE(length)) : 0;
}

gk_obj_t select_select(size_t n_args, const gk_obj_t *args) {
    uint32_t timeout = n_args > 3 ? timeout_from_seconds(args[3]) : WAIT_FOREVER;
    gk_map_t set;
    gk_map_init(&set, length_hint(args[0]) + length_hint(args[1]) + length_hint(args[2]));
    add_all(&set, args[0], POLL_IN);
    add_all(&set, args[1], POLL_OUT);
    add_all(&set, args[2], POLL_ERR | POLL_HUP);
    pass_counts_t counts = poll_wait(&set, timeout);
    gk_obj_t lists[3] = {gk_obj_new_list(counts.in, nullptr), gk_obj_new_list(counts.out, nullptr),
                         gk_obj_new_list(counts.other, nullptr)};
    size_t filled[3] = {0, 0, 0};
    for (size_t slot = 0; slot < set.alloc; ++slot) {
        if (!gk_map_slot_is_filled(&set, slot)) {
            continue;
        }
        background_callback_run_all();
        poll_entry_t *entry = entry_at(&set, slot);
        const bool shows[3] = {(entry->revents & POLL_IN) != 0, (entry->revents & POLL_OUT) != 0,
                               (entry->revents & ~(POLL_IN | POLL_OUT)) != 0};
        for (int i = 0; i < 3; ++i) {
            if (shows[i] && filled[i] < gk_obj_cast<gk_obj_list_t>(lists[i])->len) {
                gk_obj_cast<gk_obj_list_t>(lists[i])->items[filled[i]++] = entry->obj;
            }
        }
        m_free(entry);
    }
    gk_map_deinit(&set);
    return gk_obj_new_tuple(3, lists);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(select_select_obj, 3, 4, select_select);

// ---------------------------------------------------------------------------
// poll objects

poll_t *as_poll(gk_obj_t self_in) {
    return gk_obj_cast<poll_t>(gk_arg_validate_type(self_in, &poll_type, GK_QSTR_self));
}

gk_obj_t select_poll() {
    poll_t *self = gk_obj_malloc(poll_t, &poll_type);
    gk_map_init(&self->poll_set, 0);
    self->iter_cnt = 0;
    self->iter_idx = 0;
    self->flags = 0;
    self->ret_tuple = GK_OBJ_NULL;
    return GK_OBJ_FROM_PTR(self);
}
GK_DEFINE_CONST_FUN_OBJ_0(select_poll_obj, select_poll);

gk_obj_t poll_register(size_t n_args, const gk_obj_t *args) {
    poll_t *self = as_poll(args[0]);
    gk_uint_t events = n_args > 2 ? gk_uint_t(gk_obj_get_int(args[2])) : POLL_IN | POLL_OUT;
    set_add(&self->poll_set, args[1], events, false);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_register_obj, 2, 3, poll_register);

gk_obj_t poll_unregister(gk_obj_t self_in, gk_obj_t obj) {
    poll_t *self = as_poll(self_in);
    if (gk_map_elem_t *elem = gk_map_lookup(&self->poll_set, key_of(obj), GK_MAP_LOOKUP_REMOVE_IF_FOUND)) {
        elem->value = GK_OBJ_NULL;
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(poll_unregister_obj, poll_unregister);

gk_obj_t poll_modify(gk_obj_t self_in, gk_obj_t obj, gk_obj_t eventmask) {
    poll_t *self = as_poll(self_in);
    gk_map_elem_t *elem = gk_map_lookup(&self->poll_set, key_of(obj), GK_MAP_LOOKUP);
    if (elem == nullptr) {
        gk_raise_OSError(GK_ENOENT);
    }
    static_cast<poll_entry_t *>(GK_OBJ_TO_PTR(elem->value))->events = gk_uint_t(gk_obj_get_int(eventmask));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_3(poll_modify_obj, poll_modify);

// poll([timeout]): a new list of (obj, revents) for every ready object.
gk_obj_t poll_poll(size_t n_args, const gk_obj_t *args) {
    poll_t *self = as_poll(args[0]);
    pass_counts_t counts = poll_wait(&self->poll_set, timeout_from_ms(n_args, args, 1));
    gk_obj_t list = gk_obj_new_list(counts.ready, nullptr);
    gk_map_t *set = &self->poll_set;
    size_t n = 0;
    for (size_t slot = 0; slot < set->alloc && n < counts.ready; ++slot) {
        if (!gk_map_slot_is_filled(set, slot)) {
            continue;
        }
        poll_entry_t *entry = entry_at(set, slot);
        if (entry->revents != 0) {
            gk_obj_t pair[2] = {entry->obj, GK_OBJ_NEW_SMALL_INT(gk_int_t(entry->revents))};
            gk_obj_cast<gk_obj_list_t>(list)->items[n++] = gk_obj_new_tuple(2, pair);
        }
    }
    return list;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_poll_obj, 1, 2, poll_poll);

// ipoll([timeout[, flags]]): the poll object itself, iterating over the ready
// objects.
gk_obj_t poll_ipoll(size_t n_args, const gk_obj_t *args) {
    poll_t *self = as_poll(args[0]);
    gk_uint_t flags = n_args > 2 ? gk_uint_t(gk_obj_get_int(args[2])) : 0;
    if (self->ret_tuple == GK_OBJ_NULL) {
        gk_obj_t pair[2] = {gk_const_none, gk_const_none};
        self->ret_tuple = gk_obj_new_tuple(2, pair);
    }
    self->iter_cnt = 0;  // an interrupted wait leaves nothing to iterate
    pass_counts_t counts = poll_wait(&self->poll_set, timeout_from_ms(n_args, args, 1));
    self->iter_cnt = uint16_t(counts.ready < UINT16_MAX ? counts.ready : UINT16_MAX);
    self->iter_idx = 0;
    self->flags = flags;
    return args[0];
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_ipoll_obj, 1, 3, poll_ipoll);

gk_obj_t poll_iternext(gk_obj_t self_in) {
    poll_t *self = as_poll(self_in);
    gk_map_t *set = &self->poll_set;
    for (; self->iter_cnt != 0 && self->iter_idx < set->alloc; ++self->iter_idx) {
        if (!gk_map_slot_is_filled(set, self->iter_idx)) {
            continue;
        }
        poll_entry_t *entry = entry_at(set, self->iter_idx);
        if (entry->revents == 0) {
            continue;
        }
        ++self->iter_idx;
        --self->iter_cnt;
        if (self->flags & IPOLL_ONE_SHOT) {
            entry->events = 0;
        }
        gk_obj_tuple_t *pair = gk_obj_cast<gk_obj_tuple_t>(self->ret_tuple);
        pair->items[0] = entry->obj;
        pair->items[1] = GK_OBJ_NEW_SMALL_INT(gk_int_t(entry->revents));
        return self->ret_tuple;
    }
    self->iter_cnt = 0;
    return GK_OBJ_STOP_ITERATION;
}

const gk_rom_map_elem_t poll_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_register), GK_ROM_PTR(&poll_register_obj)},
    {GK_ROM_QSTR(GK_QSTR_unregister), GK_ROM_PTR(&poll_unregister_obj)},
    {GK_ROM_QSTR(GK_QSTR_modify), GK_ROM_PTR(&poll_modify_obj)},
    {GK_ROM_QSTR(GK_QSTR_poll), GK_ROM_PTR(&poll_poll_obj)},
    {GK_ROM_QSTR(GK_QSTR_ipoll), GK_ROM_PTR(&poll_ipoll_obj)},
};
GK_DEFINE_CONST_DICT(poll_locals_dict, poll_locals_dict_table);

GK_DEFINE_CONST_OBJ_TYPE(poll_type, GK_QSTR_poll, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, poll_iternext,
    locals_dict, &poll_locals_dict);

const gk_rom_map_elem_t select_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_select)},
    {GK_ROM_QSTR(GK_QSTR_select), GK_ROM_PTR(&select_select_obj)},
    {GK_ROM_QSTR(GK_QSTR_poll), GK_ROM_PTR(&select_poll_obj)},
    {GK_ROM_QSTR(GK_QSTR_POLLIN), GK_ROM_INT(POLL_IN)},
    {GK_ROM_QSTR(GK_QSTR_POLLOUT), GK_ROM_INT(POLL_OUT)},
    {GK_ROM_QSTR(GK_QSTR_POLLERR), GK_ROM_INT(POLL_ERR)},
    {GK_ROM_QSTR(GK_QSTR_POLLHUP), GK_ROM_INT(POLL_HUP)},
};
GK_DEFINE_CONST_DICT(select_module_globals, select_module_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(select, select_module_globals);
