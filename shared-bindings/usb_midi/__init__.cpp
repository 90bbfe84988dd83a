// The usb_midi module: whether the board offers its MIDI ports (enable,
// disable in boot.py), the names of their interfaces and jacks, and the ports
// of the current set-up (ports: (PortIn, PortOut), or () without MIDI).
//
// The globals table is writable memory: `ports` is refreshed from the MIDI
// function each time the module is imported.
#include "py/args.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/usb_midi/PortIn.h"
#include "shared-bindings/usb_midi/PortOut.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb_functions.h"

namespace {

// Position of the ports entry in usb_midi_module_globals_table, counted from 0 after __name__,
// PortIn and PortOut. usb_midi_init writes through this index, so adding or moving an entry above
// ports means changing it too, or another name of the module would be overwritten.
enum : size_t { GLOBAL_PORTS = 3 };

// Has the layout of gk_obj_tuple_t but a fixed pair of items, so the tuple can be a static
// constant. It is read through its base type as a gk_obj_tuple_t, so the fields must keep this
// order.
struct ports_tuple_t {
    gk_obj_base_t base;
    size_t len;
    gk_obj_t items[2];
};
// Stops the build if a reader of gk_obj_tuple_t would look for the items at another offset.
static_assert(offsetof(ports_tuple_t, items) == offsetof(gk_obj_tuple_t, items));
const ports_tuple_t ports_tuple = {
    {&gk_type_tuple}, 2, {GK_OBJ_FROM_PTR(&usb_midi_portin_obj), GK_OBJ_FROM_PTR(&usb_midi_portout_obj)}};

// Declared ahead because the definitions form a circle: the globals table points at the function
// objects, these point at the functions, and usb_midi_init writes to the table.
gk_obj_t usb_midi_init();
gk_obj_t usb_midi_enable();
gk_obj_t usb_midi_disable();
gk_obj_t usb_midi_set_names(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);
GK_DEFINE_CONST_FUN_OBJ_0(usb_midi_init_obj, usb_midi_init);
GK_DEFINE_CONST_FUN_OBJ_0(usb_midi_enable_obj, usb_midi_enable);
GK_DEFINE_CONST_FUN_OBJ_0(usb_midi_disable_obj, usb_midi_disable);
GK_DEFINE_CONST_FUN_OBJ_KW(usb_midi_set_names_obj, 0, usb_midi_set_names);

// Not const, unlike a ROM table, because usb_midi_init replaces the value of ports. Until it first
// runs, ports is the empty tuple.
gk_map_elem_t usb_midi_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_usb_midi)},
    {GK_ROM_QSTR(GK_QSTR_PortIn), GK_ROM_PTR(&usb_midi_portin_type)},
    {GK_ROM_QSTR(GK_QSTR_PortOut), GK_ROM_PTR(&usb_midi_portout_type)},
    {GK_ROM_QSTR(GK_QSTR_ports), gk_const_empty_tuple},
    {GK_ROM_QSTR(GK_QSTR___init__), GK_ROM_PTR(&usb_midi_init_obj)},
    {GK_ROM_QSTR(GK_QSTR_enable), GK_ROM_PTR(&usb_midi_enable_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable), GK_ROM_PTR(&usb_midi_disable_obj)},
    {GK_ROM_QSTR(GK_QSTR_set_names), GK_ROM_PTR(&usb_midi_set_names_obj)},
};

// The map is full (used equals alloc) and marked fixed, so ports changes by writing its slot in
// the table, not by inserting a key.
gk_obj_dict_t usb_midi_module_globals = {
    .base = {&gk_type_dict},
    .map = {
        .all_keys_are_qstrs = 1,
        .is_fixed = 1,
        .is_ordered = 1,
        .used = GK_ARRAY_SIZE(usb_midi_module_globals_table),
        .alloc = GK_ARRAY_SIZE(usb_midi_module_globals_table),
        .table = usb_midi_module_globals_table,
    },
};

gk_obj_t usb_midi_init() {
    // Both outcomes are existing constant objects, so the refresh allocates nothing. The slot is
    // set either way, which clears a pair left by an earlier import once the ports are no longer
    // published.
    usb_midi_module_globals_table[GLOBAL_PORTS].value =
        usb_midi_ports_published() ? GK_OBJ_FROM_PTR(&ports_tuple) : gk_const_empty_tuple;
    return gk_const_none;
}

gk_obj_t set_enabled(bool enabled) {
    // A false result means the change was refused; it becomes a RuntimeError so that boot.py does
    // not carry on as if it had worked.
    if (!common_hal_usb_midi_enable(enabled)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Cannot change USB devices now"));
    }
    return gk_const_none;
}

gk_obj_t usb_midi_enable() { return set_enabled(true); }
gk_obj_t usb_midi_disable() { return set_enabled(false); }

// set_names(*, streaming_interface_name=None, audio_control_interface_name=None,
//           in_jack_name=None, out_jack_name=None)
gk_obj_t usb_midi_set_names(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    // None marks a name that was not given, and both loops below skip it. The rows must stay in
    // the order of names[], since index i pairs an argument with its name; the static_assert
    // compares only the two lengths.
    static const gk_arg_t allowed[] = {
        {GK_QSTR_streaming_interface_name, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_audio_control_interface_name, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_in_jack_name, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_out_jack_name, GK_ARG_OBJ | GK_ARG_KW_ONLY, {.u_rom_obj = GK_ROM_NONE}},
    };
    constexpr usb_midi_name names[] = {usb_midi_name::streaming_interface, usb_midi_name::audio_control_interface,
                                       usb_midi_name::in_jack, usb_midi_name::out_jack};
    static_assert(GK_ARRAY_SIZE(names) == GK_ARRAY_SIZE(allowed));
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    // Every name is checked before any is kept.
    gk_buffer_info_t infos[GK_ARRAY_SIZE(allowed)];
    // infos[i] is filled only for a given name, so the second loop must repeat the same None test
    // before reading it. An empty name is refused, as the shortest length is 1.
    for (size_t i = 0; i < GK_ARRAY_SIZE(allowed); ++i) {
        if (val[i].u_obj != gk_const_none) {
            gk_get_buffer_raise(val[i].u_obj, &infos[i], GK_BUFFER_READ);
            gk_arg_validate_length_range(infos[i].len, 1, USB_INTERFACE_NAME_MAX_LENGTH, allowed[i].qst);
        }
    }
    for (size_t i = 0; i < GK_ARRAY_SIZE(allowed); ++i) {
        if (val[i].u_obj != gk_const_none &&
            !common_hal_usb_midi_set_name(names[i], static_cast<const uint8_t *>(infos[i].buf), infos[i].len)) {
            // A name that cannot be stored is reported as a failed allocation. Names handled
            // earlier in this loop are not put back.
            m_malloc_fail(USB_INTERFACE_NAME_MAX_LENGTH + 2);
        }
    }
    return gk_const_none;
}

}  // namespace

GK_DEFINE_BUILTIN_MODULE(usb_midi, usb_midi_module_globals);
