/* The loader's image: PE headers (from the start-up stub), code, data with the relocations,
 * ending on a page boundary. The boot image is appended behind the end by the image tool,
 * which extends the .data section of the PE headers over it. */
OUTPUT_FORMAT("elf64-littleaarch64", "elf64-littleaarch64", "elf64-littleaarch64")
OUTPUT_ARCH(aarch64)
ENTRY(_start)
SECTIONS
{
  .text 0x0 : {
    _text = .;
    *(.text.head)
    ld_loader_code_start = .;
    *(.text)
    *(.text.*)
    *(.gnu.linkonce.t.*)
    *(.srodata)
    *(.rodata*)
    . = ALIGN(16);
  }
  _etext = .;
  _text_size = . - _text;
  .dynamic  : { *(.dynamic) }
  /* The revocation metadata on a page of its own between code and data, where the PE headers
   * give it a section of its own (cmake/finish_pe_headers.py); the data section stays last,
   * so the boot image can extend it. */
  .sbat : ALIGN(4096)
  {
    ld_sbat = .;
    KEEP(*(.sbat))
    ld_sbat_end = .;
  }
  .data : ALIGN(4096)
  {
    _data = .;
    *(.sdata)
    *(.data)
    *(.data1)
    *(.data.*)
    *(.got.plt)
    *(.got)

    /* The base-relocation table that the PE headers point to (cmake/finish_pe_headers.py).
     * The start-up stub relocates the image itself, so the table is one block for the first
     * data page whose two entries are padding, which every firmware skips. */
    . = ALIGN(4);
    ld_base_relocations = .;
    LONG(_data) LONG(12) SHORT(0) SHORT(0)
    ld_base_relocations_end = .;

    /* The three static-constructor tables, run in this order at entry. */
    . = ALIGN(8);
    preinit_array_start = .;
    KEEP(*(.preinit_array))
    preinit_array_end = .;
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    init_array_end = .;
    ctors_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.ctors))
    ctors_end = .;

    /* One pointer per board object linked in. */
    ld_platform_list_start = .;
    KEEP(*(.platform_list))
    ld_platform_list_end = .;

    /* Firmware loaders dislike a separate .bss, so it stays inside .data. */
    . = ALIGN(16);
    _bss = .;
    *(.sbss)
    *(.scommon)
    *(.dynbss)
    *(.bss)
    *(.bss.*)
    *(COMMON)
    . = ALIGN(16);
    ld_loader_bss_end = .;
    /* No heap: the C library's allocator finds an empty one and fails. */
    __heap_start = .;
    __heap_end = .;
  }

  /* The C library keeps errno in thread-local storage; the thread area is a static block
   * (see thread_area.cc), so only zero-initialised thread data fits. */
  .tdata : { *(.tdata .tdata.*) }
  .tbss : { *(.tbss .tbss.*) }
  ASSERT(SIZEOF(.tdata) == 0, "initialised thread-local data is not supported")
  ASSERT(SIZEOF(.tbss) <= 240, "thread-local data exceeds the static thread area")

  .rela.dyn : { *(.rela.dyn) }
  .rela.plt : { *(.rela.plt) }
  .rela.got : { *(.rela.got) }
  .rela.data : { *(.rela.data) *(.rela.data*) }
  /* A clean page boundary behind everything: the boot image starts here. */
  . = ALIGN(4096);
  _edata = .;
  _data_size = . - _data;

  . = ALIGN(4096);
  .dynsym   : { *(.dynsym) }
  . = ALIGN(4096);
  .dynstr   : { *(.dynstr) }
  /DISCARD/ :
  {
    *(.rel.reloc)
    *(.eh_frame)
    *(.note.GNU-stack)
    *(.note.gnu.build-id)
    *(.comment)
  }
}
