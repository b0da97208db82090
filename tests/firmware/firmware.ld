/* The firmware's 2 MiB at the top of the low DDR window (FW_BASE in src/layout.h). The stack,
 * on which the loaded image runs too, and the pool fill what the image leaves free. */
ENTRY(_start)

SECTIONS
{
    . = 0x7FE00000;
    .text : {
        KEEP(*(.text.entry))
        *(.text.vectors)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    . = ALIGN(4096);
    __fw_code_end = .;
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : ALIGN(16) {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    . = ALIGN(4096);
    . += 0x40000;
    __stack_top = .;
    __pool_start = .;
    __pool_end = 0x80000000;
    ASSERT(__pool_start < __pool_end, "firmware too large for its 2 MiB")

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
