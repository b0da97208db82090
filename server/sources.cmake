# The loader's sources, in the groups both builds share. Paths are relative to the tree.

# Portable: built for the target and, with the test fakes, for the host.
set(QM_PORTABLE_SOURCES
  server/src/apply_kernel_options.cc
  server/src/attribute_block.cc
  server/src/boot_image.cc
  server/src/boot_modules_image_mode.cc
  server/src/cmdline.cc
  server/src/console.cc
  server/src/copy_aligned.cc
  server/src/elf_loader.cc
  server/src/elf_segments.cc
  server/src/fatal.cc
  server/src/firmware_guard.cc
  server/src/node_binaries.cc
  server/src/find_kernel_options.cc
  server/src/find_kip.cc
  server/src/init_kip.cc
  server/src/kernel_option_table.cc
  server/src/kernel_options.cc
  server/src/kernel_uart.cc
  server/src/kip_memory_descriptor.cc
  server/src/kip_strings.cc
  server/src/loaded_image.cc
  server/src/loaded_kernel.cc
  server/src/mbi.cc
  server/src/memory.cc
  server/src/module_options.cc
  server/src/module_packing.cc
  server/src/module_sorter.cc
  server/src/preset_memory.cc
  server/src/ram_options.cc
  server/src/region.cc
  server/src/region_list.cc
  server/src/startup.cc
  server/src/vq_kernel_info.cc
  server/src/platform/board_console.cc
  server/src/platform/platform.cc
  server/src/ARCH-arm64/data_cache.cc
  server/src/ARCH-arm64/platform_arm.cc
  server/src/drivers/uart_cadence.cc
  server/src/drivers/uart_pl011.cc
)

# The UEFI layer: built for the target; the host builds it against a fake firmware.
set(QM_EFI_SOURCES
  server/src/efi/efi.cc
  server/src/efi/efi_exit.cc
  server/src/efi/efi_firmware_memory.cc
  server/src/efi/efi_gop.cc
  server/src/efi/efi_memory.cc
  server/src/efi/efi_memory_map.cc
  server/src/efi/efi_vbe.cc
  server/src/efi/uart_efi.cc
)

# Target only: the entry, the run-time support, the hardware seams and the linker symbols.
set(QM_TARGET_SOURCES
  server/src/efi/efi_main.cc
  server/src/runtime/constructors.cc
  server/src/runtime/cxx_runtime.cc
  server/src/runtime/link_symbols.cc
  server/src/runtime/stdio_target.cc
  server/src/runtime/thread_area.cc
  server/src/ARCH-arm64/cpu.cc
  server/src/ARCH-arm64/disable_caches_and_mmu.S
  server/src/drivers/phys_memory.cc
)

# One list per board; each loader links exactly one. "noboard" links none, so that the
# loader's behaviour without a platform can be booted and seen.
set(QM_BOARDS noboard zynqmp qemu-virt)
set(QM_BOARD_noboard_SOURCES)
set(QM_BOARD_zynqmp_SOURCES server/src/platform/platform_zynqmp.cc)
set(QM_BOARD_qemu-virt_SOURCES server/src/platform/platform_qemu_virt.cc)
