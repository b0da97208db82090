# Host tests of the test programs' library and of the test kernel's report. Included from the
# host build: include(${CMAKE_SOURCE_DIR}/tests/programs/host_tests.cmake).

set(TK_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(test_programs
  ${TK_HOST_DIR}/libtest/format.cc ${TK_HOST_DIR}/libtest/md5.cc ${TK_HOST_DIR}/libtest/relocate.cc
  ${TK_HOST_DIR}/kernel/boot_report.cc
  ${TK_HOST_DIR}/test/libtest_test.cc ${TK_HOST_DIR}/test/boot_report_test.cc)
target_include_directories(test_programs PRIVATE ${TK_HOST_DIR}/libtest ${TK_HOST_DIR}/kernel)
target_compile_options(test_programs PRIVATE ${QM_WARNINGS})
target_link_libraries(test_programs PRIVATE gtest gtest_main pthread)
add_test(NAME test_programs COMMAND test_programs)
