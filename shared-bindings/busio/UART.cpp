// busio.UART's Python interface: the constructor's checks, the properties,
// the Parity enumeration and the stream protocol, over the hardware layer.
// read(size), readinto and write are the generic stream methods; read()
// without a size and readline gather over several hardware reads, so that a
// timeout after some bytes ends the result instead of dropping it. Each
// protocol call checks that the UART is not deinitialised.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/busio/UART.h"

#include "py/args.h"
#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objfloat.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/property.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// busio.UART.Parity.ODD / EVEN.
void parity_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t) {
    const kr_enum_obj_t *member = gk_obj_cast<const kr_enum_obj_t>(self);
    // Prints the full path, such as busio.UART.Parity.ODD; the last part alone comes from the
    // member. The cast gives the variadic call the qstr type that %q reads, whatever type the
    // field has.
    gk_printf(print, "%q.%q.%q.%q", GK_QSTR_busio, GK_QSTR_UART, GK_QSTR_Parity, qstr(member->name));
}

}  // namespace

// The two members are single constant objects, and parity_of recognises them by address, so a copy
// with the same value would not be accepted. They sit outside the anonymous namespace so that
// their names can be shared with other files.
const kr_enum_obj_t busio_uart_parity_odd_obj = {{&busio_uart_parity_type}, BUSIO_UART_PARITY_ODD, GK_QSTR_ODD};
const kr_enum_obj_t busio_uart_parity_even_obj = {{&busio_uart_parity_type}, BUSIO_UART_PARITY_EVEN, GK_QSTR_EVEN};

namespace {

const gk_rom_map_elem_t parity_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_ODD), GK_ROM_PTR(&busio_uart_parity_odd_obj)},
    {GK_ROM_QSTR(GK_QSTR_EVEN), GK_ROM_PTR(&busio_uart_parity_even_obj)},
};
GK_DEFINE_CONST_DICT(parity_locals, parity_locals_table);

// Used by the baudrate setter alone; the constructor does not consult this list.
constexpr uint32_t STANDARD_RATES[] = {9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
// In seconds, and inclusive: a timeout of exactly 100 is accepted.
constexpr gk_float_t MAX_TIMEOUT = 100;

// Finds the native UART inside self, which may be an instance of a Python subclass, and raises
// when there is none. The second check is for a subclass instance whose native part has not been
// set up yet. Whether the UART is deinitialised is left to usable, so deinit can be repeated.
busio_uart_obj_t *as_uart(gk_obj_t self_in) {
    gk_obj_t native = gk_obj_cast_to_native_base(self_in, &busio_uart_type);
    if (native == GK_OBJ_NULL) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("Must be a %q subclass."), GK_QSTR_UART);
    }
    gk_obj_assert_native_inited(native);
    return gk_obj_cast<busio_uart_obj_t>(native);
}

// The gate for every operation except deinit, __exit__ and __del__. Setters call it twice, and the
// pointer they use comes from the second call, made after the value has been converted.
busio_uart_obj_t *usable(gk_obj_t self_in) {
    busio_uart_obj_t *self = as_uart(self_in);
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Compares by identity with the two member objects. None means no parity; anything else, including
// the integer value of a member, raises TypeError naming the type that was given.
busio_uart_parity_t parity_of(gk_obj_t obj) {
    if (obj == GK_OBJ_FROM_PTR(&busio_uart_parity_odd_obj)) {
        return BUSIO_UART_PARITY_ODD;
    }
    if (obj == GK_OBJ_FROM_PTR(&busio_uart_parity_even_obj)) {
        return BUSIO_UART_PARITY_EVEN;
    }
    if (obj != gk_const_none) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q or %q, not %q"), GK_QSTR_parity,
                                GK_QSTR_Parity, GK_QSTR_None, gk_obj_get_type_qstr(obj));
    }
    return BUSIO_UART_PARITY_NONE;
}

