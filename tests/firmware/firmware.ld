/* The firmware's FW_SIZE bytes (src/layout.h), linked where they lie with 2 GiB of RAM and
 * relocated by start.S to wherever the runner placed them. Each group starts on a page, as the
 * memory map reports it (src/firmware_ranges.c). Everything below the state is constant once
 * the image runs, which the snapshot proves. */
ENTRY(_start)

SECTIONS
{
    . = 0x7FE00000;
    /* Boot-services code; what the runtime services need after the boot services are gone
     * goes to the runtime code below. */
    .text : {
        __fw_start = .;
        KEEP(*(.text.entry))
        *(.text.vectors)
        EXCLUDE_FILE(*runtime_services.c.obj *reset_monitor.c.obj *semihosting.c.obj *uart.c.obj
                     *efi_stub.c.obj *mem.c.obj) *(.text .text.* .rodata .rodata.*)
    }
    .rela.dyn : { __rela_start = .; *(.rela.*) __rela_end = .; }
    .dynsym : { *(.dynsym) }
    .dynstr : { *(.dynstr) }
    .gnu.hash : { *(.gnu.hash) }
    .hash : { *(.hash) }

    .rt_code ALIGN(4096) : { __rt_code_start = .; *(.text .text.* .rodata .rodata.*) }
    .rt_data ALIGN(4096) : {
        __rt_data_start = .;
        *runtime_services.c.obj(.data .data.* .bss .bss.* COMMON)
    }
    .acpi ALIGN(4096) : { __acpi_start = .; KEEP(*(.acpi)) }

    /* Boot-services data. */
    .data ALIGN(4096) : { __data_start = .; *(.data .data.*) *(.got .got.*) *(.dynamic) }
    .bss (NOLOAD) : ALIGN(16) { __bss_start = .; *(.bss .bss.*) *(COMMON) }
    .tables ALIGN(4096) (NOLOAD) : { __tables_start = .; *(.tables) . = ALIGN(4096); }
    /* What changes while the image runs: the memory map, the task priority, the reset
     * registers' progress, the console mode. */
    .state ALIGN(4096) (NOLOAD) : { __state_start = .; *(.state) . = ALIGN(16); __bss_end = .; }
    /* The top 1 MiB; the state's range takes what lies between. */
    .stack 0x7FF00000 (NOLOAD) : { __stack_bottom = .; . += 0x100000; __fw_end = .; }

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) }
}
