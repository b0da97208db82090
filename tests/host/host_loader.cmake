# The loader's portable code and the simulated machine under it, as the host tests and the fuzz
# targets link them. The includer sets QM_SANITIZE, the instrumentation both carry.

# In one place for every includer: the image tool prints the same build line.
set(QM_STAMP_DIR "${CMAKE_BINARY_DIR}/tests/host/generated")
set(QM_STAMP_HEADER "${QM_STAMP_DIR}/build_stamp.h")
add_custom_target(host_build_stamp
  COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${CMAKE_SOURCE_DIR} -DOUT=${QM_STAMP_HEADER}
          -DCOMPILER_VERSION=${CMAKE_CXX_COMPILER_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/build_stamp.cmake
  BYPRODUCTS ${QM_STAMP_HEADER})

# The portable code, the UEFI layer against the fake firmware, and the boards.
set(host_loader_sources ${QM_PORTABLE_SOURCES} ${QM_EFI_SOURCES} ${QM_BOARD_zynqmp_SOURCES}
  ${QM_BOARD_qemu-virt_SOURCES})
list(TRANSFORM host_loader_sources PREPEND "${CMAKE_SOURCE_DIR}/" OUTPUT_VARIABLE host_loader_sources)
# The firmware headers with their AArch64 bindings (see support/efi_include).
set(QM_HOST_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/tests/host/support)

# The simulated machine: the fakes behind the loader's seams, simulated RAM, the builders of
# the files the loader reads and a scratch folder; none of it needs GoogleTest.
set(QM_HOST_SIM_SOURCES board_name.cc elf_writer.cc fake_firmware.cc fake_graphics.cc fake_tpm.cc
  fake_hardware.cc host_libc.cc kip_image.cc loader_state.cc sim_image.cc sim_machine.cc
  temp_dir.cc test_kernel.cc)
list(TRANSFORM QM_HOST_SIM_SOURCES PREPEND "${QM_HOST_SUPPORT_DIR}/")

# The pair loader_host${suffix} (the loader's code) and host_sim${suffix} (the simulated machine),
# compiled and linked with the options that follow, the simulated machine building its files
# with `image_builder`. The fakes and the loader call each other; CMake repeats the pair on the
# link line.
function(qm_host_loader suffix image_builder)
  add_library(loader_host${suffix} STATIC ${host_loader_sources})
  add_dependencies(loader_host${suffix} host_build_stamp)
  target_include_directories(loader_host${suffix} PUBLIC
    ${CMAKE_SOURCE_DIR}/server/src ${CMAKE_SOURCE_DIR}/lib ${QM_STAMP_DIR}
    ${QM_HOST_SUPPORT_DIR}/efi_include /usr/include/efi)
  target_compile_options(loader_host${suffix} PUBLIC ${QM_WARNINGS} ${ARGN})
  # The host's own <stdarg.h>: gnu-efi's fallback macros clash with clang's definitions.
  target_compile_definitions(loader_host${suffix} PUBLIC GNU_EFI_USE_EXTERNAL_STDARG)
  target_compile_options(loader_host${suffix} PRIVATE -include ${QM_HOST_SUPPORT_DIR}/host_libc.h)
  target_link_options(loader_host${suffix} PUBLIC ${ARGN})

  add_library(host_sim${suffix} STATIC ${QM_HOST_SIM_SOURCES})
  # Most of a file's compile time is the C++ library's headers: two units parse them twice, not
  # thirteen times. The files share one scope, so their file-scope names are their own.
  set_target_properties(host_sim${suffix} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 7)
  target_include_directories(host_sim${suffix} PUBLIC ${QM_HOST_SUPPORT_DIR})
  target_link_libraries(host_sim${suffix} PUBLIC loader_host${suffix} ${image_builder})
  target_link_libraries(loader_host${suffix} PUBLIC host_sim${suffix})
endfunction()

# As the host tests and the fuzz targets run it: with the includer's instrumentation.
qm_host_loader("" image_builder_checked ${QM_SANITIZE} -g)
