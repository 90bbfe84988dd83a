/* Memory map of the emulated-target test image.
 *
 * RAM is the board's: 1 MiB at 0x20000000, initialised and zeroed data at
 * its bottom, the port heap from 0x200090F0 (as on the board) up to the stack
 * limit, and the machine stack in the top 0x6400 bytes (0x200F9C00 up to
 * 0x20100000). Code and constants go to address 0 with the board's 3 MiB
 * flash size: the emulated machine has its code memory there (the board's
 * flash is at 0x10000000, where that machine has none). The processor reads
 * the first vector-table words from address 0 at reset.
 */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 3M
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 1M
}

_stack_top = ORIGIN(RAM) + LENGTH(RAM);
_stack_limit = _stack_top - 0x6400;

ENTRY(Reset_Handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    .ARM.exidx :
    {
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    } > FLASH

    .data :
    {
        . = ALIGN(4);
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        _sbss = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        _ebss = .;
    } > RAM

    /* The port heap starts where the board's memory map puts it
       (ports/analog/boards/max32690evkit/board.h), so it has the board's
       size; the image's own data must end below it. */
    ASSERT(_ebss <= 0x200090F0, "data and zeroed data run into the port heap")
    ASSERT(_stack_limit == 0x200F9C00, "the stack region is not the board's")
}
