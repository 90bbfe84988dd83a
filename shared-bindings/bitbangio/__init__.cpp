// `import bitbangio`: I2C and SPI buses driven in software on any lines.
#include "py/objmodule.h"
#include "shared-bindings/bitbangio/I2C.h"
#include "shared-bindings/bitbangio/SPI.h"

namespace {
const gk_rom_map_elem_t bitbangio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_bitbangio)},
    {GK_ROM_QSTR(GK_QSTR_I2C), GK_ROM_PTR(&bitbangio_i2c_type)},
    {GK_ROM_QSTR(GK_QSTR_SPI), GK_ROM_PTR(&bitbangio_spi_type)},
};
GK_DEFINE_CONST_DICT(bitbangio_module_globals, bitbangio_module_globals_table);
}  // namespace

GK_DEFINE_BUILTIN_MODULE(bitbangio, bitbangio_module_globals);
