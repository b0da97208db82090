# The loader's sources, in the groups both builds share. Paths are relative to the tree.

# Portable: built for the target and, with the test fakes, for the host.
set(QM_PORTABLE_SOURCES
  server/src/util/cmdline.cc
  server/src/util/loader_cmdline.cc
  server/src/util/copy_aligned.cc
  server/src/drivers/uart_cadence.cc
  server/src/drivers/uart_pl011.cc
  server/src/console/console.cc
  server/src/console/fatal.cc
  server/src/platform/platform.cc
  server/src/memory/firmware_guard.cc
  server/src/memory/memory.cc
  server/src/memory/ram_options.cc
  server/src/memory/region.cc
  server/src/memory/region_list.cc
  server/src/modules/attribute_block.cc
  server/src/modules/boot_image.cc
  server/src/modules/boot_modules_image_mode.cc
  server/src/modules/mbi.cc
  server/src/modules/module_options.cc
  server/src/modules/module_packing.cc
  server/src/modules/module_sorter.cc
  server/src/elf/elf_loader.cc
  server/src/elf/elf_segments.cc
  server/src/handoff/apply_kernel_options.cc
  server/src/handoff/find_kernel_options.cc
  server/src/handoff/find_kip.cc
  server/src/handoff/init_kip.cc
  server/src/handoff/kernel_option_table.cc
  server/src/handoff/kernel_options.cc
  server/src/handoff/kernel_uart.cc
  server/src/handoff/kip_memory_descriptor.cc
  server/src/handoff/kip_strings.cc
  server/src/handoff/loaded_kernel.cc
  server/src/handoff/vq_kernel_info.cc
  server/src/ARCH-arm64/data_cache.cc
  server/src/ARCH-arm64/platform_arm.cc
  server/src/platform/boards/board_console.cc
  server/src/node_binaries.cc
  server/src/preset_memory.cc
  server/src/startup.cc
  lib/md5/md5.cc
)

# The UEFI layer: built for the target; the host builds it against a fake firmware.
set(QM_EFI_SOURCES
  server/src/efi/efi.cc
  server/src/efi/efi_exit.cc
  server/src/efi/efi_firmware_memory.cc
  server/src/efi/efi_gop.cc
  server/src/efi/efi_loaded_image.cc
  server/src/efi/efi_measure.cc
  server/src/efi/efi_memory.cc
  server/src/efi/efi_memory_map.cc
  server/src/efi/efi_vbe.cc
  server/src/efi/uart_efi.cc
)

# Target only: the entry, the run-time support, the hardware seams and the linker symbols.
set(QM_TARGET_SOURCES
  server/src/drivers/phys_memory.cc
  server/src/ARCH-arm64/cpu/cpu.cc
  server/src/ARCH-arm64/cpu/disable_caches_and_mmu.S
  server/src/runtime/constructors.cc
  server/src/runtime/cxx_runtime.cc
  server/src/runtime/link_symbols.cc
  server/src/runtime/sbat.S
  server/src/runtime/stdio_target.cc
  server/src/runtime/thread_area.cc
  server/src/efi_main.cc
)

# One list per board; each loader links exactly one. "noboard" links none, so that the
# loader's behaviour without a platform can be booted and seen.
set(QM_BOARDS noboard zynqmp qemu-virt)
set(QM_BOARD_noboard_SOURCES)
set(QM_BOARD_zynqmp_SOURCES server/src/platform/boards/platform_zynqmp.cc)
set(QM_BOARD_qemu-virt_SOURCES server/src/platform/boards/platform_qemu_virt.cc)
