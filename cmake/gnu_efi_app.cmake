# qm_gnu_efi_app(NAME SOURCES...): a C EFI application linked like any gnu-efi program and cut
# into a PE file, QM_FIXTURE_DIR/NAME.efi, that real UEFI firmware loads too.
set(QM_EFI_INCLUDES /usr/include/efi /usr/include/efi/aarch64)
set(QM_GNU_EFI_LIB /usr/lib)
# C programs: the project's warning set without its C++-only flags.
set(QM_C_WARNINGS ${QM_WARNINGS})
list(REMOVE_ITEM QM_C_WARNINGS -Wnon-virtual-dtor)

function(qm_gnu_efi_app name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${QM_EFI_INCLUDES})
  target_compile_options(${name} PRIVATE ${QM_C_WARNINGS}
    -O2 -fpic -fshort-wchar -ffreestanding -fno-stack-protector -fno-strict-aliasing)
  target_link_options(${name} PRIVATE
    -nostdlib -shared -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments
    -Wl,--defsym=EFI_SUBSYSTEM=0xa -T ${QM_GNU_EFI_LIB}/elf_aarch64_efi.lds
    ${QM_GNU_EFI_LIB}/crt0-efi-aarch64.o)
  target_link_libraries(${name} PRIVATE ${QM_GNU_EFI_LIB}/libefi.a ${QM_GNU_EFI_LIB}/libgnuefi.a)
  set_target_properties(${name} PROPERTIES C_STANDARD 11 OUTPUT_NAME ${name}.so SUFFIX "")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .dynamic -j .rodata -j .rel
            -j .rela -j .rel.* -j .rela.* -j .reloc -O binary
            $<TARGET_FILE:${name}> ${QM_FIXTURE_DIR}/${name}.efi
    # UEFI firmware refuses a file that ends before the last section's raw data does.
    COMMAND ${CMAKE_COMMAND} -DFILE=${QM_FIXTURE_DIR}/${name}.efi -P ${CMAKE_SOURCE_DIR}/cmake/pad_to_page.cmake
    BYPRODUCTS ${QM_FIXTURE_DIR}/${name}.efi
    VERBATIM)
endfunction()
