# What `make install` puts under PREFIX, found by the tools from their own place so that the
# installed tree works anywhere and records no build path:
#   bin/                       quillmark-image, quillmark-qemu, quillmark-sign, quillmark-map
#   libexec/quillmark/         quillmark-simulate, which `quillmark-image simulate` runs
#   share/man/man1/            their manual pages, made from their --help
#   share/quillmark/           the loaders quillmark-<board>.efi with their ELF files (.so),
#                              which carry the debug information; the runner's QEMU plugin
#   share/quillmark/fixtures/  the test firmware the runner boots zynqmp with, and the demo:
#                              its manifest, test kernel, root pager, root task and data files
set(QM_SHARE_DIR share/quillmark)
if(CMAKE_CROSSCOMPILING)
  foreach(board IN LISTS QM_BOARDS)
    install(FILES ${CMAKE_BINARY_DIR}/server/quillmark-${board}.efi
                  ${CMAKE_BINARY_DIR}/server/quillmark-${board}.so DESTINATION ${QM_SHARE_DIR})
  endforeach()
  install(FILES ${QM_FIXTURE_DIR}/firmware-zcu102.bin ${QM_FIXTURE_DIR}/kernel.elf
                ${QM_FIXTURE_DIR}/veltor.elf ${QM_FIXTURE_DIR}/roottask.elf
          DESTINATION ${QM_SHARE_DIR}/fixtures)
else()
  install(PROGRAMS ${QM_BIN_DIR}/quillmark-image ${QM_BIN_DIR}/quillmark-qemu ${QM_BIN_DIR}/quillmark-sign
                   ${QM_BIN_DIR}/quillmark-map
          DESTINATION bin)
  install(PROGRAMS ${QM_BIN_DIR}/../libexec/quillmark/quillmark-simulate DESTINATION libexec/quillmark)
  install(FILES ${QM_FIXTURE_DIR}/demo.manifest ${QM_FIXTURE_DIR}/greeting.txt ${QM_FIXTURE_DIR}/primes.txt
          DESTINATION ${QM_SHARE_DIR}/fixtures)
  install(FILES ${QM_MAN_PAGES} DESTINATION share/man/man1)
  install(FILES ${QM_BIN_DIR}/../share/quillmark/quillmark-qemu-hold.so DESTINATION ${QM_SHARE_DIR})
endif()
