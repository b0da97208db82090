/* The kernel's layout. Besides the loadable segments it has the two program headers the loader
   looks for: type 0x10 over the KIP pages, type 0x11 over the options records. The dynamic
   segment allows the loader to move the kernel when its link address is no free RAM (on
   qemu-virt, RAM begins at 1 GiB); the kernel is placed on a 2 MiB boundary. */
OUTPUT_FORMAT("elf64-littleaarch64")
OUTPUT_ARCH(aarch64)
ENTRY(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(6);
  kip 0x10 FLAGS(6);
  kernel_options 0x11 FLAGS(6);
}

SECTIONS
{
  . = 0x200000;
  .text : { *(.text.start) *(.text .text.*) } :text
  .rodata : { *(.rodata .rodata.*) } :text
  .dynsym : { *(.dynsym) } :text
  .dynstr : { *(.dynstr) } :text
  .hash : { *(.hash) } :text
  .gnu.hash : { *(.gnu.hash) } :text
  .rela.dyn : { *(.rela.*) } :text

  . = ALIGN(0x1000);
  .kip : { KEEP(*(.kip)) } :data :kip
  .kernel_options : { KEEP(*(.kernel_options)) } :data :kernel_options
  .data : { *(.data .data.* .got .got.plt) } :data
  .dynamic : { *(.dynamic) } :data :dynamic
  .bss : { *(.bss .bss.* COMMON) } :data

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.interp) }
}
