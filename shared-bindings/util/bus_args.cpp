// One table of arguments per bus method, for both kinds of bus (bus_args.h).
#include "shared-bindings/util/bus_args.h"

#include "py/args.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Default for the end arguments: the largest 32-bit signed value, which kr_buffer_range cuts down
// to the element count, so leaving out end means up to the end of the buffer.
constexpr gk_int_t WHOLE = 2147483647;
// Both bounds are included. The I2C addresses below and above them are reserved, so a scan leaves
// them out, though kr_i2c_address still accepts them.
constexpr uint8_t FIRST_SCANNED = 0x08, LAST_SCANNED = 0x77;

}  // namespace

// The range is checked on the full integer before it is narrowed; otherwise 256 would wrap to
// address 0.
uint8_t kr_i2c_address(gk_int_t address) {
    return uint8_t(gk_arg_validate_int_range(address, 0, 127, GK_QSTR_address));
}

kr_i2c_transfer_args_t kr_i2c_parse_transfer(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args,
                                             uint8_t flags) {
    // These indexes must follow the order of the rows in allowed, because gk_arg_parse_all fills
    // val by row. The same holds for the other parsers below.
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_address, GK_ARG_REQUIRED | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    // args[0] is self, so it is skipped and the count lowered by one; n_args must therefore be at
    // least 1.
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    uint8_t address = kr_i2c_address(val[ARG_address].u_int);
    kr_buffer_range_t buffer = kr_buffer_range(val[ARG_buffer].u_obj, val[ARG_start].u_int, val[ARG_end].u_int, flags);
    // GK_BUFFER_WRITE means the bus writes into the buffer, that is, a read from the device. Only
    // then is an empty slice refused, such as start=4 on a four-byte bytearray; a write passes it
    // on with length 0.
    if (flags == GK_BUFFER_WRITE) {
        gk_arg_validate_length_min(buffer.length, 1, GK_QSTR_buffer);
    }
    return {address, buffer};
}

// Works like kr_i2c_parse_transfer but resolves two slices, each with its own start and end. The
// out slice is resolved first, so when both buffers are bad, the error is about out_buffer.
kr_i2c_write_read_args_t kr_i2c_parse_write_read(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_address, GK_ARG_REQUIRED | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_out_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_in_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_out_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_out_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
        {GK_QSTR_in_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_in_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    uint8_t address = kr_i2c_address(val[ARG_address].u_int);
    kr_buffer_range_t out = kr_buffer_range(val[ARG_out_buffer].u_obj, val[ARG_out_start].u_int,
                                            val[ARG_out_end].u_int, GK_BUFFER_READ);
    kr_buffer_range_t in = kr_buffer_range(val[ARG_in_buffer].u_obj, val[ARG_in_start].u_int,
                                           val[ARG_in_end].u_int, GK_BUFFER_WRITE);
    // Only the reading half needs room for data; an empty out slice is let through.
    gk_arg_validate_length_min(in.length, 1, GK_QSTR_in_buffer);
    return {address, out, in};
}

// `bus` is handed to probe untouched, which lets both kinds of bus share this loop.
gk_obj_t kr_i2c_scan(void *bus, bool (*probe)(void *bus, uint8_t address)) {
    gk_obj_t found = gk_obj_new_list(0, nullptr);
    for (uint8_t address = FIRST_SCANNED; address <= LAST_SCANNED; ++address) {
        // Runs before each probe, so a pending interrupt can end the scan early; the addresses
        // found so far are then lost with the list.
        gk_event_handle_nowait();
        if (probe(bus, address)) {
            gk_obj_list_append(found, GK_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}

// The result is returned only after all range checks have passed, so a bad argument raises before
// the caller has any settings to apply.
kr_spi_configure_args_t kr_spi_parse_configure(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_baudrate, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 100000}},
        {GK_QSTR_polarity, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_phase, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_bits, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 8}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    kr_spi_configure_args_t parsed;
    parsed.polarity = uint8_t(gk_arg_validate_int_range(val[ARG_polarity].u_int, 0, 1, GK_QSTR_polarity));
    parsed.phase = uint8_t(gk_arg_validate_int_range(val[ARG_phase].u_int, 0, 1, GK_QSTR_phase));
    parsed.bits = uint8_t(gk_arg_validate_int_range(val[ARG_bits].u_int, 8, 9, GK_QSTR_bits));
    // Clamped before the cast to unsigned: -5 would otherwise turn into 4294967291 instead of 0.
    gk_int_t baudrate = val[ARG_baudrate].u_int;
    parsed.baudrate = baudrate > 0 ? uint32_t(baudrate) : 0;
    return parsed;
}

// The write_value pointer also selects the direction: null parses a write, non-null a readinto.
// Unlike the I2C read, an empty slice is accepted in both directions.
kr_buffer_range_t kr_spi_parse_one_way(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args,
                                       uint8_t *write_value) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
        {GK_QSTR_write_value, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
    };
    // A write takes no write_value.
    size_t n_allowed = write_value ? GK_ARRAY_SIZE(allowed) : GK_ARRAY_SIZE(allowed) - 1;
    // Sized for the full table, but a write leaves the last element unfilled, so it may be read
    // only when write_value is non-null. The write_value row must stay last, because n_allowed
    // drops the final row.
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, n_allowed, allowed, val);
    // Keeps the low eight bits without a range check, so 0x1FF is stored as 0xFF. This happens
    // before the buffer is looked at, so the value may be set even if the call then raises.
    if (write_value) {
        *write_value = uint8_t(val[ARG_write_value].u_int);
    }
    return kr_buffer_range(val[ARG_buffer].u_obj, val[ARG_start].u_int, val[ARG_end].u_int,
                           write_value ? GK_BUFFER_WRITE : GK_BUFFER_READ);
}

kr_spi_transfer_args_t kr_spi_parse_write_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_out_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_in_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_out_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_out_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
        {GK_QSTR_in_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_in_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    kr_buffer_range_t out = kr_buffer_range(val[ARG_out_buffer].u_obj, val[ARG_out_start].u_int,
                                            val[ARG_out_end].u_int, GK_BUFFER_READ);
    kr_buffer_range_t in = kr_buffer_range(val[ARG_in_buffer].u_obj, val[ARG_in_start].u_int,
                                           val[ARG_in_end].u_int, GK_BUFFER_WRITE);
    // Lengths are compared in bytes, not elements: four elements of a bytearray match two of an
    // array('H'). Two empty slices also match.
    if (out.length != in.length) {
        gk_raise_ValueError(GK_ERROR_TEXT("buffer slices must be of equal length"));
    }
    return {out, in};
}
