# Host tests of the test programs' library and of the test kernel's report. Included from the
# host build: include(${CMAKE_SOURCE_DIR}/tests/programs/host_tests.cmake).

find_package(GTest REQUIRED)

set(TK_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(test_programs
  ${TK_HOST_DIR}/libtest/crc32.cc ${TK_HOST_DIR}/libtest/format.cc ${CMAKE_SOURCE_DIR}/lib/md5/md5.cc
  ${TK_HOST_DIR}/libtest/relocate.cc
  ${TK_HOST_DIR}/kernel/boot_report.cc
  ${TK_HOST_DIR}/test/libtest_test.cc ${TK_HOST_DIR}/test/boot_report_test.cc)
target_include_directories(test_programs PRIVATE ${TK_HOST_DIR}/libtest ${TK_HOST_DIR}/kernel
  ${CMAKE_SOURCE_DIR}/lib)
# QM_SANITIZE, where the including build defines it, applies here as well.
target_compile_options(test_programs PRIVATE ${QM_WARNINGS} ${QM_SANITIZE} -g)
target_link_options(test_programs PRIVATE ${QM_SANITIZE})
target_link_libraries(test_programs PRIVATE GTest::gtest_main)
# One unit for all, where the including build compiles its tests so (QM_UNITY_TESTS).
set_target_properties(test_programs PROPERTIES UNITY_BUILD ${QM_UNITY_TESTS})
add_test(NAME test_programs COMMAND test_programs)

# The target programs in QEMU with a hand-over made by qemu_smoke.py instead of the loader; they
# need the cross build's fixtures.
function(tk_smoke_test name)
  add_test(NAME ${name}
    COMMAND python3 ${TK_HOST_DIR}/qemu_smoke.py ${QM_FIXTURE_DIR} ${ARGN})
endfunction()
tk_smoke_test(programs_smoke_virt kernel.elf --board qemu-virt)
tk_smoke_test(programs_smoke_virt_nokip kernel-nokip.elf --board qemu-virt)
tk_smoke_test(programs_smoke_virt_el2 kernel-hyp.elf --board qemu-virt --el2)
tk_smoke_test(programs_smoke_zynqmp kernel.elf --board zynqmp)
