// `import busio`: the hardware buses, I2C, SPI and UART.
#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {
// Entries hold the addresses of type objects that other files define, so the table can stay
// constant. A new bus needs its header and a row here before scripts can reach it as busio.NAME.
const gk_rom_map_elem_t busio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_busio)},
    {GK_ROM_QSTR(GK_QSTR_I2C), GK_ROM_PTR(&busio_i2c_type)},
    {GK_ROM_QSTR(GK_QSTR_SPI), GK_ROM_PTR(&busio_spi_type)},
    {GK_ROM_QSTR(GK_QSTR_UART), GK_ROM_PTR(&busio_uart_type)},
};
GK_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);
}  // namespace

GK_DEFINE_BUILTIN_MODULE(busio, busio_module_globals);