// A timeout's whole seconds must be 0-100 (the range message).
gk_float_t timeout_of(gk_obj_t obj) {
    gk_float_t timeout = gk_obj_get_float(obj);
    // Clamps to -1 to 101 before the cast, because converting a float that does not fit the
    // integer type is undefined. Both ends lie just outside the valid range, so 1e20 becomes 101
    // and still fails the check, as -5 does after becoming -1.
    gk_float_t clamped = timeout < -1 ? -1 : timeout > MAX_TIMEOUT + 1 ? MAX_TIMEOUT + 1 : timeout;
    gk_arg_validate_int_range(gk_int_t(clamped), 0, gk_int_t(MAX_TIMEOUT), GK_QSTR_timeout);
    // Returns the unclamped value, fraction included: 100.5 has 100 whole seconds, so it passes
    // the check and comes back as 100.5.
    return timeout;
}

gk_obj_t uart_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum {
        ARG_tx, ARG_rx, ARG_baudrate, ARG_bits, ARG_parity, ARG_stop, ARG_timeout, ARG_receiver_buffer_size,
        ARG_rts, ARG_cts, ARG_rs485_dir, ARG_rs485_invert
    };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_tx, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_rx, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_baudrate, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 9600}},
        {GK_QSTR_bits, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 8}},
        {GK_QSTR_parity, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_stop, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 1}},
        {GK_QSTR_timeout, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_INT(1)}},
        {GK_QSTR_receiver_buffer_size, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 64}},
        {GK_QSTR_rts, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_cts, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_rs485_dir, GK_ARG_KW_ONLY | GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_rs485_invert, GK_ARG_KW_ONLY | GK_ARG_BOOL, {.u_bool = false}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    // Each optional pin becomes null when None is given. These checks look at one pin at a time;
    // how the pins relate to one another is tested below.
    const mcu_pin_obj_t *tx = validate_obj_is_free_pin_or_none(val[ARG_tx].u_obj, GK_QSTR_tx);
    const mcu_pin_obj_t *rx = validate_obj_is_free_pin_or_none(val[ARG_rx].u_obj, GK_QSTR_rx);
    const mcu_pin_obj_t *rts = validate_obj_is_free_pin_or_none(val[ARG_rts].u_obj, GK_QSTR_rts);
    const mcu_pin_obj_t *cts = validate_obj_is_free_pin_or_none(val[ARG_cts].u_obj, GK_QSTR_cts);
    const mcu_pin_obj_t *rs485_dir = validate_obj_is_free_pin_or_none(val[ARG_rs485_dir].u_obj, GK_QSTR_rs485_dir);
    // One direction is enough, so a UART that only sends or only receives is allowed.
    if (!tx && !rx) {
        gk_raise_ValueError(GK_ERROR_TEXT("tx and rx cannot both be None"));
    }
    // Compares every pair once, ten pairs for five pins. The null test keeps two omitted pins from
    // counting as a match, while the same pin given as both tx and rts raises.
    const mcu_pin_obj_t *pins[] = {tx, rx, rts, cts, rs485_dir};
    for (size_t i = 0; i < GK_ARRAY_SIZE(pins); ++i) {
        for (size_t j = i + 1; j < GK_ARRAY_SIZE(pins); ++j) {
            if (pins[i] && pins[i] == pins[j]) {
                raise_ValueError_invalid_pins();
            }
        }
    }
    // The range checks come before the narrowing casts and make them lossless: 9 fits in uint8_t,
    // and 65535 is the largest uint16_t.
    uint8_t bits = uint8_t(gk_arg_validate_int_range(val[ARG_bits].u_int, 5, 9, GK_QSTR_bits));
    uint16_t buffer_size = uint16_t(
        gk_arg_validate_int_range(val[ARG_receiver_buffer_size].u_int, 1, 65535, GK_QSTR_receiver_buffer_size));
    uint8_t stop = uint8_t(gk_arg_validate_int_range(val[ARG_stop].u_int, 1, 2, GK_QSTR_stop));
    gk_float_t timeout = timeout_of(val[ARG_timeout].u_obj);
    busio_uart_parity_t parity = parity_of(val[ARG_parity].u_obj);
    gk_int_t baudrate = val[ARG_baudrate].u_int;
    // Allocated after the argument checks, so a rejected argument leaves nothing for the
    // collector. From here on __del__ can run even if construct raises, so deinit must accept an
    // object whose construction did not finish.
    busio_uart_obj_t *self = gk_obj_malloc_with_finaliser(busio_uart_obj_t, type);
    // A baudrate of zero or below is passed as 0 so that a negative number does not wrap to a huge
    // rate. Unlike the baudrate setter, this path accepts rates outside STANDARD_RATES, leaving
    // them to the hardware layer.
    common_hal_busio_uart_construct(self, tx, rx, rts, cts, rs485_dir, val[ARG_rs485_invert].u_bool,
                                    baudrate > 0 ? uint32_t(baudrate) : 0, bits, parity, stop, timeout, buffer_size,
                                    nullptr);
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t uart_deinit(gk_obj_t self_in) {
    common_hal_busio_uart_deinit(as_uart(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(uart_deinit_obj, uart_deinit);

// Returns the object it was given, so a with statement binds the subclass instance and not the
// native part.
gk_obj_t uart_enter(gk_obj_t self_in) {
    usable(self_in);
    return self_in;
}
GK_DEFINE_CONST_FUN_OBJ_1(uart_enter_obj, uart_enter);

// Ignores the three exception arguments and returns None, so an exception from the block is not
// swallowed.
gk_obj_t uart_exit(size_t, const gk_obj_t *args) {
    common_hal_busio_uart_deinit(as_uart(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_exit_obj, 4, 4, uart_exit);

gk_obj_t uart_reset_input_buffer(gk_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(usable(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(uart_reset_input_buffer_obj, uart_reset_input_buffer);

gk_obj_t uart_get_baudrate(gk_obj_t self_in) {
    return gk_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(uart_get_baudrate_obj, uart_get_baudrate);

// Accepts just the listed rates: 115200 is set, 115201 raises ValueError and leaves the current
// rate alone.
gk_obj_t uart_set_baudrate(gk_obj_t self_in, gk_obj_t value) {
    usable(self_in);
    gk_int_t rate = gk_obj_get_int(value);
    busio_uart_obj_t *self = usable(self_in);  // again: converting may have deinitialised it
    for (uint32_t standard : STANDARD_RATES) {
        // The comparison is made in the signed type, so a negative argument cannot match a table
        // entry by wrapping.
        if (rate == gk_int_t(standard)) {
            common_hal_busio_uart_set_baudrate(self, standard);
            return gk_const_none;
        }
    }
    // Reached when no entry matched. The raise does not return, which is why no return statement
    // follows.
    gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), GK_QSTR_baudrate);
}
GK_DEFINE_CONST_FUN_OBJ_2(uart_set_baudrate_obj, uart_set_baudrate);

gk_obj_t uart_get_in_waiting(gk_obj_t self_in) {
    return gk_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(uart_get_in_waiting_obj, uart_get_in_waiting);

gk_obj_t uart_get_timeout(gk_obj_t self_in) {
    return gk_obj_new_float(common_hal_busio_uart_get_timeout(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(uart_get_timeout_obj, uart_get_timeout);

gk_obj_t uart_set_timeout(gk_obj_t self_in, gk_obj_t value) {
    usable(self_in);
    gk_float_t timeout = timeout_of(value);
    busio_uart_obj_t *self = usable(self_in);  // again: converting may have deinitialised it
    // Catches the fractions that timeout_of lets through: 100.5 passes there and is refused here,
    // while 101 has already failed the range check.
    if (timeout > MAX_TIMEOUT) {
        gk_raise_ValueError(GK_ERROR_TEXT("Timeout must be < 100 seconds"));
    }
    // Drops the fraction, so setting 2.7 stores 2 and the getter then reports 2.0. The constructor
    // passes its timeout on without this truncation.
    common_hal_busio_uart_set_timeout(self, gk_float_t(gk_int_t(timeout)));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(uart_set_timeout_obj, uart_set_timeout);

// Gathers bytes into a growing buffer from reads of `chunk` bytes (or lines
// ending in "\n", of at most `limit` bytes when it is not negative) until a
// read comes back short. Only a first read that times out raises: later
// ones end the result, so nothing already taken from the ring is dropped.
gk_obj_t read_gathered(busio_uart_obj_t *self, int stop_byte, gk_int_t limit) {
    // First allocation and largest first read. A stop_byte of -1 means no stop byte, and a
    // negative limit means no limit.
    constexpr size_t FIRST_CHUNK = 256;
    vstr_t vstr;
    vstr_init(&vstr, FIRST_CHUNK);
    // A limit below 256 shrinks the first read to fit. A limit of 0 gives a chunk of 0, so the
    // loop is skipped and the result is empty without touching the UART.
    size_t chunk = limit >= 0 && size_t(limit) < FIRST_CHUNK ? size_t(limit) : FIRST_CHUNK;
    while (chunk > 0) {
        // Extends the buffer by a whole chunk before reading into it. The pointer is taken afresh
        // on each pass because growing the buffer may move it.
        uint8_t *dest = reinterpret_cast<uint8_t *>(vstr_add_len(&vstr, chunk));
        // The length already includes this chunk, so the last argument is false on the first read
        // and true once earlier bytes are held. That is how the hardware layer can tell a timeout
        // that should raise from one that just ends the result.
        size_t got = common_hal_busio_uart_read_until(self, dest, chunk, stop_byte, vstr.len > chunk);
        // Gives back the part of the chunk that was not filled: with a chunk of 256 and 40 bytes
        // received, the length drops by 216.
        vstr.len -= chunk - got;
        // The short-read test must come first: it also covers zero bytes, where got - 1 would
        // index before dest. Past it, got equals chunk, so the last byte exists.
        if (got < chunk || (stop_byte >= 0 && dest[got - 1] == stop_byte)) {
            break;
        }
        // Reads as much again as is already held, doubling the total each time: 256, 512, 1024.
        // This keeps the number of reallocations low for long input.
        chunk = vstr.len;
        // Trims the next read to what the limit leaves. With a limit of 600 the reads are 256, 256
        // and 88 bytes; then nothing is left, the chunk becomes 0 and the loop ends.
        if (limit >= 0 && size_t(limit) - vstr.len < chunk) {
            chunk = size_t(limit) - vstr.len;
        }
    }
    return gk_obj_new_bytes_from_vstr(&vstr);
}

// read([size]): with a size (one request, the stream's own read); without,
// everything that comes until the line has been quiet for the timeout.
gk_obj_t uart_read(size_t n_args, const gk_obj_t *args) {
    // None and negative sizes count as no size. With a size, including 0, the original arguments
    // go on to the generic stream read, which comes back through uart_stream_read.
    if (n_args > 1 && args[1] != gk_const_none && gk_obj_get_int(args[1]) >= 0) {
        return gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_stream_read_obj), n_args, 0, args);
    }
    // The state is checked here, after the size has been converted, so the pointer is fresh when
    // gathering starts.
    return read_gathered(usable(args[0]), -1, -1);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_read_obj, 1, 2, uart_read);

// readline([size]): the bytes through the next "\n" (at most size of them);
// at the timeout the bytes of an unfinished line stay for the next read.
gk_obj_t uart_readline(size_t n_args, const gk_obj_t *args) {
    busio_uart_obj_t *self = usable(args[0]);
    // Any negative size means no limit, just as leaving it out does; readline(0) returns empty
    // bytes at once.
    gk_int_t limit = n_args > 1 && args[1] != gk_const_none ? gk_obj_get_int(args[1]) : -1;
    return read_gathered(self, '\n', limit);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_readline_obj, 1, 2, uart_readline);

KR_DEFINE_PROPERTY(uart_baudrate_obj, GK_ROM_PTR(&uart_get_baudrate_obj), GK_ROM_PTR(&uart_set_baudrate_obj));
// in_waiting has no setter and is read-only, unlike baudrate and timeout on either side of it.
KR_DEFINE_PROPERTY(uart_in_waiting_obj, GK_ROM_PTR(&uart_get_in_waiting_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(uart_timeout_obj, GK_ROM_PTR(&uart_get_timeout_obj), GK_ROM_PTR(&uart_set_timeout_obj));

// Mixes the UART's own methods with the generic stream functions: readinto and write are the
// shared objects, which reach the hardware through uart_stream_p. Parity is stored as a type, so
// programs name its members through the UART class.
const gk_rom_map_elem_t uart_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&uart_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&uart_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&uart_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&uart_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&uart_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&uart_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&gk_stream_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&gk_stream_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset_input_buffer), GK_ROM_PTR(&uart_reset_input_buffer_obj)},
    {GK_ROM_QSTR(GK_QSTR_baudrate), GK_ROM_PTR(&uart_baudrate_obj)},
    {GK_ROM_QSTR(GK_QSTR_in_waiting), GK_ROM_PTR(&uart_in_waiting_obj)},
    {GK_ROM_QSTR(GK_QSTR_timeout), GK_ROM_PTR(&uart_timeout_obj)},
    {GK_ROM_QSTR(GK_QSTR_Parity), GK_ROM_PTR(&busio_uart_parity_type)},
};
GK_DEFINE_CONST_DICT(uart_locals, uart_locals_table);

// A deinitialised UART raises directly from usable, while a failed read is reported to the generic
// stream code through errcode.
gk_uint_t uart_stream_read(gk_obj_t self_in, void *buf, gk_uint_t size, int *errcode) {
    return common_hal_busio_uart_read(usable(self_in), static_cast<uint8_t *>(buf), size, errcode);
}

gk_uint_t uart_stream_write(gk_obj_t self_in, const void *buf, gk_uint_t size, int *errcode) {
    return common_hal_busio_uart_write(usable(self_in), static_cast<const uint8_t *>(buf), size, errcode);
}

// Polling is the one request supported; any other sets GK_EINVAL and returns the stream error
// value.
gk_uint_t uart_stream_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *self = usable(self_in);
    if (request != GK_STREAM_POLL) {
        *errcode = GK_EINVAL;
        return GK_STREAM_ERROR;
    }
    // Reports just the conditions the caller asked about. With both flags requested, bytes waiting
    // and the transmitter not ready, the result is GK_STREAM_POLL_RD alone.
    gk_uint_t ready = 0;
    if ((arg & GK_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(self) > 0) {
        ready |= GK_STREAM_POLL_RD;
    }
    if ((arg & GK_STREAM_POLL_WR) && common_hal_busio_uart_ready_to_tx(self)) {
        ready |= GK_STREAM_POLL_WR;
    }
    return ready;
}

// One protocol call per read(n) and readinto: a read longer than the ring
// returns what one call gathered.
constexpr gk_stream_p_t uart_stream_p = {
    .name = 0,
    .read = uart_stream_read,
    .write = uart_stream_write,
    .ioctl = uart_stream_ioctl,
    .is_text = false,
    .pyserial_readinto_compatibility = true,
    .pyserial_read_compatibility = true,
    .pyserial_dont_return_none_compatibility = false,
};

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(busio_uart_parity_type, GK_QSTR_Parity, GK_TYPE_FLAG_NONE,
    print, parity_print,
    locals_dict, &parity_locals);

// The protocol slot is what connects the generic stream methods to uart_stream_p, and the
// special-accessors flag goes with the three properties in the locals table.
GK_DEFINE_CONST_OBJ_TYPE(busio_uart_type, GK_QSTR_UART, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, uart_make_new,
    protocol, &uart_stream_p,
    locals_dict, &uart_locals);
